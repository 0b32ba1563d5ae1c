#include "app/Widgets/MainWindow.h"

#include "app/Control/InteractionBase.h"
#include "app/Control/State.h"
#include "app/Data/AppData.h"
#include "app/Processing/JobRunner.h"
#include "app/Startup/AppIdentity.h"
#include "app/Startup/LogFolder.h"
#include "app/Widgets/LogWidget.h"
#include "app/Widgets/MainWindowStateHost.h"
#include "app/Widgets/ProgressBarOverlayWidget.h"
#include "app/Widgets/RegistrationParameterBindings.h"
#include "app/Widgets/StatusBar.h"
#include "gl/Camera/CameraModifierExtern.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "platform/log/Log.h"

#include <QAction>
#include <QOpenGLContext>

namespace Noxa {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    // Every step of building the window, in order; each one is a single call.
    setupUi(this);
    setWindowTitle(windowTitleText());
    setupToolButtons();
    followRegisterBoxResizes();
    createRenderers();
    createCameraStack();
    createViewer();
    readSettings();
    bindRegistrationParameters();
    connectCore();
    connectActions();
    connectProjectCommands();
    connectSceneCommands();
    createProgressOverlay();
    createStatusBar();
    createHudAndStartScreen();
    createLogViewer();
    logBuildInfo();
    createPanels();
    createState();
    createJobRunner();
    styleTreeAndMenus();

    // The window without a project.
    slotViewChanged();
    clear();
    slotUpdateMenuLoadRecent();
    slotRegistrationModeUpdate();
    slotRegistrationParameterChanged();
}

MainWindow::~MainWindow()
{
    // The registration settings point into the form, which goes with the window.
    unbind_parameters(AppData::instance().guiParameters, m_registration_parameters);
    // A job still running reports into the window while it is stopped: that has to happen while
    // every part of the window is still there.
    if (mp_jobs) {
        mp_jobs->stopAndWait();
        delete mp_jobs;
        mp_jobs = nullptr;
    }
    // The viewer goes first: it uses the records below. They then go in reverse order of
    // declaration, and the form's widgets with the window.
    delete mp_viewer;
    mp_viewer = nullptr;
    // The picker, then the active mode, which the state deletes before its host goes.
    delete m_interaction_pair.picker;
    m_interaction_pair.picker = nullptr;
    delete mp_state;
    mp_state = nullptr;
    mp_state_host.reset();
    delete mp_status;
    mp_status = nullptr;
    // The renderers and overlays free their GL objects with the viewer's context current.
    if (mp_gl_viewer_widget->context() && mp_gl_viewer_widget->context()->isValid())
        mp_gl_viewer_widget->makeCurrent();
}

void MainWindow::connectCore()
{
    connect(mp_camera_position_target.get(), &CameraModifierPositionTarget::signalFlyTo, &m_camera_animator,
            &CameraAnimator::slotFlyToPositionTargetFovy);
    connect(mp_actionFileQuit, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::createProgressOverlay()
{
    mp_progress_overlay = new ProgressBarOverlayWidget(this);
    // The menu bar stays in reach during a job, so that File > Quit closes the window then as well;
    // the job runner locks every other menu and command there (MainWindowJobs.cpp).
    mp_progress_overlay->setUncoveredTop(menuWidget());
    connect(mp_viewer, &ViewerBase::signalResized, mp_progress_overlay,
            &ProgressBarOverlayWidget::slotParentResized);
    mp_progress_overlay->hide();
}

void MainWindow::createStatusBar()
{
    mp_status = new StatusBar(mp_statusBar);
}

void MainWindow::createLogViewer()
{
    mp_log_widget =
        new LogWidget(logFolderPath(), QString::fromLatin1(kProgramName), mp_widget_left_and_frame_gl);
    mp_log_widget->slotHide();
    connect(mp_viewer, &ViewerBase::signalResized, mp_log_widget, &LogWidget::slotParentResized);
    connect(mp_actionHelpShowLog, &QAction::triggered, mp_log_widget, &LogWidget::slotShow);
}

void MainWindow::logBuildInfo()
{
    NOXA_LOG_F(INFO, "%s v%s", applicationTitle().c_str(), versionText().toUtf8().constData());
    NOXA_LOG_F(INFO, "Build timestamp: %s", buildTimestamp());
    NOXA_LOG_F(INFO, "Git revision: %s", buildRevision());
}

} // namespace Noxa
