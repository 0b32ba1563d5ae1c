// Splat clouds drawn through their level-of-detail managers with the installed shaders into small
// targets: draw modes, picking, status bits, level choice and the GPU failure paths.
#include <GL/glew.h>

#include "base/SplatCloud/SpacePartition.h"
#include "base/SplatCloud/SpacePartitionBuilder.h"
#include "base/SplatCloud/SplatData.h"
#include "base/Utils/ColorConversion.h"
#include "gl/OpenGL/ClipPlanes.h"
#include "gl/OpenGL/ColorPicking.h"
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/MeshRenderer.h"
#include "gl/OpenGL/SplatLODManager.h"
#include "gl/OpenGL/SplatRenderObject.h"
#include "gl/OpenGL/SplatRenderer.h"
#include "gl/OpenGL/SplatVertexArrays.h"
#include "gl/support/GlTarget.h"
#include "gl/support/GlTestSupport.h"
#include "support/DisplayChain.h"
#include "support/StreamCapture.h"
#include "support/SyntheticSite.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>

using namespace Noxa;
using Noxa::Test::ConsoleCapture;
using Noxa::Test::count_covered;
using Noxa::Test::GlTarget;
using Noxa::Test::pixel_at;
using Noxa::Test::Rgba;

namespace {

const int kSize = 96;

std::shared_ptr<SplatData> plane_cloud(int n, float z, uint32_t levels)
{
    auto cloud = Noxa::Test::make_partitioned_plane(n, z, levels);
    EXPECT_TRUE(cloud);
    return cloud;
}

// Window pixel of a world point (bottom row first).
void to_pixel(const ViewState& view, const Vec3f& p, int& x, int& y)
{
    const Vec3f ndc = ViewState::transform_point(view.view_projection, p);
    x = int((ndc[0] * 0.5f + 0.5f) * view.width);
    y = int((ndc[1] * 0.5f + 0.5f) * view.height);
}

int decode(const std::vector<uint8_t>& pixels, int x, int y)
{
    const Rgba c = pixel_at(pixels, kSize, x, y);
    int id = -2;
    pick_color_to_id(c.r, c.g, c.b, c.a, id);
    return id;
}

class SplatRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.valid());
        ConsoleCapture console;
        m_renderer.Initialize();
        m_renderer.resize(kSize, kSize);
        ASSERT_EQ(console.err(), "") << console.out();
        ASSERT_EQ(console.out().find("Error"), std::string::npos) << console.out();
        // Before the first resize the layers have no storage; afterwards both targets are complete.
        const FBO* targets[] = {&m_renderer.splat_target(), &m_renderer.pick_target()};
        for (const FBO* fbo : targets) {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo->id);
            ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        m_renderer.set_radius_base_factor(0.03f);
        m_target = std::make_unique<GlTarget>(
            kSize, kSize, std::vector<uint32_t>{TextureLayers::LAYER_ID, TextureLayers::LAYER_ID});
        // From 3 m above the plane, looking down with +y up.
        m_view = Noxa::Test::look_at_view(Vec3d(0, 0, 3), Vec3d(0, 0, 0), Vec3d(0, 1, 0), 60.0, kSize, kSize);
    }
    void TearDown() override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // A render object with the cloud uploaded.
    std::unique_ptr<SplatRenderObject> make_object(const std::shared_ptr<SplatData>& cloud,
                                                   LODStops stops = LODStops())
    {
        auto object = std::make_unique<SplatRenderObject>();
        object->color = Vec4f(0.f, 1.f, 0.f, 1.f);
        object->create_lod_manager(stops);
        object->lod_manager->upload(cloud, false, -1);
        return object;
    }

    // One frame as the viewer draws it: clear, draw, pixels of the target's colour attachment.
    std::vector<uint8_t> draw(const std::string& mode, const std::vector<SplatRenderObject*>& objects,
                              const ViewState& view)
    {
        m_target->clear();
        m_renderer.clear_fbo();
        m_renderer.draw(mode, objects, &m_target->fbo, view);
        return m_target->pixels(0);
    }

    Noxa::Test::GlTestContext m_gl;
    Noxa::Test::InstalledShaders m_shaders;
    SplatRenderer m_renderer;
    std::unique_ptr<GlTarget> m_target;
    ViewState m_view;
};

