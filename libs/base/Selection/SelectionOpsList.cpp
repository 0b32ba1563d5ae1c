/*
 * Holds the cleanup steps of one scan, answers whether a point is removed, and converts the list
 * to and from JSON. Edits mark the list as changed, while a load from JSON clears that mark at its
 * end. Steps without a timestamp stay in memory but neither remove points nor get written.
 */
#include "base/Selection/SelectionOpsList.h"
#include "platform/log/Log.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Noxa {

SelectionOpsList::SelectionOpsList(const SelectionOpsList& other) : m_changed(true), m_steps(other.m_steps)
{
}

SelectionOpsList& SelectionOpsList::operator=(const SelectionOpsList& other)
{
    if (this == &other)
        return *this;
    m_steps = other.m_steps; // deep copies through SelectionOps' copy
    m_changed = true;
    return *this;
}

void SelectionOpsList::clear()
{
    m_steps.clear();
    m_changed = true;
}

void SelectionOpsList::push_back(const SelectionOps& step)
{
    m_steps.push_back(step);
    m_changed = true;
}

SelectionOps& SelectionOpsList::back()
{
    // Marked in advance, since writes through the returned reference cannot be noticed. Calling
    // set_changed(false) while still holding that reference would hide later edits.
    m_changed = true;
    return m_steps.back();
}

void SelectionOpsList::insert(const_iterator position, const_iterator first, const_iterator last)
{
    // Copy first: the range may come from this very list.
    const Steps copies(first, last);
    // Position must be an iterator of this list, and the insertion may invalidate iterators into
    // it.
    m_steps.insert(position, copies.begin(), copies.end());
    m_changed = true;
}

bool SelectionOpsList::is_selected(const Vec3f& p) const
{
    for (const SelectionOps& step : m_steps)
        if (step.is_finished() && step.selects(p))
            return true;
    return false;
}

void SelectionOpsList::to_json(QJsonObject& object) const
{
    QJsonArray array;
    for (const SelectionOps& step : m_steps) {
        if (!step.is_finished()) {
            NOXA_LOG_S(INFO) << "Skipping unfinished: " << step.timestamp;
            continue;
        }
        QJsonObject o;
        step.to_json(o);
        array.append(o);
    }
    object.insert(QLatin1String("selection_ops_list"), array);
}

void SelectionOpsList::from_json(const QJsonObject& object)
{
    clear();
    // Steps under the older lasso key come first, then those under the current key.
    for (const char* key : {"lasso_selection_ops_list", "selection_ops_list"}) {
        for (const QJsonValue& entry : object.value(QLatin1String(key)).toArray()) {
            SelectionOps step;
            step.from_json(entry.toObject());
            m_steps.push_back(std::move(step));
        }
    }
    // Has to follow the loop, because clear() above set the flag.
    m_changed = false;
}

bool read_scan_selections(const QJsonArray& selections, SelectionOpsList& list, const QString& scanpos_name,
                          const QString& scanpos_hash)
{
    std::vector<QJsonObject> matches;
    for (const QJsonValue& entry : selections) {
        const QJsonObject o = entry.toObject();
        if (o.contains(QLatin1String("scanposName")) &&
            o.value(QLatin1String("scanposName")).toString() == scanpos_name)
            matches.push_back(o);
    }
    // The hash is consulted only when the name matches at least twice; a single match is accepted
    // whatever its hash.
    if (matches.size() >= 2) {
        const size_t duplicates = matches.size();
        std::vector<QJsonObject> kept;
        for (const QJsonObject& o : matches) {
            const QJsonValue hash = o.value(QLatin1String("scanposHash"));
            if (hash.isString() && hash.toString() == scanpos_hash)
                kept.push_back(o);
        }
        // Of three entries with the name, one with the right hash is read; none or two with it
        // make the function return false.
        matches.swap(kept);
        NOXA_LOG_S(INFO) << "Duplicates detected " << duplicates << " -> " << matches.size();
    }
    // Leaves the list empty and changed for the failing return; on success from_json resets the
    // flag.
    list.clear();
    if (matches.size() != 1)
        return false;
    list.from_json(matches.front());
    return true;
}

} // namespace Noxa
