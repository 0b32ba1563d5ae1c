/*
 * Turns a cloud and its space partition into what the per-frame code draws: cells sorted by id,
 * slices of shared run arrays per cell and level, and a GPU buffer holding record k for point k.
 * upload drives the path: build_cells checks or builds the partition, flattens its ranges into
 * runs and counts removed points, then upload_records maps a buffer that pack_records fills in
 * parallel. update_status_bits later rewrites the status field alone, as long as partition and
 * point count are unchanged. If the buffer cannot be filled, m_upload_pending makes the next
 * update_visibility repeat the upload.
 */
#include <GL/glew.h>

#include "gl/OpenGL/SplatLODManager.h"

#include "base/GLTypes/SplatRecords.h"
#include "base/SplatCloud/SpacePartition.h"
#include "base/SplatCloud/SpacePartitionBuilder.h"
#include "base/SplatCloud/SplatData.h"
#include "base/Utils/ParallelThreshold.h"
#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/MeshRenderObject.h"
#include "gl/OpenGL/MeshRenderer.h"
#include "gl/OpenGL/SplatVertexArrays.h"
#include "platform/system/HighResTimer.h"

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <utility>

namespace Noxa {

namespace {

const char* const kRule = "\n=================================================================";

int team_size(int threads)
{
    return threads < 1 ? omp_get_max_threads() : threads;
}

// A small cloud is handled on the calling thread.
bool worth_a_team(uint64_t points)
{
    return int64_t(points) >= kParallelMinPoints;
}

// True when the partition can index the cloud: a sane grid, every cell inside it and found there,
// and the cells' ranges covering the points 0 .. n - 1 exactly once.
bool partition_fits(const SpacePartition& p, uint64_t n)
{
    if (!(p.cell_size > 0.0) || !std::isfinite(p.cell_size) || p.lod_levels < 1 ||
        p.lod_levels > kMaxLodLevels || !p.grid_is_sane())
        return false;
    const Vec3i& d = p.dims;
    if (d[0] < 1 || d[1] < 1 || d[2] < 1 || p.index.size() != p.cells.size())
        return false;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const auto& cell : p.cells) {
        const Vec3i& k = cell->index;
        // Two cells with the same index cannot both pass: the lookup returns one pointer, so the
        // other cell fails the comparison.
        if (k[0] < 0 || k[1] < 0 || k[2] < 0 || k[0] >= d[0] || k[1] >= d[1] || k[2] >= d[2] ||
            p.get_cell(k) != cell.get())
            return false;
        for (const PointRange& r : cell->ranges) {
            // Empty ranges are refused along with reversed ones, and no range may end past n,
            // because the packing loops index the records with these values directly.
            if (r.begin >= r.end || r.end > n)
                return false;
            spans.emplace_back(r.begin, r.end);
        }
    }
    // Sorted by start, the ranges must chain. For n = 10, [0,4) [4,10) passes, [0,4) [5,10) leaves
    // a gap and [0,4) [3,10) overlaps. One owner per point is what lets pack_cells write from
    // several threads without two of them touching the same record.
    std::sort(spans.begin(), spans.end());
    uint64_t covered = 0;
    for (const auto& s : spans) {
        if (s.first != covered)
            return false; // a gap or an overlap
        covered = s.second;
    }
    // Catches points missing after the last range, which the loop cannot notice.
    return covered == n;
}

} // namespace

// --- LODQuery ------------------------------------------------------------------------------------

LODQuery::~LODQuery()
{
    destroy();
}

// Leaves the source without a name, so its destructor does not delete the query that now belongs
// here. Cells depend on this when they are moved into m_cells.
LODQuery::LODQuery(LODQuery&& other) noexcept : name(other.name), issued(other.issued)
{
    other.name = 0;
    other.issued = false;
}

LODQuery& LODQuery::operator=(LODQuery&& other) noexcept
{
    if (this != &other) {
        // After this the object holds name 0 and issued false, and the swaps hand those values to
        // the source. The old query is thus freed now and not when the source dies.
        destroy();
        std::swap(name, other.name);
        std::swap(issued, other.issued);
    }
    return *this;
}