TEST_F(SplatRendererTest, SyntheticScanInOneColorAndBlendedModes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RangeData scan = Noxa::Test::make_synthetic_range_scan(400, 800, 11);
    auto cloud = std::make_shared<SplatData>();
    SplatData reloaded;
    const auto chain =
        Noxa::Test::run_display_chain(scan, 0.05f, dir.filePath("scan.bin").toStdString(), *cloud, reloaded);
    ASSERT_TRUE(chain.ok) << chain.failed_step;
    auto object = make_object(cloud);
    ASSERT_EQ(object->lod_manager->level_count(), 5u);
    object->lod_manager->stops().set_from_string("( 0, 2 ),( 1, 5 ),( 2, 10 ),( 3, 20 ),( 4, 40 )", false);
    object->lod_manager->stops().max_level = 4;

    const int w = 192, h = 144;
    m_renderer.resize(w, h);
    m_renderer.set_radius_base_factor(0.06f);
    GlTarget target(w, h, {TextureLayers::LAYER_ID, TextureLayers::LAYER_ID});
    const ViewState view = Noxa::Test::room_corner_view(w, h);
    std::vector<SplatRenderObject*> objects{object.get()};
    for (const char* mode : {"Billboards One Color", "Billboards Blend"}) {
        target.clear();
        m_renderer.clear_fbo();
        m_renderer.draw(mode, objects, &target.fbo, view);
        const std::vector<uint8_t> pixels = target.pixels(0);
        Noxa::Test::save_screenshot(std::string("splat_room_") + (mode[11] == 'O' ? "one_color" : "blend"),
                                    pixels, w, h);
        // Inside the room every pixel sees a wall, the floor, the ceiling or the pillar; the scanner's
        // own shadows (behind the pillar, below the scanner) stay empty.
        EXPECT_GT(count_covered(pixels), w * h * 85 / 100) << mode;
        int green = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            green += pixels[i + 3] > 0 && pixels[i + 1] > 40 && pixels[i] < 8 && pixels[i + 2] < 8;
        if (mode[11] == 'O')
            EXPECT_EQ(green, count_covered(pixels)); // the cloud colour, shaded
        else
            EXPECT_LT(green, count_covered(pixels) / 10); // the scan's own colours
    }
    // Near cells draw fine levels, far ones coarse levels.
    const auto& lists = object->lod_manager->draw_lists();
    EXPECT_FALSE(lists[0].empty());
    EXPECT_FALSE(lists[1].empty());
    EXPECT_EQ(object->lod_manager->vertex_arrays()->gpu_bytes(), 16u * cloud->num_points());
}

