// The scan list with a real GL context: ticking Show loads a scan written by the libraries, caches
// its reduced cloud, colours the tree item and the scan, and the viewer's renderer draws it; the
// second load reads the cache. Correspondence lines are uploaded for the registered scans.
#include <GL/glew.h>

#include "ScanListSupport.h"
#include "app/Data/ScanPtrVec.h"
#include "base/Color/ColorScheme.h"
#include "base/SplatCloud/SplatData.h"
#include "gl/OpenGL/MeshRenderObject.h"
#include "gl/OpenGL/SplatLODManager.h"
#include "gl/OpenGL/SplatRenderer.h"
#include "gl/OpenGL/SplatVertexArrays.h"
#include "gl/support/GlTarget.h"
#include "gl/support/GlTestSupport.h"
#include "support/LogCapture.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::count_covered;
using Noxa::Test::GlTarget;
using Noxa::Test::LogCapture;
using Noxa::Test::make_scan;

namespace {

const int kLimitMs = 120000; // a full load under a busy machine

// Pixels of the scan's colour: shaded, so compared by channel ratios (the pastel of scan 0 is a
// light cyan: red below green, green and blue alike).
int cyan_pixels(const std::vector<uint8_t>& pixels)
{
    int n = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        n += pixels[i + 3] > 0 && g > 20 && r < g && std::abs(g - b) <= 3;
    }
    return n;
}

} // namespace

