#pragma once
// Draws one splat cloud from the GPU with level of detail. The upload packs every point once into
// a record of its level-of-detail cell (SplatRecords.h), in cloud order, and keeps per non-empty
// cell and level the runs of records to draw. Each frame the manager finds the camera's cell,
// gives each cell in the view frustum a level by its ring (LODStops.h), and issues one draw per
// visible cell from that level's runs:
//
//   object.create_lod_manager(LODStops());       // SplatRenderObject.h
//   object.lod_manager->upload(cloud, false, -1); // GUI thread; makes the context current itself
//   ...per frame, from the splat renderer:
//   manager.update_visibility(width * height, view.query_index);
//   manager.render("pncsl", view, object, program, false);
//   ...after a selection changed the cloud's status bits:
//   manager.update_status_bits(*cloud, false);
//
// Levels share the records: a level's runs in a cell are the ranges of the partition cell that
// hold that level, so a point costs one record whatever number of levels it is drawn at, and a
// record's index in the buffer is its point index (the pick id).
//
// A GPU step that fails (buffer not allocated or mapped) leaves nothing drawn and is retried by
// the next frame's update_visibility.

#include "base/Utils/VectorTypes.h"
#include "gl/OpenGL/LODStops.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Noxa {

namespace GLSL {
class Program;
}
class MeshRenderObject;
class MeshRenderer;
class SpacePartition;
class SplatData;
class SplatVertexArrays;
struct RenderObject;
struct SplatRenderObject;
struct ViewState;

// An occlusion query; the GL name is made on first use and deleted with the object.
struct LODQuery
{
    uint32_t name = 0; // 0 = none
    bool issued = false;

    LODQuery() = default;
    ~LODQuery();
    LODQuery(LODQuery&& other) noexcept;
    LODQuery& operator=(LODQuery&& other) noexcept;
    LODQuery(const LODQuery&) = delete;
    LODQuery& operator=(const LODQuery&) = delete;

    // Creates the GL name unless there is one; false when GL gives none.
    bool create();
    void destroy();
};

// The records of one cell at one level: `runs` runs starting at run `first_run` of the manager's
// run arrays, holding `count` points of which `removed` have status bit 0x1.
struct LODRange
{
    uint32_t first_run = 0;
    uint32_t runs = 0;
    uint32_t count = 0;
    uint32_t removed = 0;
};

// One non-empty cell of the partition.
struct LODCellHierarchy
{
    Vec3f center{0.f, 0.f, 0.f};
    float size = 0.f;
    Vec3i coords{0, 0, 0};
    bool visible = true;
    uint32_t level = 0;                    // level chosen in the last frame
    uint32_t cell_id = 0xFFFFFFFF;         // (z ny + y) nx + x; "SptCellId"
    std::vector<LODRange> ranges;          // entry L: the cell's records of level L
    LODQuery queries[2];                   // one per view query index
    std::shared_ptr<MeshRenderObject> box; // closed box of the cell, made for the first occlusion pass
};

class SplatLODManager
{
public:
    SplatLODManager();
    ~SplatLODManager();
    SplatLODManager(const SplatLODManager&) = delete;
    SplatLODManager& operator=(const SplatLODManager&) = delete;

    // Builds the cells and uploads the records of the stops' record mode (threads < 1: all cores).
    // A cloud without a partition, or whose partition does not fit it (ranges past its end or
    // overlapping, cells outside the grid), first gets one built: one level, cell size the larger
    // of 6.5536 and a hundredth of the cloud's largest extent.
    void upload(const std::shared_ptr<SplatData>& cloud, bool verbose, int threads);
    // The CPU part of upload: partition check, cells, runs, removed counts. No GL call. False when
    // the cloud cannot be drawn (no points, too many points, or no partition can be built).
    bool build_cells(const std::shared_ptr<SplatData>& cloud, bool verbose, int threads);
    // After build_cells: writes the cloud's records in the stops' record mode into `out` (point count
    // x record_size bytes), record k for point k. No GL call.
    void pack_records(void* out, const SplatData& cloud, int threads) const;
    // Drops cells, records and lists; first-frame flag set, point count 0.
    void clear();
    // Fills a cell from partition cell c: id, centre, size. False without a partition or without a
    // cell at c.
    bool build_hierarchy(LODCellHierarchy& cell, const Vec3i& c,
                         const std::shared_ptr<SpacePartition>& partition);