bool LODQuery::create()
{
    if (name == 0)
        glGenQueries(1, &name);
    return name != 0;
}

// A query that has a name needs its GL context current here. Without a name no GL call is made, so
// cells that were not yet tested can be dropped without a context.
void LODQuery::destroy()
{
    if (name != 0)
        glDeleteQueries(1, &name);
    name = 0;
    // Left set, it would make update_visibility report an invalid query for the missing name.
    issued = false;
}

// --- SplatLODManager -----------------------------------------------------------------------------

SplatLODManager::SplatLODManager() = default;

SplatLODManager::~SplatLODManager()
{
    clear();
}

// Keeps the stops, the box renderer and the cloud remembered for a retry. Dropping the cells
// deletes their queries, so the context must be current if any were created.
void SplatLODManager::clear()
{
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_run_first.clear();
    m_run_count.clear();
    m_arrays.reset();
    m_draw_lists.clear();
    m_hidden.clear();
    m_point_count = 0;
    m_level_count = 0;
    // New cells have no query results yet; with this flag update_visibility treats them all as
    // visible.
    m_first_frame = true;
}

// May change the cloud: when its partition is missing or does not fit, the cloud builds and keeps
// a new one. On true the cloud has a partition.
bool SplatLODManager::ensure_partition(SplatData& cloud)
{
    const std::shared_ptr<SpacePartition>& current = cloud.space_partition();
    if (current && partition_fits(*current, cloud.num_points()))
        return true;
    if (current)
        std::cerr << "SplatLODManager: the space partition does not fit the cloud; building a new one"
                  << std::endl;
    Vec3f min, max;
    cloud.bounding_box(min, max, 0.f);
    const Vec3f extent = max - min;
    const float largest = std::max(extent[0], std::max(extent[1], extent[2]));
    SpacePartitionBuilder builder;
    builder.voxel_size_at_base = 0.02f;
    builder.lod_levels = 1;
    // A cloud 2000 units across gets cells of 20; one 300 across would get 3 and is raised to
    // 6.5536.
    builder.cell_size = largest / 100.f > 6.5536f ? largest / 100.f : 6.5536f;
    builder.filter_mode = SpacePartitionBuilder::PREVIOUS;
    if (!cloud.build_space_partition(builder) || !cloud.space_partition()) {
        std::cerr << "SplatLODManager: no space partition for the cloud, nothing to draw" << std::endl;
        return false;
    }
    return true;
}

bool SplatLODManager::build_hierarchy(LODCellHierarchy& cell, const Vec3i& c,
                                      const std::shared_ptr<SpacePartition>& partition)
{
    if (!partition) {
        std::cerr << "No space partition to create LOD Hierarchy. " << std::endl;
        return false;
    }
    if (!partition->get_cell(c))
        return false;
    const Vec3i& d = partition->dims;
    // In a grid with 10 cells in x and 5 in y, cell (3, 2, 1) gets (1 * 5 + 2) * 10 + 3 = 73. The
    // products are taken in 64 bits so that they do not overflow an int on the way.
    cell.cell_id = uint32_t((int64_t(c[2]) * d[1] + c[1]) * d[0] + c[0]);
    const Vec3d center = partition->cell_center(c);
    cell.center = Vec3f(float(center[0]), float(center[1]), float(center[2]));
    cell.size = float(partition->cell_size);
    cell.coords = c;
    // Results gathered for the cell this object described before say nothing about the new one.
    for (LODQuery& q : cell.queries)
        q.destroy();
    cell.box.reset(); // made again for the next occlusion pass
    return true;
}