// A georeferenced scan: the same pose moved by a national-grid offset, seen by a camera moved by
// the same offset, draws the same pixels and picks the same points as near the origin.
TEST_F(SplatRendererTest, AGeoreferencedPoseDrawsAndPicksAsNearTheOrigin)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RangeData scan = Noxa::Test::make_synthetic_range_scan(200, 400, 11);
    auto cloud = std::make_shared<SplatData>();
    SplatData reloaded;
    const auto chain =
        Noxa::Test::run_display_chain(scan, 0.05f, dir.filePath("scan.bin").toStdString(), *cloud, reloaded);
    ASSERT_TRUE(chain.ok) << chain.failed_step;
    const int w = 192, h = 144;
    m_renderer.resize(w, h);
    m_renderer.set_radius_base_factor(0.06f);
    GlTarget target(w, h, {TextureLayers::LAYER_ID, TextureLayers::LAYER_ID});
    GlTarget pick(w, h, {TextureLayers::LAYER_ID, TextureLayers::LAYER_ID});

    // The scan turned by 25 degrees about z and shifted a little; the camera in the room's corner,
    // with near and far planes as the main window sets them (a thousandth and ten times the
    // scene's size).
    const double c = std::cos(25.0 * M_PI / 180.0), s = std::sin(25.0 * M_PI / 180.0);
    const std::array<double, 16> local_pose{{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0.4, -0.3, 0.1, 1}};
    const auto place = [&](const Vec3d& p, const Vec3d& offset) {
        return Vec3d(c * p[0] - s * p[1] + local_pose[12], s * p[0] + c * p[1] + local_pose[13],
                     p[2] + local_pose[14]) +
               offset;
    };
    // Everything the camera is asked for at one offset: images of two modes (one with a clip plane
    // through the scene), the pick ids and the picked points at a few window positions.
    struct Frame
    {
        std::vector<uint8_t> one_color, blend, clipped;
        std::vector<Vec3d> picked, ray_origin, ray_direction;
    };
    const std::vector<std::pair<float, float>> probes = {
        {0.5f, 0.5f}, {0.2f, 0.3f}, {0.8f, 0.7f}, {0.6f, 0.15f}};
    const auto frame_at = [&](const Vec3d& offset) {
        // A fresh upload: the occlusion results of earlier frames take no part.
        auto object = make_object(cloud);
        object->id = 3;
        object->lod_manager->stops().set_from_string("( 0, 2 ),( 1, 5 ),( 2, 10 ),( 3, 20 ),( 4, 40 )",
                                                     false);
        object->lod_manager->stops().max_level = 4;
        Frame f;
        object->transform = local_pose;
        for (int k = 0; k < 3; ++k)
            object->transform[size_t(12 + k)] += offset[k];
        const ViewState view = Noxa::Test::look_at_view(place(Vec3d(-5.0, -3.2, 1.0), offset),
                                                        place(Vec3d(2.5, 1.0, -0.6), offset), Vec3d(0, 0, 1),
                                                        70.0, w, h, 0.008, 80.0);
        // With the clip plane enabled only what lies below 0.5 m above the scan's origin stays.
        ClipPlanes planes;
        planes.add(place(Vec3d(0, 0, 0.5), offset), Vec3d(0, 0, -1));
        planes.set_enabled(false);
        m_renderer.set_clip_planes(&planes);
        for (const char* mode : {"Billboards One Color", "Billboards Blend"}) {
            target.clear();
            m_renderer.clear_fbo();
            m_renderer.draw(mode, {object.get()}, &target.fbo, view);
            (mode[11] == 'O' ? f.one_color : f.blend) = target.pixels(0);
        }
        planes.set_enabled(true);
        target.clear();
        m_renderer.clear_fbo();
        m_renderer.draw("Billboards One Color", {object.get()}, &target.fbo, view);
        f.clipped = target.pixels(0);
        m_renderer.set_clip_planes(nullptr);

        pick.clear();
        m_renderer.draw_pick(object.get(), &pick.fbo, view);
        SplatCloudColorPicking picking;
        picking.set_object(cloud.get(), object->transform.data(), object->id);
        picking.set_pick_images(w, h, pick.pixels(0), pick.pixels(1));
        for (const auto& probe : probes) {
            picking.pick(probe.first, probe.second);
            Vec3d p(0, 0, 0);
            EXPECT_TRUE(picking.picked_position_d(p)) << probe.first << " " << probe.second;
            f.picked.push_back(p - offset);
            f.ray_origin.push_back(view.camera_position_d - offset);
            f.ray_direction.push_back(view.ray_direction_d(probe.first, probe.second));
        }
        return f;
    };
    const Frame near = frame_at(Vec3d(0, 0, 0));
    const Frame geo = frame_at(Vec3d(512345.0, 5412345.0, 312.0));
    Noxa::Test::save_screenshot("splat_room_near_origin", near.blend, w, h);
    Noxa::Test::save_screenshot("splat_room_georeferenced", geo.blend, w, h);
    Noxa::Test::save_screenshot("splat_room_georeferenced_clipped", geo.clipped, w, h);

    const std::pair<const char*, std::vector<uint8_t> Frame::*> images[] = {
        {"one colour", &Frame::one_color}, {"blend", &Frame::blend}, {"clipped", &Frame::clipped}};
    for (const auto& image : images) {
        const std::vector<uint8_t>& a = near.*image.second;
        const std::vector<uint8_t>& b = geo.*image.second;
        ASSERT_EQ(a.size(), b.size());
        int differing = 0;
        for (size_t i = 0; i < a.size(); i += 4)
            for (size_t k = 0; k < 4; ++k)
                if (std::abs(int(a[i + k]) - int(b[i + k])) > 2) {
                    ++differing;
                    break;
                }
        EXPECT_GT(count_covered(a), w * h / 2) << image.first;
        EXPECT_EQ(differing, 0) << image.first;
    }
    // The clip plane takes the upper part of the room away.
    EXPECT_LT(count_covered(near.clipped), count_covered(near.one_color) * 9 / 10);
    for (size_t k = 0; k < probes.size(); ++k) {
        EXPECT_LT((geo.picked[k] - near.picked[k]).norm(), 1e-3) << k;
        EXPECT_LT((geo.ray_origin[k] - near.ray_origin[k]).norm(), 1e-6) << k;
        EXPECT_LT((geo.ray_direction[k] - near.ray_direction[k]).norm(), 1e-9) << k;
    }
}