    // Draws the cloud with the bound program's layout; returns the number of points drawn. With
    // reuse set, the cells and levels of the previous call are drawn again. Nothing (0) without
    // uploaded records, with a null program or an unknown layout.
    uint64_t render(const std::string& layout, const ViewState& view, const SplatRenderObject& object,
                    const std::shared_ptr<GLSL::Program>& program, bool reuse);
    // The CPU part of a frame: camera cell, rings, frustum, draw lists. level_argument -1 takes
    // the level from the rings, otherwise every visible cell gets that level.
    void select_cells(const ViewState& view, const RenderObject& object, int level_argument);
    // The ring of a cell seen from the camera's cell: their Chebyshev distance. Taken in 64 bits: a
    // camera far outside a grid 2^31 cells long lies more than 2^31 cells from its far end.
    static uint32_t ring_of(const Vec3i& cell, const Vec3i& camera_cell);
    // Reads last frame's occlusion results (never waiting) into the cells' visible flags, and
    // retries a failed GPU step.
    void update_visibility(uint32_t pixels, int query_index);
    // Writes the cloud's status bits into the uploaded records and recounts the removed points.
    // False when the cloud is not the one uploaded (another partition or point count) or the
    // buffer cannot be mapped (the records are then uploaded again at the next frame).
    bool update_status_bits(const SplatData& cloud, bool verbose);

    LODStops& stops() { return m_stops; }
    const LODStops& stops() const { return m_stops; }
    void set_stops(const LODStops& stops) { m_stops = stops; }
    void set_box_renderer(const std::shared_ptr<MeshRenderer>& renderer) { m_box_renderer = renderer; }

    uint64_t point_count() const { return m_point_count; }
    bool first_frame() const { return m_first_frame; }
    bool upload_pending() const { return m_upload_pending; }
    uint32_t level_count() const { return m_level_count; }
    const std::vector<LODCellHierarchy>& cells() const { return m_cells; }
    std::vector<LODCellHierarchy>& cells() { return m_cells; }
    // Cells (indices into cells()) chosen for each level in the last frame, and the hidden ones.
    const std::vector<std::vector<uint32_t>>& draw_lists() const { return m_draw_lists; }
    const std::vector<uint32_t>& hidden_cells() const { return m_hidden; }
    // First point and point count of run r.
    int32_t run_first(uint32_t r) const { return m_run_first[r]; }
    int32_t run_count(uint32_t r) const { return m_run_count[r]; }
    const std::shared_ptr<SpacePartition>& partition() const { return m_partition; }
    const std::shared_ptr<SplatVertexArrays>& vertex_arrays() const { return m_arrays; }
    float cell_size() const { return m_cell_size; }
    int32_t grid_nx() const { return m_nx; }
    int32_t grid_ny() const { return m_ny; }
    const Vec3f& grid_origin() const { return m_origin; }
    // The camera's cell in the last select_cells.
    const Vec3i& camera_cell() const { return m_camera_cell; }

private:
    bool ensure_partition(SplatData& cloud);
    void add_cell_runs(LODCellHierarchy& cell, const Vec3i& c);
    void count_removed(const SplatData& cloud, int threads);
    bool upload_records(const SplatData& cloud, int threads);
    void occlusion_pass(const ViewState& view, const RenderObject& object);
    uint64_t draw_pass(int layout, const ViewState& view, GLSL::Program& program);
    void print_upload_summary(double ms) const;

    LODStops m_stops;
    uint64_t m_point_count = 0;
    std::vector<LODCellHierarchy> m_cells; // z, then y, then x
    std::vector<int32_t> m_run_first;
    std::vector<int32_t> m_run_count;
    float m_cell_size = 0.f;
    int32_t m_nx = 0, m_ny = 0;
    Vec3f m_origin{0.f, 0.f, 0.f};
    uint32_t m_level_count = 0;
    std::shared_ptr<MeshRenderer> m_box_renderer;
    bool m_first_frame = true;
    std::shared_ptr<SplatVertexArrays> m_arrays;
    std::shared_ptr<SpacePartition> m_partition;
    std::vector<std::vector<uint32_t>> m_draw_lists;
    std::vector<uint32_t> m_hidden;
    Vec3i m_camera_cell{0, 0, 0};

    // A failed GPU step is retried with the cloud of the last upload.
    std::weak_ptr<SplatData> m_cloud;
    int m_threads = -1;
    bool m_upload_pending = false;
};

} // namespace Noxa
