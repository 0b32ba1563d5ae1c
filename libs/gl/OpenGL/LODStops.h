#pragma once
// The level-of-detail settings of one cloud. Cells are given a level by their ring: the Chebyshev
// distance, counted in cells, between a cell and the camera's cell. Entry r of the ring list is the
// level of ring r; rings beyond the list draw the maximum level.
//
//   LODStops stops;                                   // preset 2
//   stops.set_from_string("(0,2),(1,5),(2,10)", false); // rings 0-2 level 0, 3-5 level 1, 6-10 level 2
//
// GL-free.

#include <cstdint>
#include <string>
#include <vector>

namespace Noxa {

struct LODStops
{
    static constexpr int32_t kMaxRings = 1 << 20;

    std::vector<int32_t> rings;           // entry r = level of the cells in ring r
    int32_t max_level = 0;                // level beyond the list; upper bound of every entry
    bool ring_switch = true;              // clear: every visible cell draws level 0
    bool occlusion_switch = false;        // occlusion queries decide which cells are visible
    double visibility_threshold = 0.0001; // samples / viewport pixels above which a cell is visible
    bool frustum_switch = true;           // cells outside the view frustum are skipped
    bool gamma_switch = true;             // colours are raised to the power 2.2 when packed
    int32_t record_mode = 2;              // 0 GLPointData, 1 GLPointColoredData, 2 GLSplatData

    // Preset 2.
    LODStops();

    // Always: rings emptied, maximum level 0, occlusion off, threshold 0.0001, frustum on.
    // Mode 2: rings [0, 1, 1, 2, 2], ring switch on, gamma on, record mode 2. Any other mode: no
    // rings, ring switch off, gamma off, record mode 1 for mode 1, else 0.
    void set_preset(int mode);
    // Rings emptied, maximum level 0.
    void clear();

    // Parses "(lod,dist),(lod,dist)...": each pair resizes the ring list to dist + 1 entries, the
    // added entries getting lod (a smaller dist shortens the list). Blanks are ignored. A malformed
    // text gives a message on standard error and false; the pairs before the error stay. A negative
    // lod or dist, or a dist beyond kMaxRings, is refused the same way.
    bool set_from_string(const std::string& text, bool verbose);

    // "LOD Stops: <max level>", then one line per run of equal ring entries and a border line.
    void print() const;

    // The level of a cell in ring `ring`: its entry, at most the maximum level and at least 0.
    int32_t level_of_ring(uint32_t ring) const
    {
        if (ring >= rings.size())
            return max_level;
        const int32_t level = rings[ring] < max_level ? rings[ring] : max_level;
        return level > 0 ? level : 0;
    }
};

} // namespace Noxa
