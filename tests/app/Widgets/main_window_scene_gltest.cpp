// The scene commands of a shown main window: loaded scans frame the camera over their box, and the
// View menu's scan positions and attraction lines show in the drawn frame; the thumbnail rebuild
// reloads the shown scans from their files.

#include "app/Widgets/MainWindow.h"

#include "app/Data/AppData.h"
#include "app/Data/ScanListSupport.h"
#include "app/ScreenshotDir.h"
#include "app/ShownWindow.h"
#include "app/Startup/ApplicationStyle.h"
#include "app/Startup/Startup.h"
#include "app/Widgets/MainWindowTestHome.h"
#include "app/WindowTestSuite.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/GLCamera.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/OpenGL/ColorPicking.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "resources/Resources.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"
#include "support/SyntheticSite.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QSettings>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

using Noxa::Test::differing_pixels;

class MainWindowSceneGl : public Noxa::Test::WindowTestSuite
{
protected:
    void SetUp() override { ASSERT_TRUE(Noxa::Test::open_shown_window(window)); }
    void TearDown() override
    {
        AppData::instance().clear();
        window.reset();
    }

    QGLViewerWidget* host() const { return window->form().mp_gl_viewer_widget; }

    QImage grab()
    {
        StreamCapture quiet(std::cout);
        return host()->grabFramebuffer();
    }

    // A 2 x 2 m plane scan at `x` on the x axis (plus `offset`), loaded as the loader would hand it
    // over, shown without starting a load from files.
    void addPlaneScan(int id, double x, const Vec3d& offset = Vec3d(0, 0, 0))
    {
        ScanPtrVec& scans = AppData::instance().scans;
        double pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        pose[12] = x + offset[0];
        pose[13] = offset[1];
        pose[14] = offset[2];
        ASSERT_TRUE(scans.addScan(std::make_shared<Scan>(id, QString("Scan %1").arg(id), pose), {}));
        host()->makeCurrent();
        scans[size_t(id)]->setPointCloud(Noxa::Test::make_partitioned_plane(60, 0.f, 2));
        const QSignalBlocker quiet(window->form().mp_tw_scan_positions);
        scans.setShown(id, true);
        scans.slotCloudThumbLoaded(id);
    }

    // The first window of the process gets its start field of view before its viewer knows its
    // aspect (a vertical 50 rather than 95 degrees at this size), later windows do not: tests that
    // compare the pictures of two windows set it once the viewer has its size.
    void setFieldOfView(float fovy = 60.f) { window->sceneObserver()->camera->setFovy(fovy); }

