#pragma once
// One cleanup step: the selection volumes that together selected the points of one delete command, and the
// time of that deletion (-1 while the step is unfinished).

#include "base/Selection/SelectionBase.h"

#include <cstdint>
#include <vector>

class QJsonObject;

namespace Noxa {

class SelectionOps
{
public:
    std::vector<SelectionPtr> ops;
    int64_t timestamp = -1; // milliseconds since the epoch

    SelectionOps() = default;
    // Copies clone every volume, so that two steps never share one.
    SelectionOps(const SelectionOps& other);
    SelectionOps& operator=(const SelectionOps& other);
    SelectionOps(SelectionOps&&) noexcept = default;
    SelectionOps& operator=(SelectionOps&&) noexcept = default;

    bool is_finished() const { return timestamp != -1; }

    // Makes the step select exactly the points it did not select before.
    void invert();

    // Whether the volumes select p, ignoring the timestamp; an empty step selects nothing.
    bool selects(const Vec3f& p) const;

    void to_json(QJsonObject& object) const;
    // A step read back is finished: a time that cannot be read becomes 0 (with a warning).
    void from_json(const QJsonObject& object);
};

// A volume of the given type code made with inside true and union; null for an unknown code.
SelectionPtr make_selection(uint32_t type);

} // namespace Noxa
