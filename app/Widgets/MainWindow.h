#pragma once
// The main window: the form, the renderers and the camera stack its viewer draws with, the viewer
// in the form's OpenGL host, the progress overlay, the status bar, the log viewer and the window
// settings. Building it leaves a window without a project; closing it writes the settings and
// clears the project.
//
// The work is split by job: construction (MainWindow.cpp), the viewer records and camera stack
// (MainWindowViewer.cpp), settings, clear and close (MainWindowClose.cpp), the start file and the
// ready step (MainWindowStart.cpp).

#include "app/Data/RecentFiles.h"
#include "app/Widgets/MainViewer.h"
#include "app/Widgets/MainWindowForm.h"
#include "app/Widgets/ProgressBar.h"
#include "app/Widgets/ViewerRecords.h"
#include "gl/Camera/CameraAnimator.h"

#include <QMainWindow>

#include <memory>

namespace Noxa {

class CameraModifierExtern;
class CameraModifierPositionTarget;
class LogWidget;
class ProgressBarOverlayWidget;
class RigModifierIdentity;
class SceneObserver;
class StatusBar;

class MainWindow : public QMainWindow, private Ui_MainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The command-line text: a project path (double quotes removed, taken whole) becomes the start
    // file when it exists and has the project suffix; otherwise there is none.
    void setStartFile(const QString& command_line);
    const QString& startFile() const { return m_start_file; }

    Ui_MainWindow& form() { return *this; }
    MainViewer* viewer() const { return mp_viewer; }
    int viewerIndex() const { return m_viewer_index; }
    ProgressBar& progressBar() { return m_progress_bar; }
    ProgressBarOverlayWidget* progressOverlay() const { return mp_progress_overlay; }
    StatusBar* status() const { return mp_status; }
    LogWidget* logWidget() const { return mp_log_widget; }
    RecentFiles& recentFiles() { return m_recent_files; }
    const std::shared_ptr<SceneObserver>& sceneObserver() const { return mp_scene_observer; }
    const std::shared_ptr<CameraModifierPositionTarget>& cameraPositionTarget() const
    {
        return mp_camera_position_target;
    }
    const std::shared_ptr<CameraModifierExtern>& cameraExtern() const { return mp_camera_extern; }
    CameraAnimator& cameraAnimator() { return m_camera_animator; }
    RendererSet& rendererSet() { return m_renderer_set; }
    ViewerOverlays& viewerOverlays() { return m_viewer_overlays; }
    ColorPickingPair& colorPicking() { return m_color_picking; }
    InteractionPair& interactionPair() { return m_interaction_pair; }

public slots:
    // Resets the window to its state without a project: overlays cleared, registration settings
    // at their defaults (sampling preset 1, the others 0, expert mode off), the selection toggles
    // at their first texts, the statistics disabled.
    void clear();
    // Runs once, after start-up: shows the tool box, the status bar and the menu bar.
    void slotApplicationReady();

protected:
    // Writes the settings, clears the window and accepts.
    void closeEvent(QCloseEvent* event) override;

private:
    void createRenderers();
    void createCameraStack();
    void createViewer();
    void readSettings();
    void writeSettings();
    void connectCore();
    void createProgressOverlay();
    void createLogViewer();
    void logBuildInfo();
    void resetSelectionToggles();

    ProgressBar m_progress_bar;
    ProgressBarOverlayWidget* mp_progress_overlay = nullptr; // child of the window
    LogWidget* mp_log_widget = nullptr;                      // child of the viewer's frame
    StatusBar* mp_status = nullptr;                          // owned
    RecentFiles m_recent_files;
    ColorPickingPair m_color_picking;
    std::shared_ptr<SceneObserver> mp_scene_observer;
    std::shared_ptr<RigModifierIdentity> mp_rig_identity;
    std::shared_ptr<CameraModifierPositionTarget> mp_camera_position_target;
    std::shared_ptr<CameraModifierExtern> mp_camera_extern;
    RendererSet m_renderer_set;
    ViewerOverlays m_viewer_overlays;
    InteractionPair m_interaction_pair;
    MainViewer* mp_viewer = nullptr; // owned
    int m_viewer_index = -1;
    CameraAnimator m_camera_animator;
    QString m_start_file;
};

} // namespace Noxa