TEST_F(SplatRendererTest, OneColorAndBlendOfAPlane)
{
    auto cloud = plane_cloud(80, 0.f, 3);
    auto object = make_object(cloud);
    std::vector<SplatRenderObject*> objects{object.get()};
    int left_x, right_x, y, outside_x, oy;
    to_pixel(m_view, Vec3f(-0.5f, 0.2f, 0.f), left_x, y);
    to_pixel(m_view, Vec3f(0.5f, 0.2f, 0.f), right_x, y);
    to_pixel(m_view, Vec3f(1.3f, 1.3f, 0.f), outside_x, oy);

    m_target->clear();
    m_renderer.draw("Billboards One Color", objects, &m_target->fbo, m_view);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    const std::vector<uint8_t> one = m_target->pixels(0);
    Noxa::Test::save_screenshot("splat_plane_one_color", one, kSize, kSize);
    const Rgba l = pixel_at(one, kSize, left_x, y);
    EXPECT_EQ(int(l.r), 0);
    EXPECT_GT(int(l.g), 240); // facing the camera: full cloud colour
    EXPECT_NEAR(int(pixel_at(one, kSize, right_x, y).g), int(l.g), 2);
    EXPECT_EQ(int(pixel_at(one, kSize, outside_x, oy).a), 0);
    // The plane spans about 2 / (2 * 3 * tan 30 deg) of the view in each direction.
    const int covered = count_covered(one);
    EXPECT_GT(covered, int(0.3 * kSize * kSize));
    EXPECT_LT(covered, int(0.45 * kSize * kSize)); // coarse splats reach past the border

    m_target->clear();
    m_renderer.clear_fbo();
    m_renderer.draw("Billboards Blend", objects, &m_target->fbo, m_view);
    // Both modes leave frame buffer 0 bound; the blend leaves depth writes off and GL_LEQUAL.
    GLint fbo = -1, depth_func = 0;
    GLboolean depth_mask = GL_TRUE;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    EXPECT_EQ(fbo, 0);
    EXPECT_EQ(depth_func, GL_LEQUAL);
    EXPECT_EQ(depth_mask, GL_FALSE);
    const std::vector<uint8_t> blend = m_target->pixels(0);
    Noxa::Test::save_screenshot("splat_plane_blend", blend, kSize, kSize);
    const Rgba bl = pixel_at(blend, kSize, left_x, y), br = pixel_at(blend, kSize, right_x, y);
    EXPECT_EQ(int(bl.r), 255);
    EXPECT_EQ(int(bl.b), 0);
    EXPECT_EQ(int(br.b), 255);
    EXPECT_EQ(int(br.r), 0);
    EXPECT_EQ(int(pixel_at(blend, kSize, outside_x, oy).a), 0);
    EXPECT_NEAR(count_covered(blend), covered, covered / 20);
    // The blended normals are resolved too: eye-space +z (toward the camera) reads as (0, 0, 255) from
    // the 8-bit target.
    const Rgba n = pixel_at(m_target->pixels(1), kSize, left_x, y);
    EXPECT_EQ(int(n.b), 255);
    EXPECT_EQ(int(n.r), 0);

    // The depth pass drew with the blend depth offset subtracted from the cloud's offset of 0.
    GLfloat offset = 0.f;
    glGetUniformfv(m_renderer.billboard_depth->name(),
                   m_renderer.billboard_depth->uniform_location("DepthOffset"), &offset);
    EXPECT_FLOAT_EQ(offset, -0.00149012f);
    uint32_t bits = 0;
    const float blend_offset = m_renderer.blend_depth_offset();
    std::memcpy(&bits, &blend_offset, 4);
    EXPECT_EQ(bits, 0x3AC35021u);
}

TEST_F(SplatRendererTest, EveryModeDrawsThePlane)
{
    auto cloud = plane_cloud(80, 0.f, 2);
    cloud->add_indices();
    for (size_t i = 0; i < cloud->num_points(); ++i)
        cloud->set_index(i, cloud->point(i)[0] < 0.f ? 1 : 2);
    auto object = make_object(cloud);
    // A colour table of four entries: yellow, cyan, magenta, white.
    auto table = std::make_shared<ColorTable>();
    table->texture = std::make_shared<Texture2D>(GL_TEXTURE3);
    table->texture->create();
    table->num_entries = 4;
    const uint8_t texels[16] = {255, 255, 0, 255, 0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255};
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, table->texture->id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    object->color_table = table;
    object->point_size = 3;
    std::vector<SplatRenderObject*> objects{object.get()};
    int left_x, right_x, y;
    to_pixel(m_view, Vec3f(-0.5f, 0.2f, 0.f), left_x, y);
    to_pixel(m_view, Vec3f(0.5f, 0.2f, 0.f), right_x, y);

    struct Case
    {
        const char* mode;
        Rgba left, right; // expected colours, channels above 127 read as 255
    };
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255};
    const Case cases[] = {
        {"Points", red, blue},
        {"Points Simple Shaded", green, green},
        {"Points One Color", green, green},
        {"Billboards", red, blue},
        {"Billboards Spheremap", red, blue},
        {"Billboards Simple Shaded", red, blue},
        {"Billboards Color Table Simple Shaded", {0, 255, 255, 255}, {255, 0, 255, 255}},
        {"Billboards One Color", green, green},
        {"Billboards Blend", red, blue},
    };
    auto coarse = [](const Rgba& c) {
        return Rgba{uint8_t(c.r > 127 ? 255 : 0), uint8_t(c.g > 127 ? 255 : 0), uint8_t(c.b > 127 ? 255 : 0),
                    uint8_t(c.a > 127 ? 255 : 0)};
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> pixels = draw(c.mode, objects, m_view);
        std::string name = std::string("splat_mode_") + c.mode;
        for (char& ch : name)
            ch = ch == ' ' ? '_' : char(std::tolower(ch));
        Noxa::Test::save_screenshot(name, pixels, kSize, kSize);
        EXPECT_GT(count_covered(pixels), int(0.3 * kSize * kSize)) << c.mode;
        const Rgba l = coarse(pixel_at(pixels, kSize, left_x, y)),
                   r = coarse(pixel_at(pixels, kSize, right_x, y));
        EXPECT_TRUE(l.r == c.left.r && l.g == c.left.g && l.b == c.left.b && l.a == 255) << c.mode;
        EXPECT_TRUE(r.r == c.right.r && r.g == c.right.g && r.b == c.right.b && r.a == 255) << c.mode;
    }
    // The textured modes need the cloud's projected images: without them nothing is drawn.
    for (const char* mode : {"Billboards Textured", "Billboards Textured Blend"})
        EXPECT_EQ(count_covered(draw(mode, objects, m_view)), 0) << mode;
}

