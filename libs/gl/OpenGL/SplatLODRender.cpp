// The per-frame part of SplatLODManager: cell choice, occlusion queries and draw calls.
#include <GL/glew.h>

#include "gl/OpenGL/SplatLODManager.h"

#include "base/Geometry/BoxMesh.h"
#include "base/Geometry/Frustum.h"
#include "base/SplatCloud/SpacePartition.h"
#include "base/Utils/MatrixUtils.h"
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/MeshRenderObject.h"
#include "gl/OpenGL/MeshRenderer.h"
#include "gl/OpenGL/RenderMatrices.h"
#include "gl/OpenGL/SplatRenderObject.h"
#include "gl/OpenGL/SplatVertexArrays.h"
#include "gl/OpenGL/ViewState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace Noxa {

namespace {

// Uniform names as strings made once: a frame sets them many times.
const std::string kBBMin = "SptBBmin";
const std::string kNx = "Spt_nx";
const std::string kNy = "Spt_ny";
const std::string kCellSize = "SptCellSize";
const std::string kRadiusScaling = "SptCellRadiusScalingFactor";
const std::string kCellId = "SptCellId";

// floor(v) as an int, kept far from the int range's ends (a camera far outside the grid).
int floor_to_int(float v)
{
    // A plain cast would round towards zero and put -0.5 in cell 0; it belongs to cell -1.
    const float f = std::floor(v);
    // Negated so that NaN, which fails every comparison, also ends here and does not reach the
    // cast to int, where it would be undefined.
    if (!(f > -1e9f))
        return -1000000000;
    return f < 1e9f ? int(f) : 1000000000;
}

// Marks the query as issued even if GL gives no name; update_visibility then reports it and falls
// back to the full sample count. The caller may end the query just when this returns true.
bool begin_query(LODQuery& query)
{
    query.issued = true;
    if (!query.create()) {
        std::cerr << "invalid query..." << std::endl;
        return false;
    }
    glBeginQuery(GL_SAMPLES_PASSED, query.name);
    return true;
}

} // namespace

// Takes the largest of the three axis distances: from camera cell (2, 2, 0), cell (5, 1, 0)
// differs by 3, 1 and 0 and lies in ring 3.
uint32_t SplatLODManager::ring_of(const Vec3i& cell, const Vec3i& camera_cell)
{
    int64_t ring = 0;
    for (int a = 0; a < 3; ++a)
        ring = std::max(ring, std::abs(int64_t(cell[a]) - int64_t(camera_cell[a])));
    return uint32_t(std::min<int64_t>(ring, UINT32_MAX));
}

