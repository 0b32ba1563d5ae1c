// The main window's core: its viewer in the OpenGL host with the camera stack, the settings it
// reads when built and writes when closed, the state `clear` leaves, the progress overlay over the
// viewer, and a grab of the shown window.

#include "app/Widgets/MainWindow.h"

#include "app/ScreenshotDir.h"
#include "app/Startup/AppIdentity.h"
#include "app/Startup/ApplicationStyle.h"
#include "app/Startup/StartWindow.h"
#include "app/Startup/Startup.h"
#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/IdButton.h"
#include "app/Widgets/LogWidget.h"
#include "app/Widgets/MainWindowSettings.h"
#include "app/Widgets/ProgressBarOverlayWidget.h"
#include "app/WindowTestHome.h"
#include "app/WindowTestSuite.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/GLCamera.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/OpenGL/SplatRenderer.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "resources/Resources.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenuBar>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Noxa;

namespace {

class MainWindowCore : public Noxa::Test::WindowTestSuite
{
protected:
    void SetUp() override { QSettings().clear(); }

    // An existing project file in the temporary home.
    static QString makeProjectFile(const QString& name)
    {
        const QString path = s_home->filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }
};

TEST_F(MainWindowCore, FreshWindowHasItsViewerCameraStackAndDefaults)
{
    MainWindow window;
    Ui_MainWindow& form = window.form();
    EXPECT_EQ(window.windowTitle(), windowTitleText());
    // Never shown, the host has no context to ask.
    EXPECT_EQ(openGLVersion(*form.mp_gl_viewer_widget), qMakePair(0, 0));

    // Without settings: maximized, no recent files, no import folder.
    EXPECT_TRUE(window.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_TRUE(window.recentFiles().files().isEmpty());
    EXPECT_TRUE(window.recentFiles().importDirectory().isEmpty());

    // The viewer is the host's current one and sees the window's records.
    ASSERT_NE(window.viewer(), nullptr);
    EXPECT_EQ(form.mp_gl_viewer_widget->currentViewer(), window.viewer());
    EXPECT_EQ(window.viewer()->parent(), form.mp_gl_viewer_widget);

    // Orbit navigation on the identity rig, picking through the window's pick buffers.
    const auto& observer = window.sceneObserver();
    ASSERT_TRUE(observer);
    EXPECT_EQ(observer->cameraModifier().get(),
              static_cast<CameraModifierBase*>(window.cameraPositionTarget().get()));
    EXPECT_NE(observer->rigModifier(), nullptr);
    EXPECT_FLOAT_EQ(observer->camera->getFovy(), 95.f);
    EXPECT_TRUE(window.colorPicking().splats && window.colorPicking().icons);
    const RendererSet& renderers = window.rendererSet();
    ASSERT_TRUE(renderers.splat);
    EXPECT_TRUE(renderers.splat->BackfaceCulling);
    EXPECT_TRUE(renderers.splat->SplatClipping);
    EXPECT_EQ(renderers.splat->clip_planes(), &window.viewerOverlays().clipPlanes);
    EXPECT_TRUE(window.rendererSet().mesh && window.rendererSet().line && window.rendererSet().vertex &&
                window.rendererSet().plane && window.rendererSet().screenSpace && window.rendererSet().text);
    EXPECT_DOUBLE_EQ(window.viewerOverlays().interaction.base_plane_size, 20.0);

    // The overlay and the log viewer wait hidden; the log viewer writes this run's file.
    ASSERT_NE(window.progressOverlay(), nullptr);
    EXPECT_EQ(window.progressOverlay()->parentWidget(), &window);
    EXPECT_TRUE(window.progressOverlay()->isHidden());
    ASSERT_NE(window.logWidget(), nullptr);
    EXPECT_TRUE(window.logWidget()->isHidden());
    EXPECT_TRUE(QFile::exists(window.logWidget()->runLogFile()));
    EXPECT_NE(window.status(), nullptr);
}

TEST_F(MainWindowCore, SettingsWrittenAtCloseAreReadByTheNextWindow)
{
    const QString older = makeProjectFile("older.tgx");
    const QString newer = makeProjectFile("newer.tgx");
    const QString gone = s_home->filePath("gone.tgx");
    struct Case
    {
        bool maximized;
    };
    for (const Case& c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.maximized);
        {
            MainWindow window;
            window.recentFiles().setFiles({older});
            window.recentFiles().addFile(gone); // deleted before the next start
            window.recentFiles().addFile(newer);
            window.recentFiles().setImportDirectory(s_home->path());
            window.setWindowState(c.maximized ? Qt::WindowMaximized : Qt::WindowNoState);
            window.close();
        }
        const MainWindowSettings stored = read_main_window_settings(QSettings());
        EXPECT_EQ(stored.recentProjectFiles, (QStringList{newer, gone, older}));
        EXPECT_EQ(stored.importDirectory, s_home->path());
        EXPECT_EQ(stored.windowMaximized, c.maximized);

        MainWindow next;
        EXPECT_EQ(next.recentFiles().files(), (QStringList{newer, older}));
        EXPECT_EQ(next.recentFiles().importDirectory(), s_home->path());
        EXPECT_EQ(next.windowState().testFlag(Qt::WindowMaximized), c.maximized);
    }
}

TEST_F(MainWindowCore, ClearReturnsTheRegistrationControlsToTheirDefaults)
{
    MainWindow window;
    Ui_MainWindow& form = window.form();
    form.mp_actionViewToggleShowSelection->setData(
        QStringLiteral("Show Selected;Show only;Show All;Show every"));
    form.mp_actionViewToggleMoveSelection->setData(
        QStringLiteral("Move Selected;Move only;Move All;Move every"));
    form.mp_actionViewToggleShowSelection->setText(QStringLiteral("Show All"));
    form.mp_actionViewToggleMoveSelection->setToolTip(QStringLiteral("Move every"));
    form.mp_actionRegisterExpertMode->setChecked(true);
    form.mp_cb_probing_density->setCurrentIndex(2);
    form.mp_cb_proximity->setCurrentIndex(1);
    form.mp_cb_registration_sampling->setCurrentIndex(0);
    form.mp_actionRegistrationStatistics->setEnabled(true);
    form.mp_b_registration_statistics->setEnabled(true);

    window.clear();

    EXPECT_FALSE(form.mp_actionRegisterExpertMode->isChecked());
    EXPECT_EQ(form.mp_cb_probing_density->currentIndex(), 0);
    EXPECT_EQ(form.mp_cb_proximity->currentIndex(), 0);
    EXPECT_EQ(form.mp_cb_registration_sampling->currentIndex(), 1);
    EXPECT_EQ(form.mp_actionViewToggleShowSelection->text(), QStringLiteral("Show Selected"));
    EXPECT_EQ(form.mp_actionViewToggleShowSelection->toolTip(), QStringLiteral("Show only"));
    EXPECT_EQ(form.mp_actionViewToggleMoveSelection->text(), QStringLiteral("Move Selected"));
    EXPECT_EQ(form.mp_actionViewToggleMoveSelection->toolTip(), QStringLiteral("Move only"));
    EXPECT_FALSE(form.mp_actionRegistrationStatistics->isEnabled());
    EXPECT_FALSE(form.mp_b_registration_statistics->isEnabled());
}

TEST_F(MainWindowCore, ShownWindowDrawsTheViewerAndQuitClosesIt)
{
    MainWindow window;
    window.setWindowState(Qt::WindowNoState);
    window.resize(1000, 640);
    window.show();
    window.slotApplicationReady();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Noxa::Test::save_screenshot(window.grab().toImage(), QStringLiteral("main_window_core_ready"));
    // The ready step shows the start screen over the viewer's middle.
    window.startScreen()->slotHide();
    // The viewer has drawn once its frame shows its dark, even background instead of the palette.
    QGLViewerWidget* host = window.form().mp_gl_viewer_widget;
    const auto viewer_pixel_at = [&](const QImage& image, const QPoint& at) {
        return image.pixelColor(host->mapTo(&window, at) * image.devicePixelRatio());
    };
    const auto viewer_drawn = [&](const QImage& image) {
        const QColor centre = viewer_pixel_at(image, host->rect().center());
        return centre.red() < 40 && centre == viewer_pixel_at(image, host->rect().center() / 2);
    };
    ASSERT_TRUE(QTest::qWaitFor([&]() { return viewer_drawn(window.grab().toImage()); }, 30000));
    // Start-up's version check reads the host's context: 4.5 core here.
    EXPECT_EQ(openGLVersion(*window.form().mp_gl_viewer_widget), qMakePair(4, 5));

    const QImage shot = window.grab().toImage();
    Noxa::Test::save_screenshot(shot, QStringLiteral("main_window_core"));
    // The viewer's frame shows the viewer's dark grey background, the window around it the palette.
    const QColor viewer_pixel = viewer_pixel_at(shot, host->rect().center());
    EXPECT_LT(viewer_pixel.red(), 40);
    EXPECT_EQ(viewer_pixel.red(), viewer_pixel.green());
    EXPECT_EQ(viewer_pixel.green(), viewer_pixel.blue());
    EXPECT_EQ(shot.pixelColor(QPoint(2, shot.height() / 2)), QColor(45, 45, 45));

    // A shown overlay follows the viewer's size changes, covering the window below its menu bar; a
    // hidden one stays as it was.
    ProgressBarOverlayWidget* overlay = window.progressOverlay();
    overlay->showOverlay(-1);
    window.resize(900, 560);
    const auto covered = [&]() {
        return QRect(QPoint(0, window.menuBar()->geometry().bottom() + 1), window.rect().bottomRight());
    };
    ASSERT_TRUE(QTest::qWaitFor([&]() { return overlay->geometry() == covered(); }, 30000))
        << overlay->geometry().top() << " " << overlay->geometry().height();
    overlay->hideOverlay();

    // Help > Show Log opens the log viewer over the viewer's frame.
    window.form().mp_actionHelpShowLog->trigger();
    EXPECT_TRUE(window.logWidget()->isVisible());

    window.form().mp_actionFileQuit->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(QSettings().contains(QLatin1String(kWindowMaximizedKey)));
}

// On a 1366 x 768 screen the window opens within the screen, stays there when the registration
// settings widen the tool box, and scrolls each tool-box button into view in turn.
TEST_F(MainWindowCore, OpensWithinASmallScreenWithEveryToolButtonReachable)
{
    MainWindow window;
    window.setWindowState(Qt::WindowNoState);
    const QSize screen(1366, 768);
    sizeStartWindow(window, screen);
    window.show();
    window.slotApplicationReady();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.startScreen()->slotHide();
    QCoreApplication::processEvents();
    EXPECT_LE(window.minimumSizeHint().width(), screen.width());
    EXPECT_LE(window.width(), screen.width());
    EXPECT_LE(window.height(), screen.height());
    Noxa::Test::save_screenshot(window.grab().toImage(), QStringLiteral("main_window_small_screen"));

    Ui_MainWindow& form = window.form();
    form.mp_actionRegisterExpertMode->trigger(); // spin boxes beside the combo boxes
    QCoreApplication::processEvents();
    EXPECT_LE(window.width(), screen.width());
    form.mp_actionRegisterExpertMode->trigger();
    QCoreApplication::processEvents();

    QScrollArea* strip = form.mp_scroll_toolbox;
    const QList<QIdPushButtonImage*> buttons = form.mp_widget_toolbox->findChildren<QIdPushButtonImage*>();
    ASSERT_EQ(buttons.size(), 10);
    for (QIdPushButtonImage* button : buttons) {
        strip->ensureWidgetVisible(button, 0, 0);
        QCoreApplication::processEvents();
        const QRect in_viewport(button->mapTo(strip->viewport(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(strip->viewport()->rect().contains(in_viewport)) << button->objectName().toStdString();
        const QRect in_window(button->mapTo(&window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(window.rect().contains(in_window)) << button->objectName().toStdString();
    }
    // The last one brought into view is the ReCap export, the rightmost button.
    EXPECT_EQ(buttons.back(), form.mp_b_export_rcp);
    Noxa::Test::save_screenshot(window.grab().toImage(), QStringLiteral("main_window_small_screen_scrolled"));
}

} // namespace
