#pragma once
// Used by E57Writer: one RangeData scan as a "/data3D" entry, in three steps so that a refused scan
// leaves the file as it was. check() makes the refusals that need no node; build() makes the entry and
// its prototype in memory, one group of fields at a time (identity, pose, Cartesian, grid, colour,
// intensity, invalid states, grouping), and refuses a value the file cannot hold; write() then writes
// the points, block by block, and the grouping records. The writer appends the entry last.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "e57/Buffer.h"
#include "e57/Node.h"

namespace Noxa {

class RangeData;

namespace E57 {
class ImageFile;
}

class E57ScanEntry
{
public:
    // `_scan` must hold "CartesianCoords" or "CartesiandCoords"; it must outlive the entry.
    explicit E57ScanEntry(const RangeData& _scan);

    // False with an ERROR line when the grid or the grouping has no size, or an index lies outside it.
    bool check();
    // Throws E57Exception when a value cannot be stored.
    void build(const std::string& _guid);
    // Called after each block of points with the points written so far and the scan's total;
    // false stops the writing there.
    using BlockCheck = std::function<bool(uint64_t _written, uint64_t _total)>;
    // Points in one block: a fraction of a second of writing.
    static constexpr size_t kBlockPoints = size_t(1) << 18;
    // False when `_go_on` stopped it; the points section is then left without records and the
    // entry must not be appended.
    bool write(E57::ImageFile& _file, const BlockCheck& _go_on = BlockCheck());
    const E57::Node& node() const { return m_node; }

private:
    bool check_grid();
    void add_identity(const std::string& _guid);
    void add_pose();
    void add_cartesian();
    template <class V> void add_cartesian_fields(const std::vector<V>& _points, bool _single);
    void add_grid();
    void add_colour();
    void add_intensity();
    void add_invalid_states();
    void add_grouping();

    const RangeData& m_scan;
    size_t m_n;
    bool m_grouped = false;
    int64_t m_rows = 0, m_columns = 0;
    E57::Node m_node, m_proto, m_points, m_groups;
    std::vector<E57::Buffer> m_bufs;
    std::vector<uint8_t> m_invalid;
    std::vector<int64_t> m_groupStart, m_groupId, m_groupCount;
};

} // namespace Noxa