// Puts a cell into the draw list of its level, into the hidden list, or into neither when it is
// outside the frustum. The frustum test comes before the visible flag, so occlusion_pass spends no
// box on cells that are out of view.
void SplatLODManager::select_cells(const ViewState& view, const RenderObject& object, int level_argument)
{
    // Levels beyond the uploaded ones have no records: they draw the coarsest uploaded level.
    const int32_t top = std::max<int32_t>(0, int32_t(std::max<uint32_t>(m_level_count, 1)) - 1);
    // With 4 uploaded levels and a max_level of 6, top is 3 and there are 4 lists. A negative
    // max_level leaves level 0 alone.
    const uint32_t levels = uint32_t(std::clamp(m_stops.max_level, 0, top)) + 1;
    if (m_draw_lists.size() != levels)
        m_draw_lists.resize(levels);
    for (std::vector<uint32_t>& list : m_draw_lists) {
        list.clear();
        list.reserve(m_cells.size()); // allocates in the first frame only
    }
    m_hidden.clear();
    m_hidden.reserve(m_cells.size());

    // The camera in the cloud's frame, and its cell. In double: a georeferenced pose and the camera
    // both lie far from the world origin, and only their difference is small.
    double inverse[16];
    std::copy(object.transform.begin(), object.transform.end(), inverse);
    invert_matrix4d(inverse);
    const Vec3d camera_d = ViewState::transform_point(inverse, view.camera_position_d);
    const Vec3f camera{float(camera_d[0]), float(camera_d[1]), float(camera_d[2])};
    const float s = m_cell_size;
    m_camera_cell =
        Vec3i(floor_to_int((camera[0] - m_origin[0]) / s), floor_to_int((camera[1] - m_origin[1]) / s),
              floor_to_int((camera[2] - m_origin[2]) / s));

    // Frustum planes in the cloud's frame; a cell is outside when its corner nearest to the inside
    // of a plane lies outside it: n . centre + d - half size (|nx| + |ny| + |nz|) > 0.
    const ObjectMatrices matrices = object_matrices(view, object);
    const std::array<Vec4f, 6> planes = frustum_planes_from_matrix(matrices.model_view_projection);
    const float half = 0.5f * s;
    float reach[6];
    // How far a cell's box reaches from its centre along the plane normal: half size 5 and normal
    // (0.6, 0.8, 0) give 5 * 1.4 = 7. All cells have the same size, so one value per plane is
    // enough. The planes need not have unit length, as both sides of the test scale alike.
    for (int p = 0; p < 6; ++p)
        reach[p] = half * (std::fabs(planes[size_t(p)][0]) + std::fabs(planes[size_t(p)][1]) +
                           std::fabs(planes[size_t(p)][2]));
    const bool frustum = m_stops.frustum_switch;
    const uint32_t fixed_level =
        level_argument < 0 ? 0u : std::min<uint32_t>(uint32_t(level_argument), levels - 1);

    for (uint32_t i = 0; i < uint32_t(m_cells.size()); ++i) {
        LODCellHierarchy& cell = m_cells[i];
        if (frustum) {
            bool inside = true;
            for (int p = 0; p < 6 && inside; ++p) {
                const Vec4f& n = planes[size_t(p)];
                // A centre 6 outside a plane with reach 7 gives -1, so the cell still counts as
                // inside. A box near a frustum corner can pass all six tests without being in
                // view; that costs a draw but loses no points.
                inside =
                    n[0] * cell.center[0] + n[1] * cell.center[1] + n[2] * cell.center[2] + n[3] - reach[p] <=
                    0.f;
            }
            if (!inside)
                continue;
        }
        if (!cell.visible) {
            m_hidden.push_back(i);
            continue;
        }
        uint32_t level = fixed_level;
        if (level_argument < 0) {
            const uint32_t ring = ring_of(cell.coords, m_camera_cell);
            // The stops can name a level beyond the lists; the cap keeps the index below valid.
            level = std::min<uint32_t>(uint32_t(m_stops.level_of_ring(ring)), levels - 1);
        }
        cell.level = level;
        m_draw_lists[level].push_back(i);
    }
}

uint64_t SplatLODManager::render(const std::string& layout, const ViewState& view,
                                 const SplatRenderObject& object,
                                 const std::shared_ptr<GLSL::Program>& program, bool reuse)
{
    if (m_point_count == 0 || !m_arrays || !m_arrays->has_data() || !program)
        return 0;
    const int layout_index = SplatVertexArrays::layout_index(layout);
    if (layout_index < 0) {
        std::cerr << "Unsupported draw_mode." << std::endl;
        return 0;
    }
    // A reused frame keeps the old camera's lists and levels. Before the first selection there are
    // none, so cells are chosen even with reuse set.
    if (!reuse || m_draw_lists.empty())
        select_cells(view, object, m_stops.ring_switch ? -1 : 0);
    // Runs before draw_pass, so the boxes are not tested against the points this call is about to
    // draw.
    if (m_stops.occlusion_switch && !m_hidden.empty())
        occlusion_pass(view, object);
    return draw_pass(layout_index, view, *program);
}

void SplatLODManager::occlusion_pass(const ViewState& view, const RenderObject& object)
{
    // A cell has two queries, picked by the lowest bit of the index: 2 uses query 0 and 3 uses
    // query 1.
    const int q = view.query_index & 1;
    if (!m_box_renderer) {
        // No boxes to test: hidden cells count as visible again next frame and are tested by drawing.
        for (uint32_t i : m_hidden)
            m_cells[i].queries[q].issued = false;
        return;
    }
    m_box_renderer->bind("flat", view);
    for (uint32_t i : m_hidden) {
        LODCellHierarchy& cell = m_cells[i];
        // Made once and kept with the cell, as its corners do not change while the partition
        // stays.
        if (!cell.box) {
            cell.box = std::make_shared<MeshRenderObject>();
            cell.box->set_mesh(
                create_box_mesh(m_partition->cell_min(cell.coords), m_partition->cell_max(cell.coords)));
        }
        const bool begun = begin_query(cell.queries[q]);
        // The box must leave no trace in the image or the depth buffer; it is drawn just to count
        // the samples that pass the depth test.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_FALSE);
        // Set at each draw because the cloud may have moved since the box was made, while the box
        // stays in the cloud's own coordinates.
        cell.box->transform = object.transform;
        m_box_renderer->draw(cell.box, view);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        // Ending a query that was not begun is a GL error.
        if (begun)
            glEndQuery(GL_SAMPLES_PASSED);
        else
            std::cerr << "invalid query..." << std::endl;
    }
    m_box_renderer->release();
}

