/*
 * Combines the volumes of one cleanup step into a single yes or no per point, and saves and
 * restores the step. Volumes are evaluated in list order, so reordering them can change the
 * selection. Reading creates each volume through make_selection from its type code and then lets
 * it fill itself from JSON. Null entries in the list are tolerated and skipped.
 */
#include "base/Selection/SelectionOps.h"

#include "base/Selection/ClipPlaneSelection.h"
#include "base/Selection/ExtrudedPolygonSelection.h"
#include "base/Selection/ScreenLassoSelection.h"
#include "base/Selection/SphereSelection.h"
#include "base/Utils/NumberParsing.h"
#include "platform/log/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace Noxa {

namespace {

// Only finished steps are ever written, so a step read back is a finished one: its deletion stays in
// force even when its time cannot be read. A whole number (also one stored as a JSON number) is the
// time; anything else, and -1 (the mark of an unfinished step), becomes 0 with a warning.
int64_t read_step_timestamp(const QJsonValue& value)
{
    int64_t ms = -1;
    bool ok = false;
    if (value.isString()) {
        ok = parseTimestamp(value.toString().toStdString(), ms);
    } else if (value.isDouble()) {
        const double d = value.toDouble();
        // NaN fails the first test. The bound lies just below 2^63, so the cast to int64_t cannot
        // overflow.
        ok = d == std::floor(d) && std::fabs(d) < 9.2e18;
        if (ok)
            ms = int64_t(d);
    }
    if (ok && ms != -1)
        return ms;
    NOXA_LOG_S(WARNING) << "Cleanup step with an unreadable timestamp kept: "
                        << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
    return 0;
}

} // namespace

SelectionOps::SelectionOps(const SelectionOps& other) : timestamp(other.timestamp)
{
    ops.reserve(other.ops.size());
    // Null entries are kept as null, so positions match those in the source.
    for (const SelectionPtr& v : other.ops)
        ops.push_back(v ? v->clone() : SelectionPtr());
}

SelectionOps& SelectionOps::operator=(const SelectionOps& other)
{
    if (this != &other) {
        // Cloning into a temporary leaves this step unchanged if a clone throws. The move below
        // uses the defaulted move assignment, so it does not come back here.
        SelectionOps copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Uses De Morgan's rule: "A or B" becomes "not A and not B". Both the operator and the inside flag
// have to flip together. The volumes are changed in place, so a pointer to one held elsewhere sees
// the change.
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
        // The first volume's operator is ignored, because intersecting with the initial false
        // would select nothing. After that there is no precedence: A, union B, intersection C
        // means (A or B) and C.
        if (first || v->op == SelectionBase::Union)
            r = r || m;
        else
            r = r && m;
        // Set only after the null check, so a leading null does not take the place of the first
        // volume.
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
    // Written as a string because a JSON number read as a double is exact only up to 2^53.
    object.insert(QLatin1String("timestamp"), QString::number(qlonglong(timestamp)));
}

void SelectionOps::from_json(const QJsonObject& object)
{
    ops.clear();
    timestamp = read_step_timestamp(object.value(QLatin1String("timestamp")));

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
        // The range test comes first so that the int conversion is defined; 2.5 or a non-number
        // yields null. A new type code needs this limit raised as well as a case in
        // make_selection.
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

// The geometry given here is a placeholder that from_json overwrites. The codes are the ones
// stored in files, so renumbering the enum would break reading them.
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
