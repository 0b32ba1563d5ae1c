// What a shown main window keeps between views and projects: scans a thousand kilometres apart in
// one project each show when the camera flies to them from the tree (the near and far planes follow
// what is in view, not the whole scene's box), and a second project created in the same run shows
// its scans after the first one was orbited and zoomed.

#include "app/Widgets/MainWindow.h"

#include "app/Data/AppData.h"
#include "app/Data/ScanListSupport.h"
#include "app/ModalDriver.h"
#include "app/Processing/JobRunner.h"
#include "app/ScreenshotDir.h"
#include "app/ShownWindow.h"
#include "app/TreeFlight.h"
#include "app/Widgets/CameraStack.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "app/Widgets/MainWindowTestHome.h"
#include "app/WindowTestSuite.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/GLCamera.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/OpenGL/ColorPicking.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "support/StreamCapture.h"
#include "support/SyntheticSite.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

class MainWindowFarScansGl : public Noxa::Test::WindowTestSuite
{
protected:
    void SetUp() override { ASSERT_TRUE(Noxa::Test::open_shown_window(window)); }
    void TearDown() override
    {
        if (window)
            window->jobRunner()->stopAndWait();
        AppData::instance().clear();
        window.reset();
    }

    static AppData& app() { return AppData::instance(); }
    QGLViewerWidget* host() const { return window->form().mp_gl_viewer_widget; }
    GroupTreeWidget* tree() const { return window->form().mp_tw_scan_positions; }

    QImage grab()
    {
        StreamCapture quiet(std::cout);
        return host()->grabFramebuffer();
    }

    // The background: the colour of the most pixels along the top and bottom rows.
    static QRgb background(const QImage& image)
    {
        std::map<QRgb, int> border;
        for (int x = 0; x < image.width(); ++x) {
            ++border[image.pixel(x, 0)];
            ++border[image.pixel(x, image.height() - 1)];
        }
        QRgb colour = 0;
        int most = -1;
        for (const auto& entry : border)
            if (entry.second > most) {
                most = entry.second;
                colour = entry.first;
            }
        return colour;
    }
    // The share of the viewer's pixels (every fourth row and column) that are not the background.
    static double drawnShare(const QImage& image)
    {
        const QRgb empty = background(image);
        int drawn = 0, all = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4) {
                ++all;
                drawn += image.pixel(x, y) != empty;
            }
        return double(drawn) / double(std::max(all, 1));
    }
    // Pixels drawn in one image and background in the other (whatever their colours).
    static int differentlyCovered(const QImage& a, const QImage& b)
    {
        const QRgb empty_a = background(a), empty_b = background(b);
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += (a.pixel(x, y) != empty_a) != (b.pixel(x, y) != empty_b);
        return n;
    }

    // A 2 x 2 m plane scan posed at `origin`, loaded as the loader hands a cloud over and shown.
    void addPlaneScan(int id, const Vec3d& origin)
    {
        ScanPtrVec& scans = app().scans;
        double pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, origin[0], origin[1], origin[2], 1};
        ASSERT_TRUE(scans.addScan(std::make_shared<Scan>(id, QString("Scan %1").arg(id), pose), {}));
        host()->makeCurrent();
        scans[size_t(id)]->setPointCloud(Noxa::Test::make_partitioned_plane(60, 0.f, 2));
        const QSignalBlocker quiet(tree());
        scans.setShown(id, true);
        scans.slotCloudThumbLoaded(id);
    }

    bool doubleClickInTree(int id) { return Noxa::Test::double_click_in_tree(*window, id); }
    int pickedInTheMiddle() { return Noxa::Test::picked_in_the_middle(*window); }

    std::unique_ptr<MainWindow> window;
};