// Appends the cell's runs to the shared run arrays one level after the other, so that each level
// owns one unbroken slice, which glMultiDrawArrays needs. m_partition and m_level_count must be
// set before the call.
void SplatLODManager::add_cell_runs(LODCellHierarchy& cell, const Vec3i& c)
{
    const PartitionCell* source = m_partition->get_cell(c);
    // Done before the null check, so even a missing cell has an entry for each level, with zero
    // counts.
    cell.ranges.assign(m_level_count, LODRange());
    if (!source)
        return;
    for (uint32_t level = 0; level < m_level_count; ++level) {
        LODRange& range = cell.ranges[level];
        range.first_run = uint32_t(m_run_first.size());
        for (uint64_t position : source->level_lists[level]) {
            const PointRange& r = source->ranges[position];
            // build_cells refuses clouds of INT32_MAX points or more, so positions and counts fit
            // the signed values GL takes.
            const int32_t first = int32_t(r.begin), count = int32_t(r.end - r.begin);
            // Ranges that follow each other are one run.
            if (range.runs > 0 && m_run_first.back() + m_run_count.back() == first) {
                // [0,100) and [100,250) become one run of 250 points, and a following [300,320)
                // opens a second. The test for range.runs > 0 keeps a level from extending the
                // last run of the level or cell before it.
                m_run_count.back() += count;
            } else {
                m_run_first.push_back(first);
                m_run_count.push_back(count);
                ++range.runs;
            }
            range.count += uint32_t(count);
        }
    }
}

// Clears first, so every early return leaves a point count of 0, at which render draws nothing.
// The partition and level count are stored before the cell loop because add_cell_runs reads both.
bool SplatLODManager::build_cells(const std::shared_ptr<SplatData>& cloud, bool verbose, int threads)
{
    clear();
    if (!cloud || cloud->empty())
        return false;
    // GL draw calls take the first vertex and the count as signed 32-bit integers.
    if (cloud->num_points() >= uint64_t(INT32_MAX)) {
        std::cerr << "SplatLODManager: " << cloud->num_points() << " points are more than one cloud can draw"
                  << std::endl;
        return false;
    }
    if (!ensure_partition(*cloud))
        return false;
    m_partition = cloud->space_partition();
    m_point_count = cloud->num_points();
    m_cell_size = float(m_partition->cell_size);
    m_nx = m_partition->dims[0];
    m_ny = m_partition->dims[1];
    m_origin =
        Vec3f(float(m_partition->origin[0]), float(m_partition->origin[1]), float(m_partition->origin[2]));
    m_level_count = m_partition->lod_levels;
    // Replaces the caller's setting with the last level of this partition: 4 levels give 3.
    m_stops.max_level = int32_t(m_level_count) - 1;

    // Cells in z, y, x order: by increasing cell id.
    std::vector<std::pair<int64_t, Vec3i>> order;
    order.reserve(m_partition->cells.size());
    for (const auto& cell : m_partition->cells) {
        const Vec3i& k = cell->index;
        order.emplace_back((int64_t(k[2]) * m_ny + k[1]) * m_nx + k[0], k);
    }
    // Makes the order of cells, runs and draws independent of the order in which the partition
    // stores its cells.
    std::sort(order.begin(), order.end(),
              [](const std::pair<int64_t, Vec3i>& a, const std::pair<int64_t, Vec3i>& b) {
                  return a.first < b.first;
              });
    m_cells.reserve(order.size());
    for (const auto& entry : order) {
        LODCellHierarchy cell;
        build_hierarchy(cell, entry.second, m_partition);
        add_cell_runs(cell, entry.second);
        m_cells.push_back(std::move(cell));
    }
    // Comes last because it walks the finished runs of all cells.
    count_removed(*cloud, threads);
    if (verbose)
        std::cout << "\tNon empty cells   : " << m_cells.size() << " / " << m_level_count << " levels"
                  << std::endl;
    return true;
}