TEST_F(SplatRendererTest, ASiteFromAboveWithCoarseLevelsFarAway)
{
    Noxa::Test::SiteParameters site;
    site.points = 300000;
    site.radius = 60.f;
    auto cloud = Noxa::Test::make_site_cloud(site);
    auto object = make_object(cloud);
    SplatLODManager& manager = *object->lod_manager;
    ASSERT_EQ(manager.level_count(), 5u);
    manager.stops().set_from_string("( 0, 2 ),( 1, 5 ),( 2, 10 ),( 3, 20 ),( 4, 40 )", false);
    manager.stops().max_level = 4;
    const int w = 192, h = 144;
    m_renderer.resize(w, h);
    m_renderer.set_radius_base_factor(0.12f);
    GlTarget target(w, h, {TextureLayers::LAYER_ID, TextureLayers::LAYER_ID});
    const ViewState view =
        Noxa::Test::look_at_view(Vec3d(-40, -35, 18), Vec3d(0, 0, 0), Vec3d(0, 0, 1), 60.0, w, h, 0.1, 500.0);
    target.clear();
    m_renderer.clear_fbo();
    m_renderer.draw("Billboards Blend", {object.get()}, &target.fbo, view);
    const std::vector<uint8_t> pixels = target.pixels(0);
    Noxa::Test::save_screenshot("splat_site_blend", pixels, w, h);
    EXPECT_GT(count_covered(pixels), w * h / 2);
    // Cells near the camera draw fine levels, the far side of the site the coarsest; levels above 0
    // are drawn from several runs per cell.
    EXPECT_FALSE(manager.draw_lists()[1].empty());
    EXPECT_FALSE(manager.draw_lists()[4].empty());
    uint32_t multi_run = 0;
    for (uint32_t i : manager.draw_lists()[1])
        multi_run += manager.cells()[i].ranges[1].runs > 1 ? 1 : 0;
    EXPECT_GT(multi_run, 0u);
}

TEST_F(SplatRendererTest, PickIdsDecodeToThePointUnderThePixel)
{
    auto cloud = plane_cloud(60, 0.f, 2);
    auto object = make_object(cloud);
    object->id = 7;
    GlTarget pick(kSize, kSize, {TextureLayers::LAYER_ID, TextureLayers::LAYER_ID});
    pick.clear();
    m_renderer.draw_pick(object.get(), &pick.fbo, m_view);
    const std::vector<uint8_t> points = pick.pixels(0), clouds = pick.pixels(1);
    Noxa::Test::save_screenshot("splat_pick_points", points, kSize, kSize);

    int checked = 0;
    for (const Vec3f& probe : {Vec3f(-0.6f, -0.6f, 0.f), Vec3f(0.1f, 0.3f, 0.f), Vec3f(0.8f, -0.2f, 0.f)}) {
        int x, y;
        to_pixel(m_view, probe, x, y);
        const int id = decode(points, x, y);
        ASSERT_GE(id, 0);
        ASSERT_LT(uint64_t(id), cloud->num_points());
        // The picked point lies under the pixel: within a pixel and a splat radius.
        int px, py;
        to_pixel(m_view, cloud->point(size_t(id)), px, py);
        EXPECT_LE(std::abs(px - x), 2) << probe;
        EXPECT_LE(std::abs(py - y), 2) << probe;
        EXPECT_EQ(decode(clouds, x, y), 7);
        ++checked;
    }
    EXPECT_EQ(checked, 3);
    EXPECT_EQ(decode(points, 1, 1), -1); // background
    EXPECT_EQ(decode(clouds, 1, 1), -1);

    // A cloud with id 0 is told apart from the background.
    object->id = 0;
    pick.clear();
    m_renderer.draw_pick(object.get(), &pick.fbo, m_view);
    const std::vector<uint8_t> zero = pick.pixels(1);
    EXPECT_EQ(int(pixel_at(zero, kSize, kSize / 2, kSize / 2).a), 2);
    EXPECT_EQ(decode(zero, kSize / 2, kSize / 2), 0);
}