TEST(ScanListGl, ShowingAScanLoadsCachesColoursAndDrawsIt)
{
    Noxa::Test::GlTestContext gl;
    ASSERT_TRUE(gl.valid());
    Noxa::Test::InstalledShaders shaders;

    QTemporaryDir dir;
    ScanProjectData data;
    Noxa::Test::make_project(data, QDir(dir.path()).filePath("site.tgx.data"), 1);
    Noxa::Test::write_range_scan(data, 0, 400, 800, 11);
    CloudLoadRequest request;
    ASSERT_TRUE(make_cloud_load_request(data, 0, 0.05f, request));

    Noxa::Test::ScanTree tree;
    ScanPtrVec list(&data);
    list.setTreeWidget(&tree);
    ASSERT_TRUE(list.addScan(make_scan(0, "ScanPos001"), {}));
    QSignalSpy updated(&list, &ScanPtrVec::signalViewerUpdateRequired);
    QSignalSpy setView(&list, &ScanPtrVec::signalSetViewRequired);
    QSignalSpy failed(&list, &ScanPtrVec::signalCloudLoadFailed);

    LogCapture log;
    tree.findScanItem(0)->setCheckState(1, Qt::Checked);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count() + failed.count(), 1, kLimitMs);
    ASSERT_EQ(failed.count(), 0) << failed.at(0).at(1).toString().toStdString();
    EXPECT_EQ(setView.count(), 1);
    EXPECT_NE(log.infos().find("New reduced cloud ("), std::string::npos);

    // Cached beside the point file, with its partition.
    EXPECT_TRUE(QFileInfo::exists(request.thumb_file));
    const QString partition =
        QString::fromStdString(SplatData::space_partition_path(request.thumb_file.toStdString()));
    EXPECT_TRUE(QFileInfo::exists(partition));
    const QDateTime cached = QFileInfo(request.thumb_file).lastModified();

    // Loaded: the cloud is on the GPU, the item and the scan carry their colours.
    const ScanPtr& scan = list[0];
    ASSERT_TRUE(scan->isCloudLoaded());
    const std::shared_ptr<SplatData> cloud = scan->splatData();
    EXPECT_EQ(scan->lod_manager->point_count(), cloud->num_points());
    ASSERT_TRUE(scan->lod_manager->vertex_arrays());
    EXPECT_TRUE(scan->lod_manager->vertex_arrays()->has_data());
    EXPECT_EQ(scan->lod_manager->level_count(), 5u);
    EXPECT_EQ(tree.findScanItem(0)->background(0).color(), QColor(151, 209, 81));
    const Vec3f rgb = scan_render_color(scan_color_hsl(0));
    EXPECT_EQ(scan->color, Vec4f(rgb[0], rgb[1], rgb[2], 1.f));
    ASSERT_TRUE(scan->hasIcon());
    ASSERT_TRUE(scan->iconRenderObject()->shared_texture);
    EXPECT_NE(scan->iconRenderObject()->shared_texture->id, 0u);
    EXPECT_EQ(scan->iconRenderObject()->triangle_count(), 2u); // its first draw uploads it

    // Drawn as the viewer draws it, from a corner of the room.
    const int w = 192, h = 144;
    SplatRenderer renderer;
    renderer.Initialize();
    renderer.resize(w, h);
    renderer.set_radius_base_factor(0.06f);
    GlTarget target(w, h, {TextureLayers::LAYER_ID, TextureLayers::LAYER_ID});
    const ViewState view = Noxa::Test::room_corner_view(w, h);
    std::vector<SplatRenderObject*> objects{scan.get()};
    target.clear();
    renderer.clear_fbo();
    renderer.draw("Billboards One Color", objects, &target.fbo, view);
    const std::vector<uint8_t> one = target.pixels(0);
    Noxa::Test::save_screenshot("scan_list_shown_scan_one_color", one, w, h);
    const int covered = count_covered(one);
    EXPECT_GT(covered, w * h * 85 / 100);
    EXPECT_GT(cyan_pixels(one), covered * 95 / 100);
    target.clear();
    renderer.clear_fbo();
    renderer.draw("Billboards Blend", objects, &target.fbo, view);
    const std::vector<uint8_t> blend = target.pixels(0);
    Noxa::Test::save_screenshot("scan_list_shown_scan", blend, w, h);
    EXPECT_GT(count_covered(blend), w * h * 85 / 100);

    // Unloaded by the user and shown again: the cache is read, the full chain does not run.
    list.slotUnloadSelected({0});
    EXPECT_FALSE(scan->isCloudLoaded());
    EXPECT_EQ(tree.findScanItem(0)->background(0).color(), QColor(45, 45, 45));
    log.reset();
    tree.findScanItem(0)->setCheckState(1, Qt::Checked);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count() + failed.count(), 2, kLimitMs);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(log.infos().find("New reduced cloud"), std::string::npos) << log.infos();
    EXPECT_EQ(QFileInfo(request.thumb_file).lastModified(), cached);
    ASSERT_TRUE(scan->isCloudLoaded());
    EXPECT_EQ(scan->splatData()->num_points(), cloud->num_points());
    EXPECT_EQ(setView.count(), 1); // the same box
    EXPECT_EQ(tree.findScanItem(0)->background(0).color(), QColor(151, 209, 81));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ScanListGl, CorrespondenceLinesColourPairsByDistance)
{
    Noxa::Test::GlTestContext gl;
    ASSERT_TRUE(gl.valid());
    ScanProjectData data;
    ScanPtrVec list(&data);
    for (int id = 0; id < 3; ++id)
        ASSERT_TRUE(list.addScan(make_scan(id), {}));
    const float values[3] = {0.05f, 0.5f, 0.4f}; // the scale runs over [0, 1]
    list.setRegistrationParameters(values);
    list[0]->color = Vec4f(1, 0, 0, 1);
    list[1]->color = Vec4f(0, 1, 0, 1);

    using C = PointCloudReg::Correspondence;
    list[0]->correspondences = std::make_shared<std::vector<C>>(
        std::vector<C>{{7, 1, Vec3d(0, 0, 0), Vec3d(0, 0, 0)},   // distance 0: the start of the scale
                       {8, 1, Vec3d(0, 0, 0), Vec3d(0, 3, 0)},   // beyond 2 d: its end
                       {9, 5, Vec3d(1, 1, 1), Vec3d(1, 1, 2)}}); // partner outside the list: not drawn
    list[1]->correspondences =
        std::make_shared<std::vector<C>>(std::vector<C>{{1, 0, Vec3d(0, 3, 0), Vec3d(0, 0, 0)}});
    list[2]->correspondenceLines.lines->add_vertices({LineVertex(), LineVertex()}); // stale lines

    list.updateCorrespondenceVisualization();

    const auto& lines = list[0]->correspondenceLines.lines->vertices();
    const auto& points = list[0]->correspondenceLines.points->vertices();
    ASSERT_EQ(lines.size(), 4u);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(lines[0].color, Vec4f(0, 0, 1, 1)); // Jet starts blue
    EXPECT_EQ(lines[2].color, Vec4f(1, 0, 0, 1)); // and ends red
    EXPECT_EQ(lines[0].size, 8.f);
    EXPECT_EQ(lines[1].size, 1.f);
    EXPECT_EQ(lines[3].position, Vec3f(0, 3, 0));
    EXPECT_EQ(points[0].color, Vec4f(1, 0, 0, 1)); // the scan's own colour
    EXPECT_EQ(points[1].color, Vec4f(0, 1, 0, 1)); // the partner's
    EXPECT_EQ(points[1].size, 8.f);
    EXPECT_EQ(list[0]->correspondenceLines.lines->uploaded_count(), 0u); // until its first draw
    // The partner draws its own line from its point, its records relative to that point, which
    // the objects' transforms carry.
    const CorrespondenceLines& back = list[1]->correspondenceLines;
    ASSERT_EQ(back.lines->vertices().size(), 2u);
    EXPECT_EQ(back.lines->vertices()[0].position, Vec3f(0, 0, 0));
    EXPECT_EQ(back.lines->vertices()[1].position, Vec3f(0, -3, 0));
    for (const RenderObject* object : {static_cast<const RenderObject*>(back.lines.get()),
                                       static_cast<const RenderObject*>(back.points.get())}) {
        EXPECT_EQ(object->transform[12], 0.0);
        EXPECT_EQ(object->transform[13], 3.0);
        EXPECT_EQ(object->transform[14], 0.0);
    }
    EXPECT_TRUE(list[2]->correspondenceLines.lines->vertices().empty());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The scanner icons of all scans draw one picture, uploaded once rather than once per scan (512 x
// 512 with mipmaps is 1.4 MB of texture), and freed with the last icon that shows it.
TEST(ScanListGl, ScanIconsShareOnePicture)
{
    Noxa::Test::GlTestContext gl;
    ASSERT_TRUE(gl.valid());
    std::vector<ScanPtr> scans;
    for (int id = 0; id < 3; ++id) {
        scans.push_back(make_scan(id));
        scans.back()->createGLObjects();
        ASSERT_TRUE(scans.back()->hasIcon());
    }
    std::weak_ptr<const Texture2D> picture = scans[0]->iconRenderObject()->shared_texture;
    ASSERT_FALSE(picture.expired());
    EXPECT_NE(picture.lock()->id, 0u);
    for (const ScanPtr& scan : scans) {
        EXPECT_EQ(scan->iconRenderObject()->shared_texture, picture.lock()) << scan->id;
        EXPECT_EQ(scan->iconRenderObject()->texture_id(), 0u) << scan->id;
    }
    scans.clear();
    EXPECT_TRUE(picture.expired());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