// Adds up the removed points of each level's runs, so that draw_pass can skip ranges with nothing
// left. For other record modes, or a cloud without status bits, each count becomes 0, which also
// wipes the counts of an earlier call.
void SplatLODManager::count_removed(const SplatData& cloud, int threads)
{
    const bool counted = m_stops.record_mode == kRecordSplat && cloud.has_status_bits();
    const unsigned char* status = counted ? cloud.status_bits().data() : nullptr;
    const int64_t cells = int64_t(m_cells.size());
#pragma omp parallel for schedule(dynamic, 16)                                                               \
    num_threads(team_size(threads)) if (worth_a_team(m_point_count))
    for (int64_t c = 0; c < cells; ++c) {
        for (LODRange& range : m_cells[size_t(c)].ranges) {
            uint32_t removed = 0;
            for (uint32_t r = range.first_run; status && r < range.first_run + range.runs; ++r) {
                const unsigned char* p = status + m_run_first[r];
                // The masked bit is added as it is, which counts points because the removed flag
                // is bit 0x1: status bytes 1, 0 and 3 add up to 2.
                for (int32_t i = 0; i < m_run_count[r]; ++i)
                    removed += p[i] & SplatDataBase::kStatusRemoved;
            }
            range.removed = removed;
        }
    }
}

namespace {

// Fills out[i] for the points of all cells, with `make` building the record type. Threads share
// the output without locks because the partition's ranges hold each point once. Cells are handed
// out four at a time as threads become free, since their point counts can differ widely.
template <class Record>
void pack_cells(Record* out, const SplatPackSource& source, const SpacePartition& partition,
                const std::vector<LODCellHierarchy>& cells, int threads,
                Record (*make)(const SplatPackSource&, size_t, const Vec3f&, float), uint64_t points)
{
    const float inverse = inverse_cell_size(partition.cell_size);
    const int64_t count = int64_t(cells.size());
#pragma omp parallel for schedule(dynamic, 4) num_threads(team_size(threads)) if (worth_a_team(points))
    for (int64_t c = 0; c < count; ++c) {
        const Vec3i& k = cells[size_t(c)].coords;
        // The coordinates were taken from the cells of this same partition, so the lookup finds a
        // cell.
        const PartitionCell* cell = partition.get_cell(k);
        const Vec3d corner = partition.cell_min(k);
        const Vec3f cell_min{float(corner[0]), float(corner[1]), float(corner[2])};
        for (const PointRange& r : cell->ranges)
            for (uint64_t i = r.begin; i < r.end; ++i)
                out[i] = make(source, size_t(i), cell_min, inverse);
    }
}

} // namespace

void SplatLODManager::pack_records(void* out, const SplatData& cloud, int threads) const
{
    // With another point count the ranges would not match the cloud or the buffer, so `out` stays
    // untouched.
    if (!m_partition || m_point_count != cloud.num_points())
        return;
    const SplatPackSource source(cloud, m_stops.gamma_switch);
    switch (m_stops.record_mode) {
    case kRecordPoint:
        pack_cells(static_cast<GLPointData*>(out), source, *m_partition, m_cells, threads, make_point_record,
                   m_point_count);
        break;
    case kRecordPointColored:
        pack_cells(static_cast<GLPointColoredData*>(out), source, *m_partition, m_cells, threads,
                   make_point_colored_record, m_point_count);
        break;
    // Any mode but the two point modes is packed as GLSplatData, so `out` must have room for that
    // record type.
    default:
        pack_cells(static_cast<GLSplatData*>(out), source, *m_partition, m_cells, threads, make_splat_record,
                   m_point_count);
        break;
    }
}

// Fills a fresh set of arrays and stores it in m_arrays once end_upload has succeeded, so render
// does not see a partly written buffer. The mapped pointer may be written just between
// begin_upload and end_upload.
bool SplatLODManager::upload_records(const SplatData& cloud, int threads)
{
    auto arrays = std::make_shared<SplatVertexArrays>();
    void* out = arrays->begin_upload(m_stops.record_mode, m_point_count);
    if (!out)
        return false;
    pack_records(out, cloud, threads);
    if (!arrays->end_upload())
        return false;
    m_arrays = std::move(arrays);
    return true;
}