    // Scan 0 matched twelve points of scan 1 (a plane scan at 2.5) in the last registration: lines
    // from x = 0.9 on scan 0 to partners at x = 1.6, 0.3 above, all moved by `offset`.
    void setAttractionPairs(const Vec3d& offset = Vec3d(0, 0, 0))
    {
        auto pairs = std::make_shared<std::vector<PointCloudReg::Correspondence>>();
        for (int i = 0; i < 12; ++i) {
            PointCloudReg::Correspondence c;
            c.partner_scan = 1;
            c.point = offset + Vec3d(0.9, -0.9 + 0.15 * i, 0.0);
            c.partner = offset + Vec3d(1.6, -0.9 + 0.15 * i, 0.3);
            pairs->push_back(c);
        }
        AppData::instance().scans[0]->correspondences = pairs;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowSceneGl, LoadedScansFrameTheViewAndShowPositionsAndAttractionLines)
{
    Ui_MainWindow& form = window->form();
    StreamCapture out(std::cout);
    addPlaneScan(0, 0.0);
    // The first loaded scan asks for the scene view: the camera looks at its box from 40 degrees.
    EXPECT_NE(out.text().find("slotSetSceneView: "), std::string::npos);
    Vec3d position, target, up;
    window->cameraPositionTarget()->getPositionTargetUp(position, target, up);
    EXPECT_NEAR(target[0], 0.0, 0.05);
    EXPECT_NEAR(target[1], 0.0, 0.05);
    EXPECT_LT(position[1], target[1]);
    EXPECT_GT(position[2], target[2]);
    // The fit sizes the planes of the overlays (cleanup plane tool, levelling) and the base plane:
    // three half diagonals of the 2 x 2 m scan.
    EXPECT_NEAR(window->viewerOverlays().interaction.base_plane_size, 3.0 * std::sqrt(2.0), 0.05);
    EXPECT_DOUBLE_EQ(AppData::instance().basePlane.size,
                     window->viewerOverlays().interaction.base_plane_size);
    addPlaneScan(1, 2.5);
    // Seen from further away, so that both planes fit.
    window->fitViewToBox(Vec3f(-1.f, -1.f, 0.f), Vec3f(3.5f, 1.f, 0.f), 40.0);

    setAttractionPairs();

    form.mp_actionViewShowScanPositions->setChecked(false);
    form.mp_actionViewShowAttractionLines->setChecked(false);
    window->slotViewChanged();
    window->slotUpdateCorrespondenceVisualization(false);
    window->viewer()->slotRedrawAll();
    const QImage plain = grab();
    Noxa::Test::save_screenshot(plain, "main_window_scene_plain");

    form.mp_actionViewShowAttractionLines->setChecked(true);
    window->slotViewChanged();
    const QImage lines = grab();
    Noxa::Test::save_screenshot(lines, "main_window_scene_attraction_lines");
    EXPECT_GT(differing_pixels(plain, lines), 200) << "the lines between the planes";

    form.mp_actionViewShowScanPositions->setChecked(true);
    window->slotViewChanged();
    window->viewer()->slotRedrawAll();
    const QImage icons = grab();
    Noxa::Test::save_screenshot(icons, "main_window_scene_scan_positions");
    EXPECT_GT(differing_pixels(lines, icons), 100) << "the scanner icons at the scan origins";

    // A moved scan drops the lines again.
    window->slotUpdateCorrespondenceVisualization(true);
    window->viewer()->slotRedrawAll();
    const QImage dropped = grab();
    EXPECT_GT(differing_pixels(icons, dropped), 200);
}

// A georeferenced scan (its pose at national-grid coordinates, its points in the scanner's frame)
// is shown and framed as the same scan at the origin: the same picture, and a pick in the middle
// of the view finds the same point to the millimetre.
TEST_F(MainWindowSceneGl, AGeoreferencedScanShowsFramedAndPicksAsNearTheOrigin)
{
    const Vec3d offsets[2] = {Vec3d(0, 0, 0), Vec3d(512345.0, 5412345.0, 312.0)};
    QImage images[2];
    Vec3d picked[2];
    for (int k = 0; k < 2; ++k) {
        if (k > 0) {
            // A new window and scene, as for a project opened anew.
            TearDown();
            SetUp();
        }
        setFieldOfView();
        addPlaneScan(0, 0.0, offsets[k]);
        {
            const QSignalBlocker quiet(window->form().mp_tw_scan_positions);
            AppData::instance().scans.setMoveable(0, true);
        }
        window->slotUpdateRegistrationBasePlane();
        window->slotSetSceneView();
        Vec3d position, target, up;
        window->cameraPositionTarget()->getPositionTargetUp(position, target, up);
        EXPECT_LT((target - offsets[k]).norm(), 0.05) << "the view is framed on the scan";
        window->viewer()->slotRedrawAll();
        images[k] = grab();
        Noxa::Test::save_screenshot(images[k], k == 0 ? "main_window_scene_scan_near_origin"
                                                      : "main_window_scene_scan_georeferenced");
        window->viewer()->slotUpdatePickBuffer();
        SplatCloudColorPicking& picking = *window->colorPicking().splats;
        picking.pick(0.5f, 0.5f);
        ASSERT_TRUE(picking.picked_position_d(picked[k]));
        picked[k] -= offsets[k];
    }
    // The plane covers a good part of the view in both.
    const QRgb background = images[0].pixel(2, 2);
    int covered = 0;
    for (int y = 0; y < images[0].height(); y += 4)
        for (int x = 0; x < images[0].width(); x += 4)
            covered += images[0].pixel(x, y) != background;
    EXPECT_GT(covered, images[0].width() * images[0].height() / 16 / 10);
    EXPECT_LT(differing_pixels(images[0], images[1]), images[0].width() * images[0].height() / 1000);
    EXPECT_LT((picked[1] - picked[0]).norm(), 1e-3);
}

// The attraction lines of georeferenced scans draw where those of the same scans at the origin
// draw, rather than from float ends rounded to half a metre.
TEST_F(MainWindowSceneGl, AttractionLinesOfGeoreferencedScansDrawAsNearTheOrigin)
{
    const Vec3d offsets[2] = {Vec3d(0, 0, 0), Vec3d(512345.0, 5412345.0, 312.0)};
    QImage plain[2], lines[2];
    for (int k = 0; k < 2; ++k) {
        if (k > 0) {
            TearDown();
            SetUp();
        }
        Ui_MainWindow& form = window->form();
        setFieldOfView();
        addPlaneScan(0, 0.0, offsets[k]);
        addPlaneScan(1, 2.5, offsets[k]);
        window->fitViewToBox(offsets[k] + Vec3d(-1, -1, 0), offsets[k] + Vec3d(3.5, 1, 0), 40.0);
        setAttractionPairs(offsets[k]);
        form.mp_actionViewShowScanPositions->setChecked(false);
        form.mp_actionViewShowAttractionLines->setChecked(false);
        window->slotViewChanged();
        window->slotUpdateCorrespondenceVisualization(false);
        window->viewer()->slotRedrawAll();
        plain[k] = grab();
        form.mp_actionViewShowAttractionLines->setChecked(true);
        window->slotViewChanged();
        lines[k] = grab();
        Noxa::Test::save_screenshot(lines[k], k == 0 ? "main_window_scene_attraction_lines_near_origin"
                                                     : "main_window_scene_attraction_lines_georeferenced");
    }
    const int drawn = differing_pixels(plain[0], lines[0]);
    EXPECT_GT(drawn, 200) << "the lines between the planes";
    EXPECT_LT(differing_pixels(plain[0], plain[1]), drawn / 20) << "the planes alone";
    EXPECT_LT(differing_pixels(lines[0], lines[1]), drawn / 20) << "the planes with their lines";
}

TEST_F(MainWindowSceneGl, ShownScansMarkTheBasePlaneAndTheSliceAroundIt)
{
    addPlaneScan(0, 0.0);
    addPlaneScan(1, 2.5);
    ScanPtrVec& scans = AppData::instance().scans;
    {
        const QSignalBlocker quiet(window->form().mp_tw_scan_positions);
        scans.setMoveable(1, true);
    }
    StreamCapture out(std::cout);
    window->slotUpdateRegistrationBasePlane();
    const RegistrationBasePlane& base = AppData::instance().basePlane;
    ASSERT_TRUE(base.defined);
    EXPECT_NEAR(base.plane.origin[0], 2.5, 1e-9);
    EXPECT_NE(out.text().find("Set clipplane: 2.5 0 0"), std::string::npos);

    // With the slice on, only what lies within 0.1 of the plane stays: both planes at z = 0 do,
    // and lifting scan 0 by a metre takes it out of the picture.
    ClipPlanes& clip = window->viewerOverlays().clipPlanes;
    clip.set_enabled(true);
    window->fitViewToBox(Vec3f(-1.f, -1.f, 0.f), Vec3f(3.5f, 1.f, 1.f), 40.0);
    window->viewer()->slotRedrawAll();
    const QImage both = grab();
    Noxa::Test::save_screenshot(both, "main_window_scene_slice_both");
    Eigen::Matrix4d lifted = scans[0]->pose();
    lifted(2, 3) = 1.0;
    scans[0]->setPose(lifted);
    window->viewer()->slotRedrawAll();
    const QImage one = grab();
    Noxa::Test::save_screenshot(one, "main_window_scene_slice_one");
    EXPECT_GT(differing_pixels(both, one), 2000);
    clip.set_enabled(false);
    window->viewer()->slotRedrawAll();
    const QImage unclipped = grab();
    EXPECT_GT(differing_pixels(one, unclipped), 2000) << "the lifted scan is back without the slice";
}

TEST_F(MainWindowSceneGl, RebuildingThumbnailsReloadsTheShownScansAtTheNewResolution)
{
    AppData& data = AppData::instance();
    ASSERT_TRUE(data.createProject(s_home->filePath("thumbs/site.tgx")));
    Noxa::Test::make_project(data.projectData, data.dataDirectory(), 2);
    ScanPtrVec& scans = data.scans;
    for (int id = 0; id < 2; ++id) {
        Noxa::Test::write_range_scan(data.projectData, id, 120, 240, unsigned(11 + id));
        ASSERT_TRUE(scans.addScan(Noxa::Test::make_scan(id), {}));
    }
    QSignalSpy loaded(&scans, &ScanPtrVec::signalViewerUpdateRequired);
    Noxa::Test::LogCapture log;
    scans.setShown(0, true);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 120000);
    const QString thumb = QString::fromStdString(data.projectData.thumbnail_name(0));
    ASSERT_TRUE(QFileInfo::exists(thumb));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data.projectData.thumbnail_name(1))));

    // A coarser resolution, then the rebuild: the shown scan reloads from its data and caches a
    // new reduced cloud; the hidden one stays as it was.
    window->form().mp_cb_registration_sampling->setCurrentIndex(0);
    const double sampling = window->form().mp_sb_registration_sampling->value();
    EXPECT_DOUBLE_EQ(sampling, 0.05);
    log.reset();
    window->slotScanUpdateThumbnails();
    EXPECT_FALSE(scans[0]->isCloudLoaded());
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 120000);
    EXPECT_NE(log.infos().find("New reduced cloud ("), std::string::npos) << log.infos();
    EXPECT_TRUE(QFileInfo::exists(thumb));
    EXPECT_TRUE(scans[0]->isCloudLoaded());
    EXPECT_TRUE(scans.isShown(0));
    EXPECT_FALSE(scans.isShown(1));
    EXPECT_FALSE(scans[1]->isCloudLoaded());
    EXPECT_FLOAT_EQ(window->viewer()->splatSize(), float(std::sqrt(2.0) * sampling / 1.4));
    EXPECT_FLOAT_EQ(window->viewer()->splatSizeOffset(), 0.f);
}

} // namespace