TEST_F(SplatRendererTest, RemovedPointsDisappearAfterAStatusUpdate)
{
    auto cloud = plane_cloud(80, 0.f, 3);
    auto object = make_object(cloud);
    std::vector<SplatRenderObject*> objects{object.get()};
    const std::vector<uint8_t> before = draw("Billboards One Color", objects, m_view);

    // Remove the points with y > 0.5 and select those with y < -0.5.
    for (size_t i = 0; i < cloud->num_points(); ++i) {
        const float y = cloud->point(i)[1];
        cloud->set_status_bit(i, SplatDataBase::kStatusRemoved, y > 0.5f);
        cloud->set_status_bit(i, SplatDataBase::kStatusSelected, y < -0.5f);
    }
    ASSERT_TRUE(object->lod_manager->update_status_bits(*cloud, false));
    m_renderer.set_highlight_status(SplatDataBase::kStatusSelected);
    const std::vector<uint8_t> after = draw("Billboards One Color", objects, m_view);
    m_renderer.set_highlight_status(0);
    Noxa::Test::save_screenshot("splat_plane_removed_selected", after, kSize, kSize);

    int x, y_removed, y_kept, y_selected;
    to_pixel(m_view, Vec3f(0.f, 0.75f, 0.f), x, y_removed);
    to_pixel(m_view, Vec3f(0.f, 0.f, 0.f), x, y_kept);
    to_pixel(m_view, Vec3f(0.f, -0.75f, 0.f), x, y_selected);
    EXPECT_GT(int(pixel_at(before, kSize, x, y_removed).a), 0);
    EXPECT_EQ(int(pixel_at(after, kSize, x, y_removed).a), 0);
    EXPECT_EQ(int(pixel_at(after, kSize, x, y_kept).g), int(pixel_at(before, kSize, x, y_kept).g));
    EXPECT_GT(int(pixel_at(after, kSize, x, y_selected).r), 150); // highlighted
    EXPECT_LT(count_covered(after), count_covered(before) * 85 / 100);

    // Cells whose points are all removed are skipped; the others report their removed points.
    uint32_t skipped = 0;
    for (const LODCellHierarchy& cell : object->lod_manager->cells())
        skipped += cell.ranges[0].removed == cell.ranges[0].count ? 1 : 0;
    EXPECT_GT(skipped, 0u);
}

TEST_F(SplatRendererTest, RingSwitchOffDrawsLevelZeroOnly)
{
    auto cloud = plane_cloud(80, 0.f, 3);
    auto object = make_object(cloud);
    std::vector<SplatRenderObject*> objects{object.get()};
    SplatLODManager& manager = *object->lod_manager;
    ASSERT_EQ(manager.stops().max_level, 2);
    // The camera is 3 m above the 0.5 m cells: six rings or more, beyond the preset's list.
    draw("Billboards One Color", objects, m_view);
    EXPECT_TRUE(manager.draw_lists()[0].empty());
    EXPECT_EQ(manager.draw_lists()[2].size(), manager.cells().size());

    manager.stops().ring_switch = false;
    const std::vector<uint8_t> pixels = draw("Billboards One Color", objects, m_view);
    EXPECT_EQ(manager.draw_lists()[0].size(), manager.cells().size());
    EXPECT_TRUE(manager.draw_lists()[1].empty());
    EXPECT_TRUE(manager.draw_lists()[2].empty());
    EXPECT_GT(count_covered(pixels), int(0.3 * kSize * kSize));
}

TEST_F(SplatRendererTest, OcclusionQueriesHideCoveredCellsAfterTheFirstFrame)
{
    // Seen from below, the plane at z = -1 hides the one at z = 0; the lower one is drawn first.
    auto near_cloud = plane_cloud(70, -1.f, 2);
    auto far_cloud = plane_cloud(70, 0.f, 2);
    LODStops stops;
    stops.occlusion_switch = true;
    auto near_object = make_object(near_cloud, stops);
    auto far_object = make_object(far_cloud, stops);
    auto boxes = std::make_shared<MeshRenderer>();
    {
        ConsoleCapture quiet;
        boxes->Initialize();
    }
    far_object->lod_manager->set_box_renderer(boxes);
    const ViewState below = Noxa::Test::look_at_view(Vec3d(0, 0, -3.5), Vec3d(0, 0, 0), Vec3d(0, 1, 0), 60.0,
                                                     kSize, kSize, 0.1, 20.0);
    std::vector<SplatRenderObject*> objects{near_object.get(), far_object.get()};
    SplatLODManager& far = *far_object->lod_manager;
    // Whatever the cells' flags say, the first frame draws every cell.
    for (LODCellHierarchy& cell : far.cells())
        cell.visible = false;
    ASSERT_TRUE(far.first_frame());
    draw("Billboards One Color", objects, below);
    EXPECT_EQ(far.draw_lists()[0].size() + far.draw_lists()[1].size(), far.cells().size());
    EXPECT_TRUE(far.hidden_cells().empty());
    EXPECT_FALSE(far.first_frame());

    // The next frame reads the first frame's queries: the covered plane's cells are hidden.
    const std::vector<uint8_t> second = draw("Billboards One Color", objects, below);
    EXPECT_EQ(far.hidden_cells().size(), far.cells().size());
    EXPECT_TRUE(far.draw_lists()[0].empty() && far.draw_lists()[1].empty());
    EXPECT_FALSE(near_object->lod_manager->draw_lists()[1].empty());
    EXPECT_GT(count_covered(second), int(0.3 * kSize * kSize));

    // Without the covering plane the boxes of the hidden cells pass their queries: drawn again.
    objects = {far_object.get()};
    draw("Billboards One Color", objects, below);
    const std::vector<uint8_t> back = draw("Billboards One Color", objects, below);
    EXPECT_TRUE(far.hidden_cells().empty());
    EXPECT_GT(count_covered(back), int(0.2 * kSize * kSize));
}

