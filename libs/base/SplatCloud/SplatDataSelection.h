#pragma once
// The cleanup selection of one cloud, kept in the cloud's "StatusBits": 0x4 selected, 0x1 removed.
// Deleting only marks points removed; they stay in the cloud.

#include "base/Selection/SelectionBase.h"
#include "base/Utils/VectorTypes.h"

#include <cstdint>
#include <memory>

namespace Noxa {

class SplatData;
class SelectionOpsList;

class SplatDataSelection
{
public:
    // The cloud is not owned and must outlive the selection. Adds "StatusBits" when missing and clears
    // the selection.
    explicit SplatDataSelection(SplatData* cloud);

    // `changed`, when given, tells whether any point's bit changed.
    void clear_selection(bool* changed = nullptr);
    void remove_selected(bool* changed = nullptr);
    void invert_selection();
    // Combines the volume with the selection of every point that is not removed.
    void apply_selection(const std::shared_ptr<SelectionBase>& volume, bool* changed = nullptr);
    // Selects (or unselects) every point within the radius, removed points included.
    void select_in_radius(const Vec3f& center, float radius, bool select, bool* changed = nullptr);
    // Sets `bit` on every point that a finished step selects: by its exact position when cell_size <= 0,
    // else by the answer for the centre of its grid cell. Never clears `bit`.
    void apply_cleanup_steps(const SelectionOpsList& steps, uint32_t bit, double cell_size);

private:
    SplatData* m_cloud;
};

} // namespace Noxa
