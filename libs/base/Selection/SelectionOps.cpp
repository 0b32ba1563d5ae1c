#include "base/Selection/SelectionOps.h"

#include "base/Selection/ClipPlaneSelection.h"
#include "base/Selection/ExtrudedPolygonSelection.h"
#include "base/Selection/ScreenLassoSelection.h"
#include "base/Selection/SphereSelection.h"
#include "base/Utils/NumberParsing.h"
#include "platform/log/Log.h"

#include <QJsonArray>
#include <QJsonObject>

namespace Noxa {

SelectionOps::SelectionOps(const SelectionOps& other) : timestamp(other.timestamp)
{
    ops.reserve(other.ops.size());
    for (const SelectionPtr& v : other.ops)
        ops.push_back(v ? v->clone() : SelectionPtr());
}

SelectionOps& SelectionOps::operator=(const SelectionOps& other)
{
    if (this != &other) {
        SelectionOps copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void SelectionOps::invert()
{
    for (const SelectionPtr& v : ops) {
        if (!v)
            continue;
        v->op = v->op == SelectionBase::Intersection ? SelectionBase::Union : SelectionBase::Intersection;
        v->inside = !v->inside;
    }
}

bool SelectionOps::selects(const Vec3f& p) const
{
    bool r = false;
    bool first = true;
    for (const SelectionPtr& v : ops) {
        if (!v)
            continue;
        const bool m = v->contains(p) == v->inside;
        if (first || v->op == SelectionBase::Union)
            r = r || m;
        else
            r = r && m;
        first = false;
    }
    return r;
}

void SelectionOps::to_json(QJsonObject& object) const
{
    QJsonArray array;
    for (const SelectionPtr& v : ops) {
        if (!v)
            continue;
        QJsonObject o;
        v->to_json(o);
        array.append(o);
    }
    object.insert(QLatin1String("selection_ops"), array);
    object.insert(QLatin1String("timestamp"), QString::number(qlonglong(timestamp)));
}

void SelectionOps::from_json(const QJsonObject& object)
{
    ops.clear();
    // A value that is not a string reads as empty text and leaves the step unfinished.
    const QJsonValue ts = object.value(QLatin1String("timestamp"));
    int64_t ms = -1;
    if (!parseTimestamp(ts.isString() ? ts.toString().toStdString() : std::string(), ms))
        ms = -1;
    timestamp = ms;

    // Older files hold only lassos under their own key; they come first.
    for (const QJsonValue& entry : object.value(QLatin1String("lasso_selection_ops")).toArray()) {
        auto lasso = std::make_shared<ScreenLassoSelection>(true, SelectionBase::Union);
        lasso->from_json(entry.toObject());
        ops.push_back(lasso);
    }
    for (const QJsonValue& entry : object.value(QLatin1String("selection_ops")).toArray()) {
        const QJsonObject o = entry.toObject();
        const QJsonValue type = o.value(QLatin1String("type"));
        const double code = type.isDouble() ? type.toDouble() : 0.0;
        SelectionPtr v = code >= 1.0 && code <= 4.0 && code == double(int(code))
                             ? make_selection(uint32_t(code))
                             : SelectionPtr();
        if (!v) {
            NOXA_LOG_S(ERROR) << "unknown selection type. implement. ";
            continue;
        }
        v->from_json(o);
        ops.push_back(v);
    }
}

SelectionPtr make_selection(uint32_t type)
{
    switch (type) {
    case SelectionBase::ScreenLasso:
        return std::make_shared<ScreenLassoSelection>(true, SelectionBase::Union);
    case SelectionBase::Sphere:
        return std::make_shared<SphereSelection>(Vec3f(0.0f, 0.0f, 0.0f), 0.0f, true, SelectionBase::Union);
    case SelectionBase::ClipPlane:
        return std::make_shared<ClipPlaneSelection>(Vec3f(0.0f, 0.0f, 0.0f), Vec3f(0.0f, 0.0f, 1.0f), true,
                                                    SelectionBase::Union);
    case SelectionBase::ExtrudedPolygon:
        return std::make_shared<ExtrudedPolygonSelection>(true, SelectionBase::Union);
    default:
        return {};
    }
}

} // namespace Noxa
