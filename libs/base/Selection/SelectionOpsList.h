#pragma once
// One scan's editing list: its finished cleanup steps in the order they were made. A point is removed when
// any finished step selects it.

#include "base/Selection/SelectionOps.h"

#include <vector>

class QJsonArray;
class QJsonObject;
class QString;

namespace Noxa {

class SelectionOpsList
{
public:
    using Steps = std::vector<SelectionOps>;
    using const_iterator = Steps::const_iterator;

    SelectionOpsList() = default;
    // A copy is always marked changed, whatever the source's flag.
    SelectionOpsList(const SelectionOpsList& other);
    SelectionOpsList& operator=(const SelectionOpsList& other);

    // True when the list may differ from what the active cleanup file holds for the scan.
    bool changed() const { return m_changed; }
    void set_changed(bool value) { m_changed = value; }

    const Steps& steps() const { return m_steps; }
    size_t size() const { return m_steps.size(); }
    bool empty() const { return m_steps.empty(); }
    const_iterator begin() const { return m_steps.begin(); }
    const_iterator end() const { return m_steps.end(); }

    void clear();
    void push_back(const SelectionOps& step);
    // The last step, for changing; the list must not be empty.
    SelectionOps& back();
    // Inserts copies of [first, last) of another list before position.
    void insert(const_iterator position, const_iterator first, const_iterator last);

    bool is_selected(const Vec3f& p) const;

    // Only finished steps are written.
    void to_json(QJsonObject& object) const;
    void from_json(const QJsonObject& object);

private:
    bool m_changed = false;
    Steps m_steps;
};

// Loads one scan's list from the "selections" array of a cleanup file, matched by name (and by hash when the
// name alone is ambiguous). True when exactly one entry was read; otherwise the list is left empty and
// changed.
bool read_scan_selections(const QJsonArray& selections, SelectionOpsList& list, const QString& scanpos_name,
                          const QString& scanpos_hash);

} // namespace Noxa