void SplatLODManager::upload(const std::shared_ptr<SplatData>& cloud, bool verbose, int threads)
{
    // Returns before anything is changed, so a previously uploaded cloud stays in place.
    if (!make_registered_context_current("SplatLODManager::upload"))
        return;
    Platform::Stopwatch watch;
    if (verbose) {
        m_stops.print();
        std::cout << "\nUpload Point data" << std::endl << "------------------" << std::endl;
    }
    // Remembered before any step can fail, so that update_visibility can repeat the upload. The
    // pointer is weak: if the cloud is gone by then, there is no retry.
    m_cloud = cloud;
    m_threads = threads;
    // Cleared before build_cells, so a cloud that cannot be drawn is not tried again each frame; a
    // failed GPU step below sets it again.
    m_upload_pending = false;
    if (!build_cells(cloud, verbose, threads))
        return;
    if (verbose)
        std::cout << "\tUpload to GPU... " << std::flush;
    if (!upload_records(*cloud, threads)) {
        std::cerr << "SplatLODManager: the upload failed; it is tried again at the next frame" << std::endl;
        m_upload_pending = true;
        return;
    }
    if (verbose) {
        std::cout << "done." << std::endl;
        print_upload_summary(watch.elapsed_ms());
    }
}

void SplatLODManager::print_upload_summary(double ms) const
{
    // A point drawn at three levels counts three times here, though the buffer holds one record
    // for it.
    uint64_t all_levels = 0;
    for (const LODCellHierarchy& cell : m_cells)
        for (const LODRange& range : cell.ranges)
            all_levels += range.count;
    const uint64_t bytes = m_arrays ? m_arrays->gpu_bytes() : 0;
    std::cout << kRule << "\n";
    std::cout << "\t # points         : " << m_point_count << std::endl;
    std::cout << "\t # points all LOD : " << all_levels << std::endl;
    std::cout << "\t # non empty cells: " << m_cells.size() << std::endl;
    // Whole units of 2^20 bytes, rounded down: 5000000 bytes print as 4MB.
    std::cout << "\t total VBO usage  : " << (bytes >> 20) << "MB" << std::endl;
    std::cout << "\t time to upload   : " << ms;
    std::cout << kRule << std::endl;
}

bool SplatLODManager::update_status_bits(const SplatData& cloud, bool verbose)
{
    if (!make_registered_context_current("SplatLODManager::update_status_bits"))
        return false;
    Platform::Stopwatch watch;
    // The very same partition object is required, since cells and runs were made from it; an equal
    // copy is refused.
    if (!m_partition || cloud.space_partition() != m_partition || cloud.num_points() != m_point_count) {
        std::cerr << "Spacepartition has changed. Need complete update of SplatLODManager" << std::endl;
        return false;
    }
    if (m_arrays && m_arrays->has_data() && m_arrays->record_mode() == kRecordSplat) {
        glBindBuffer(GL_ARRAY_BUFFER, m_arrays->data_buffer());
        // The mapping has to keep the old contents, because the loop writes one field of each
        // record.
        auto* records = static_cast<GLSplatData*>(map_buffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
        bool kept = false;
        if (records) {
            const unsigned char* status = cloud.has_status_bits() ? cloud.status_bits().data() : nullptr;
            const int64_t n = int64_t(m_point_count);
#pragma omp parallel for schedule(static) num_threads(team_size(m_threads)) if (worth_a_team(m_point_count))
            // Record k is point k, so the status bytes are copied straight across without visiting
            // the cells.
            for (int64_t k = 0; k < n; ++k)
                records[k].status = status ? status[k] : 0;
            kept = unmap_buffer(GL_ARRAY_BUFFER);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // Unmapping can report that the buffer contents were lost. As after a failed mapping, the
        // records are then dropped and the cloud is marked for a new upload.
        if (!kept) {
            std::cerr
                << "SplatLODManager: status bits not written; the cloud is uploaded again at the next frame"
                << std::endl;
            m_arrays.reset();
            m_upload_pending = true;
            return false;
        }
    }
    count_removed(cloud, m_threads);
    if (verbose) {
        std::cout << kRule << "\n";
        std::cout << "\t Status bits updated" << std::endl;
        std::cout << "\t # points         : " << m_point_count << std::endl;
        std::cout << "\t # non empty cells: " << m_cells.size() << std::endl;
        std::cout << "\t time to update   : " << watch.elapsed_ms();
        std::cout << kRule << std::endl;
    }
    return true;
}

} // namespace Noxa