// One scan at the origin and one on a national grid about 1,060 km away: the view of the whole
// scene shows both as specks; a double click on each in the tree flies there, and the scan fills
// the view and picks in its middle. With planes fitted to the whole scene's box, the near plane
// lay half a kilometre ahead of the camera and neither scan showed once flown to.
TEST_F(MainWindowFarScansGl, ScansAThousandKilometresApartShowWhenFlownToFromTheTree)
{
    const Vec3d origins[2] = {Vec3d(0.0, 0.0, 0.0), Vec3d(637000.0, 849000.0, 120.0)};
    {
        StreamCapture quiet(std::cout);
        addPlaneScan(0, origins[0]);
        addPlaneScan(1, origins[1]);
    }
    window->slotSetSceneView();
    window->viewer()->slotRedrawAll();
    const QImage whole = grab();
    Noxa::Test::save_screenshot(whole, "main_window_far_scans_whole_scene");

    QImage flown[2];
    for (int id : {0, 1, 0}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(doubleClickInTree(id)) << "the flight did not end";
        Vec3d position, target, up;
        window->cameraPositionTarget()->getPositionTargetUp(position, target, up);
        EXPECT_LT((target - origins[id]).norm(), 0.05)
            << "the camera looks at the scan's middle, not " << target << " (from " << position << ")";
        EXPECT_LT((position - target).norm(), 10.0) << "from close by";

        const QImage image = grab();
        flown[id] = image;
        Noxa::Test::save_screenshot(image, QString("main_window_far_scans_flown_to_%1").arg(id));
        EXPECT_GT(Noxa::Test::differing_pixels(whole, image), image.width() * image.height() / 10)
            << "the view changed";
        EXPECT_GT(drawnShare(image), 0.08) << "the scan fills a good part of the view";
        EXPECT_EQ(pickedInTheMiddle(), id);
        // The planes hold the scan, not the scene: near well in front of it, far not in kilometres.
        const GLCamera& camera = *window->sceneObserver()->camera;
        const double distance = (position - target).norm();
        EXPECT_LT(camera.nearPlane(), 0.5 * distance);
        EXPECT_GT(camera.farPlane(), distance);
        EXPECT_LT(camera.navigationScale(), 100.0) << "navigation moves in metres here";
    }
    // Both scans are the same plane (in their own colours): seen from the same angle they cover the
    // same pixels, to the millimetres of the grid's pose.
    EXPECT_LT(differentlyCovered(flown[0], flown[1]), flown[0].width() * flown[0].height() / 200);
    EXPECT_LT(drawnShare(whole), 0.01) << "from a thousand kilometres, two specks";
}

// ---------------------------------------------------------------------------------------------
// Projects one after the other, through the window's commands.

// A floor of 4 x 4 m and a wall at its far side, as text; `shift` moves every point.
void write_room_scan(const QString& path, const Vec3d& shift)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out.setRealNumberPrecision(3);
    for (int i = 0; i < 80; ++i)
        for (int j = 0; j < 80; ++j) {
            const double u = -2.0 + 0.05 * i, v = -2.0 + 0.05 * j;
            out << u + shift[0] << ' ' << v + shift[1] << ' ' << -1.5 + shift[2] << '\n';
            out << u + shift[0] << ' ' << 2.0 + shift[1] << ' ' << -1.5 + 0.5 * (v + 2.0) + shift[2] << '\n';
        }
}