TEST_F(SplatRendererTest, APartitionChangeIsRefusedAndDrawsAsBefore)
{
    auto cloud = plane_cloud(50, 0.f, 2);
    auto object = make_object(cloud);
    std::vector<SplatRenderObject*> objects{object.get()};
    const std::vector<uint8_t> before = draw("Billboards Blend", objects, m_view);
    SpacePartitionBuilder builder;
    builder.cell_size = 0.7f;
    ASSERT_TRUE(cloud->build_space_partition(builder)); // reorders the points
    cloud->set_status_bit_all(SplatDataBase::kStatusRemoved, true);
    ConsoleCapture console;
    EXPECT_FALSE(object->lod_manager->update_status_bits(*cloud, false));
    EXPECT_EQ(console.err(), "Spacepartition has changed. Need complete update of SplatLODManager\n");
    EXPECT_EQ(draw("Billboards Blend", objects, m_view), before);
    // A new upload takes the new partition (and the removed points).
    object->lod_manager->upload(cloud, false, 2);
    EXPECT_EQ(count_covered(draw("Billboards Blend", objects, m_view)), 0);
}

TEST_F(SplatRendererTest, ForwardDrawingKnowsOnlyThePointModes)
{
    auto cloud = plane_cloud(20, 0.f, 1); // points about 2.9 pixels apart
    auto object = make_object(cloud);
    std::vector<SplatRenderObject*> objects{object.get()};
    m_target->clear();
    {
        ConsoleCapture console;
        m_renderer.draw("Billboards", objects, nullptr, m_view); // into the bound target
        EXPECT_EQ(console.err(), "Unsupported draw mode: Billboards\n");
    }
    EXPECT_EQ(count_covered(m_target->pixels(0)), 0);

    // Points of the unset size are one pixel; a point size of 3 covers more.
    m_target->bind();
    m_renderer.draw("Points One Color", objects, nullptr, m_view);
    GLfloat size = 0.f;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_FLOAT_EQ(size, 1.f);
    const int small = count_covered(m_target->pixels(0));
    EXPECT_GE(small, 380); // one pixel per point (a few fall outside the view's pixel grid)
    EXPECT_LE(small, 400);
    object->point_size = 3;
    m_target->clear();
    m_renderer.draw("Points One Color", objects, nullptr, m_view);
    Noxa::Test::save_screenshot("splat_points_forward", m_target->pixels(0), kSize, kSize);
    EXPECT_GT(count_covered(m_target->pixels(0)), small * 6);

    // An unknown mode into a target, and a mode without clouds to draw, leave the target as it was.
    m_target->clear();
    {
        ConsoleCapture console;
        m_renderer.draw("Splats", objects, &m_target->fbo, m_view);
        EXPECT_EQ(console.err(), "Unsupported draw mode\n");
    }
    m_target->bind();
    m_renderer.draw("Billboards Blend", {}, &m_target->fbo, m_view);
    GLint fbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    EXPECT_EQ(GLuint(fbo), m_target->fbo.id);
    EXPECT_EQ(count_covered(m_target->pixels(0)), 0);
}

TEST_F(SplatRendererTest, BillboardDepthWritesTheEyeDistance)
{
    auto cloud = plane_cloud(60, 0.f, 1);
    auto object = make_object(cloud);
    GlTarget depth(kSize, kSize, {TextureLayers::LAYER_FLOAT});
    depth.bind(); // the caller sets the viewport
    m_renderer.draw("Billboard Depth", {object.get()}, &depth.fbo, m_view);
    const std::vector<float> values = depth.float_pixels(0);
    const size_t centre = (size_t(kSize / 2) * kSize + kSize / 2) * 4;
    EXPECT_NEAR(values[centre], 3.f, 0.05f);
    EXPECT_FLOAT_EQ(values[0], 100.f); // cleared to the far distance
    EXPECT_FLOAT_EQ(values[3], 100.f);
}