uint64_t SplatLODManager::draw_pass(int layout, const ViewState& view, GLSL::Program& program)
{
    if (!program.bind())
        return 0;
    program.set_uniform3fv(kBBMin, m_origin);
    program.set_uniform1i(kNx, m_nx);
    program.set_uniform1i(kNy, m_ny);
    program.set_uniform1f(kCellSize, m_cell_size);
    // Set per cell without the program's value cache; nothing else sets this uniform.
    const GLint cell_id_location = program.uniform_location(kCellId);
    const bool occlusion = m_stops.occlusion_switch;
    const int q = view.query_index & 1;
    uint64_t total = 0;
    for (uint32_t level = 0; level < uint32_t(m_draw_lists.size()); ++level) {
        const std::vector<uint32_t>& list = m_draw_lists[level];
        if (list.empty())
            continue;
        // Two to the power of the level: 1, 2, 4 and 8 for levels 0 to 3.
        program.set_uniform1f(kRadiusScaling, std::ldexp(1.f, int(level)));
        m_arrays->bind(layout);
        for (uint32_t i : list) {
            LODCellHierarchy& cell = m_cells[i];
            // A visible cell is tested by its own points, so its draw also yields the sample count
            // that update_visibility reads later for this query index.
            const bool begun = occlusion && begin_query(cell.queries[q]);
            const LODRange* r = level < cell.ranges.size() ? &cell.ranges[level] : nullptr;
            // Skips ranges that are empty or wholly removed; an enclosing query then counts no
            // samples. If even one point is left, all runs are drawn, and the total includes the
            // removed points.
            if (r && r->removed < r->count) {
                glUniform1i(cell_id_location, GLint(cell.cell_id));
                if (r->runs == 1)
                    glDrawArrays(GL_POINTS, m_run_first[r->first_run], m_run_count[r->first_run]);
                else
                    glMultiDrawArrays(GL_POINTS, &m_run_first[r->first_run], &m_run_count[r->first_run],
                                      GLsizei(r->runs));
                total += r->count;
            }
            if (begun)
                glEndQuery(GL_SAMPLES_PASSED);
            else if (occlusion)
                std::cerr << "invalid query..." << std::endl;
        }
        SplatVertexArrays::release(layout);
    }
    // If nothing was drawn, the next update_visibility still treats the frame as the first and
    // keeps all cells visible.
    if (total > 0)
        m_first_frame = false;
    return total;
}

void SplatLODManager::update_visibility(uint32_t pixels, int query_index)
{
    // Comes before the results are read: once the repeated upload rebuilds the cells, clear() has
    // set m_first_frame and the branch below marks them all visible.
    if (m_upload_pending) {
        if (std::shared_ptr<SplatData> cloud = m_cloud.lock())
            upload(cloud, false, m_threads);
    }
    if (!m_stops.occlusion_switch || m_first_frame) {
        for (LODCellHierarchy& cell : m_cells)
            cell.visible = true;
        return;
    }
    const int q = query_index & 1;
    const double threshold = m_stops.visibility_threshold;
    const float pixel_count = float(pixels);
    for (LODCellHierarchy& cell : m_cells) {
        LODQuery& query = cell.queries[q];
        float samples = 4294967295.f; // no result yet: as if every sample had passed
        if (query.issued) {
            if (query.name == 0) {
                std::cerr << "invalid query..." << std::endl;
            } else {
                GLuint available = 0;
                // Asking for the result itself before it is available would stall until the GPU
                // has finished; an unfinished query keeps the full sample count.
                glGetQueryObjectuiv(query.name, GL_QUERY_RESULT_AVAILABLE, &available);
                if (available) {
                    GLuint passed = 0;
                    glGetQueryObjectuiv(query.name, GL_QUERY_RESULT, &passed);
                    samples = float(passed);
                }
            }
        }
        // With 2000000 pixels and a threshold of 0.0001, 100 samples give 0.00005 and hide the
        // cell, while 400 give 0.0002 and show it.
        cell.visible = double(samples / pixel_count) > threshold;
    }
}

} // namespace Noxa