class MainWindowProjectsGl : public MainWindowFarScansGl
{
protected:
    bool createProject(const QString& name)
    {
        const auto created = Noxa::Test::answer_file_dialog(dir.filePath(name));
        window->form().mp_actionFileCreate->trigger();
        return *created && app().isProjectOpen();
    }
    bool importText(const QStringList& names)
    {
        const auto answered = Noxa::Test::answer_files_dialog(dir.path(), names);
        {
            StreamCapture quiet(std::cout);
            window->form().mp_actionFileImportASCII->trigger();
            if (!QTest::qWaitFor([&] { return *answered; }, 30000))
                return false;
            if (!QTest::qWaitFor([&] { return !window->jobRunner()->isRunning(); }, 60000))
                return false;
        }
        window->jobRunner()->stopAndWait();
        return true;
    }
    // Ticks "Show" of every scan in the tree, as a user does, and waits for the clouds.
    bool showAll()
    {
        for (size_t id = 0; id < app().scans.size(); ++id)
            tree()->findScanItem(int(id))->setCheckState(ScanPtrVec::ShowColumn, Qt::Checked);
        return QTest::qWaitFor(
            [] {
                for (const ScanPtr& scan : app().scans)
                    if (!scan->isCloudLoaded())
                        return false;
                return true;
            },
            30000);
    }
    // The viewer once it has settled: two grabs in a row alike, however long a busy machine takes
    // to get there.
    QImage settled()
    {
        QImage last = grab();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            QTest::qWait(200); // the interval between two looks, not a wait for a state
            const QImage next = grab();
            if (next == last)
                break;
            last = next;
        }
        return last;
    }
    void sendMouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons, Qt::MouseButton button)
    {
        QMouseEvent event(type, QPointF(at), host()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(host(), &event);
    }
    // A right-button drag across the viewer (the orbit turns the view), then wheel turns (the zoom).
    void orbitAndZoom()
    {
        // the viewer takes no input while the camera flies
        EXPECT_TRUE(Noxa::Test::wait_for_camera_at_rest(*window));
        const QPoint centre(host()->width() / 2, host()->height() / 2);
        sendMouse(QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
        sendMouse(QEvent::MouseButtonPress, centre, Qt::RightButton, Qt::RightButton);
        for (int step = 1; step <= 10; ++step)
            sendMouse(QEvent::MouseMove, centre + QPoint(25 * step, 12 * step), Qt::RightButton,
                      Qt::NoButton);
        sendMouse(QEvent::MouseButtonRelease, centre + QPoint(250, 120), Qt::NoButton, Qt::RightButton);
        for (int notch = 0; notch < 6; ++notch) {
            QWheelEvent wheel(QPointF(centre), QPointF(host()->mapToGlobal(centre)), QPoint(0, 0),
                              QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(host(), &wheel);
        }
    }

    QTemporaryDir dir;
};

// Create, import, show, orbit and zoom; then a second project with two scans elsewhere: they show,
// as they do after a restart.
TEST_F(MainWindowProjectsGl, ASecondProjectOfTheRunShowsItsScans)
{
    write_room_scan(dir.filePath("first.xyz"), Vec3d(0, 0, 0));
    write_room_scan(dir.filePath("second_a.xyz"), Vec3d(40, 25, 3));
    write_room_scan(dir.filePath("second_b.xyz"), Vec3d(43, 25, 3));

    ASSERT_TRUE(createProject("first"));
    ASSERT_TRUE(importText({"first.xyz"}));
    ASSERT_EQ(app().scans.size(), 1u);
    ASSERT_TRUE(showAll());
    const QImage first = settled();
    Noxa::Test::save_screenshot(first, "main_window_projects_first");
    EXPECT_GT(drawnShare(first), 0.1);
    // a flight that was still settling can take the first drag; the view must change in the end
    QImage orbited;
    for (int attempt = 0; attempt < 3; ++attempt) {
        orbitAndZoom();
        orbited = settled();
        if (Noxa::Test::differing_pixels(first, orbited) > orbited.width() * orbited.height() / 20)
            break;
    }
    Noxa::Test::save_screenshot(orbited, "main_window_projects_first_orbited");
    EXPECT_GT(Noxa::Test::differing_pixels(first, orbited), orbited.width() * orbited.height() / 20)
        << "the orbit and the zoom changed the view";

    // From here on nothing starts a flight: a flight still running when the new scans are framed
    // would take the camera back to the first project's place.
    QSignalSpy flights(window->cameraPositionTarget().get(), &CameraModifierPositionTarget::signalFlyTo);
    ASSERT_TRUE(createProject("second"));
    EXPECT_EQ(app().scans.size(), 0u);
    // the view starts anew, with the navigation the menu names
    EXPECT_EQ(window->form().mp_actionViewRotateAroundTarget->isChecked(),
              window->cameraPositionTarget()->flyAroundTarget());
    EXPECT_DOUBLE_EQ(window->sceneObserver()->sceneSize(), 1.0);
    EXPECT_FLOAT_EQ(window->sceneObserver()->camera->getFovy(), CameraStack::kStartFovy);
    const QImage empty = settled();
    Noxa::Test::save_screenshot(empty, "main_window_projects_second_empty");
    EXPECT_LT(drawnShare(empty), 0.02) << "nothing of the first project stays in the view";
    ASSERT_TRUE(importText({"second_a.xyz", "second_b.xyz"}));
    ASSERT_EQ(app().scans.size(), 2u);
    ASSERT_TRUE(showAll());
    const QImage second = settled();
    Noxa::Test::save_screenshot(second, "main_window_projects_second_shown");
    EXPECT_GT(Noxa::Test::differing_pixels(empty, second), second.width() * second.height() / 10)
        << "the second project's scans show";
    EXPECT_GT(drawnShare(second), 0.1);
    Vec3d position, target, up;
    window->cameraPositionTarget()->getPositionTargetUp(position, target, up);
    EXPECT_LT((target - Vec3d(41.5, 25.0, 3.0 - 1.0)).norm(), 3.0) << "the view fits the new scans";
    EXPECT_EQ(flights.count(), 0);
}

} // namespace