TEST_F(SplatRendererTest, AModeWithoutItsProgramDrawsNothing)
{
    SplatRenderer renderer;
    renderer.set_all_shaders_enabled(false);
    renderer.add_shader("billboard_one_color", true);
    {
        ConsoleCapture quiet;
        renderer.Initialize();
    }
    renderer.resize(kSize, kSize);
    EXPECT_FALSE(renderer.billboard);
    auto object = make_object(plane_cloud(40, 0.f, 1));
    m_target->clear();
    ConsoleCapture console;
    renderer.draw("Billboards", {object.get()}, &m_target->fbo, m_view);
    renderer.draw("Billboards Blend", {object.get()}, &m_target->fbo, m_view);
    renderer.draw("Billboards", {object.get()}, &m_target->fbo, m_view); // reported once
    EXPECT_EQ(console.err(), "SplatRenderer: the programs of draw mode Billboards are not loaded\n"
                             "SplatRenderer: the programs of draw mode Billboards Blend are not loaded\n");
    EXPECT_EQ(count_covered(m_target->pixels(0)), 0);
    renderer.draw("Billboards One Color", {object.get()}, &m_target->fbo, m_view);
    EXPECT_GT(count_covered(m_target->pixels(0)), 0);
    // The manager itself skips a null program.
    EXPECT_EQ(object->lod_manager->render("pnls", m_view, *object, nullptr, false), 0u);
}

TEST_F(SplatRendererTest, AFailedBufferMapIsRetriedAtTheNextFrame)
{
    auto cloud = plane_cloud(60, 0.f, 2);
    std::unique_ptr<SplatRenderObject> object;
    {
        Noxa::Test::GlCallSpy spy;
        spy.set_map_buffer_fails(true);
        ConsoleCapture console;
        object = make_object(cloud);
        EXPECT_NE(console.err().find("tried again at the next frame"), std::string::npos);
    }
    SplatLODManager& manager = *object->lod_manager;
    EXPECT_TRUE(manager.upload_pending());
    EXPECT_FALSE(manager.vertex_arrays());
    EXPECT_EQ(manager.render("pnls", m_view, *object, m_renderer.billboard_one_color, false), 0u);
    std::vector<SplatRenderObject*> objects{object.get()};
    const std::vector<uint8_t> first = draw("Billboards One Color", objects, m_view); // uploads again
    EXPECT_FALSE(manager.upload_pending());
    EXPECT_GT(count_covered(first), int(0.3 * kSize * kSize));

    // A status update that cannot map the buffer returns false and uploads the new bits next frame.
    cloud->set_status_bit_all(SplatDataBase::kStatusRemoved, true);
    {
        Noxa::Test::GlCallSpy spy;
        spy.set_map_buffer_fails(true);
        ConsoleCapture console;
        EXPECT_FALSE(manager.update_status_bits(*cloud, false));
    }
    EXPECT_TRUE(manager.upload_pending());
    EXPECT_EQ(count_covered(draw("Billboards One Color", objects, m_view)), 0);
    EXPECT_FALSE(manager.upload_pending());
}

TEST_F(SplatRendererTest, VertexArraysLayouts)
{
    SplatVertexArrays arrays;
    ConsoleCapture console;
    arrays.bind("pnx");
    EXPECT_EQ(console.err(), "Unsupported draw_mode.\n");
    // A layout the records do not fill binds an empty vertex array.
    ASSERT_TRUE(arrays.upload_point({GLPointData(), GLPointData()}));
    EXPECT_EQ(arrays.vertex_count(), 2u);
    EXPECT_EQ(arrays.gpu_bytes(), 16u);
    EXPECT_TRUE(arrays.layout_created(SplatVertexArrays::PS));
    EXPECT_FALSE(arrays.layout_created(SplatVertexArrays::PNCSL));
    arrays.bind("pncsl");
    EXPECT_TRUE(arrays.layout_created(SplatVertexArrays::PNCSL));
    arrays.release("pncsl");
    GLint bound = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    // An empty upload leaves no buffer.
    EXPECT_TRUE(arrays.upload_splat({}));
    EXPECT_FALSE(arrays.has_data());
    ASSERT_TRUE(arrays.upload_splat(std::vector<GLSplatData>(3)));
    EXPECT_EQ(arrays.gpu_bytes(), 48u);
    for (int layout = 0; layout < SplatVertexArrays::kLayoutCount; ++layout)
        EXPECT_TRUE(arrays.layout_created(layout)) << SplatVertexArrays::layout_name(layout);
}

} // namespace
