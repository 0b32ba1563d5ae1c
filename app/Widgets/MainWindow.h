#pragma once
// The main window: the form, the renderers and the camera stack its viewer draws with, the viewer
// in the form's OpenGL host, the progress overlay, the status bar, the log viewer and the window
// settings. Building it leaves a window without a project; closing it writes the settings and
// clears the project.
//
// The work is split by job: construction (MainWindow.cpp), the viewer records and camera stack
// (MainWindowViewer.cpp), settings, clear and close (MainWindowClose.cpp), the start file and the
// ready step (MainWindowStart.cpp), the tool buttons, connections, panels and styles
// (MainWindowWiring.cpp), the interaction state (MainWindowState.cpp), key and resize events
// (MainWindowEvents.cpp), project commands (MainWindowProject.cpp, MainWindowRecent.cpp,
// MainWindowSnapshots.cpp), registration settings (MainWindowRegistrationSettings.cpp), scene and
// camera (MainWindowScene.cpp), the View and Help menus (MainWindowView.cpp), background jobs
// (MainWindowJobs.cpp) and the scanner imports (MainWindowImportBLK.cpp, MainWindowImportRTC.cpp).

#include "app/Data/Parameter.h"
#include "app/Data/RecentFiles.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "app/Widgets/MainViewer.h"
#include "app/Widgets/MainWindowForm.h"
#include "app/Widgets/ProgressBar.h"
#include "app/Widgets/ViewerRecords.h"
#include "base/Utils/VectorTypes.h"
#include "gl/Camera/CameraAnimator.h"

#include <QMainWindow>

#include <functional>
#include <memory>

namespace Noxa {

class CameraModifierExtern;
class CameraModifierPositionTarget;
class CleanupDialog;
class CorrespondenceStatDialog;
class GetStartedWidget;
class HudWidget;
class ImportDialogBLK;
class ImportDialogRTC;
class JobRunner;
class LogWidget;
class ProgressBarOverlayWidget;
class ProjectBroker;
class RegistrationSnapshotDialog;
class RigModifierIdentity;
class SceneObserver;
class State;
class StateHost;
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
    State* state() const { return mp_state; }
    JobRunner* jobRunner() const { return mp_jobs; }
    HudWidget* hud() const { return mp_hud; }
    GetStartedWidget* startScreen() const { return mp_get_started; }
    ImportDialogBLK* importDialogBLK() const { return mp_import_dialog_blk; }
    ImportDialogRTC* importDialogRTC() const { return mp_import_dialog_rtc; }
    RegistrationSnapshotDialog* snapshotDialog() const { return mp_snapshot_dialog; }
    CleanupDialog* cleanupDialog() const { return mp_cleanup_dialog; }
    CorrespondenceStatDialog* correspondenceDialog() const { return mp_correspondence_dialog; }
    QMenu* loadRecentMenu() const { return mp_menu_load_recent; }

    // ---- Registration settings and scene (MainWindowRegistrationSettings.cpp, MainWindowScene.cpp)
    // The settings key of the tutorials web page and its value when the key is absent.
    static constexpr const char* kTutorialsAddressKey = "TarnellRegister/Help/TutorialsAddress";
    static constexpr const char* kDefaultTutorialsAddress = "https://www.holvane.com/tarnell/tutorials";
    // Splat size and blend depth offset from the cloud resolution.
    void applyResolution(bool resetOffset);
    // Places the orbit camera over the box a-b, looking down at `angle` degrees from the vertical,
    // and sizes the base plane to three times the box's half diagonal.
    void fitViewToBox(const Vec3d& a, const Vec3d& b, double angle);
    void fitViewToBox(const Vec3f& a, const Vec3f& b, double angle);

public slots:
    // Resets the window to its state without a project: overlays cleared, registration settings
    // at their defaults (sampling preset 1, the others 0, expert mode off), the selection toggles
    // at their first texts, the statistics disabled. The closed project's notices leave the status
    // bar with it (a failed last save is still told).
    void clear();
    // Runs once, after start-up: shows the tool box, the status bar and the menu bar.
    void slotApplicationReady();

    // ---- Project commands (MainWindowProject.cpp, MainWindowRecent.cpp, MainWindowSnapshots.cpp)
    void slotFileCreateProject();
    void slotLoadProject();
    bool slotLoadProject(const QString& _filename);
    void slotFileSaveProject();
    void slotPushUndoState();
    void slotEditUndo();
    void slotEditRedo();
    void slotSaveRegistration();
    void slotRegistrationSaveSnapshot();
    void slotRegistrationGetRestoreSnapshotFilename();
    void slotRegistrationRestoreSnapshot(const QString& _filename);
    void slotManageCleanups();
    void slotUpdateMenuLoadRecent();
    void slotClearLoadRecent();

    // ---- Registration settings, scene, view and help (MainWindowRegistrationSettings.cpp,
    // MainWindowScene.cpp, MainWindowView.cpp)
    void slotRegistrationParameterChanged();
    void slotRegistrationModeUpdate();
    void slotScanUpdateThumbnails();
    void slotSetSceneView();
    // Flies the orbit camera to a scan (a double click on it in the tree): the target at the centre
    // of its points' box, seen from where the box fills the view, in the current viewing direction.
    // A scan without a loaded cloud is flown to at its origin. In the top-down view the orbit pose
    // is only set, for the return to the orbit view.
    void slotFlyToScan(int _scan_id);
    void slotViewChanged();
    void slotPointCloudColoringChanged();
    void slotRotateAroundTargetInternalToggle(bool _val);
    void slotTargetChanged(Noxa::Vec3d _target, bool _show);
    void slotUpdateFramePositionTargetFovy(Noxa::Vec3d _position, Noxa::Vec3d _target, double _fovy,
                                           bool _is_last_frame);
    void slotUpdateFramePositionTargetUp(Noxa::Vec3d _position, Noxa::Vec3d _target, Noxa::Vec3d _up,
                                         bool _is_last_frame);
    void slotUpdateRegistrationBasePlane();
    // A scan whose cloud could not be loaded: the reason stands in the status bar.
    void slotScanLoadFailed(int _scan_id, QString _message);
    void slotUpdateCorrespondenceVisualization(bool _clear_data);
    void slotNextScanClicked();
    void slotToggleShowSelection();
    void slotToggleMoveSelection();
    void slotTreeSelectionChanged(ScanIdSelectionPairs _id_sel_pairs);
    void slotScanSelectionChangedByViewer(int _scanId, bool _val);
    void slotShowDialogCorrespondenceStats();
    void slotShowLogClicked();
    void slotTutorialsClicked();
    void slotAboutClicked();

    // ---- Background jobs (MainWindowJobs.cpp)
    void slotImportASCIITriggered();
    void slotImportE57Triggered();
    void slotExportE57Clicked();
    void slotExportRCPClicked();
    void slotScanFineRegScans();
    void slotScanFineRegGroups();
    // A position the running import has added to the project: it joins the scan list and the tree
    // with the positions that arrive within kArrivalBatchMs, or when the job ends.
    void slotScanPositionImported(int _scan_id);

    // ---- Scanner imports (MainWindowImportBLK.cpp, MainWindowImportRTC.cpp)
    void slotShowImportDialogBLK();
    void slotImportBLK();
    void slotShowImportDialogRTC();
    void slotImportRTC();
    // The RTC360 panel filled from the "*.rtc360" file at `path` and shown, without the file dialog
    // of slotShowImportDialogRTC; false, with the panel not shown, when the project cannot be read
    // or a job runs.
    bool showImportDialogRTC(const QString& path);

protected:
    // Writes the settings, clears the window and accepts. During an export it first asks whether to
    // wait for the export, stop it, or keep the window open.
    void closeEvent(QCloseEvent* event) override;
    // Escape, F11 and F12 (MainWindowEvents.cpp).
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // ---- Construction: the steps of the constructor, in the order it runs them.
    // The tool buttons' pictures, captions and sizes (MainWindowWiring.cpp).
    void setupToolButtons();
    // The resize rule again whenever the register box changes its width (MainWindowEvents.cpp).
    void followRegisterBoxResizes();
    // The renderers, pick buffers, camera stack and the viewer in the form's OpenGL host
    // (MainWindowViewer.cpp).
    void createRenderers();
    void createCameraStack();
    void createViewer();
    // Recent projects, import folder and maximized flag (MainWindowClose.cpp).
    void readSettings();
    // The registration settings as parameters of the project file
    // (MainWindowRegistrationSettings.cpp).
    void bindRegistrationParameters();
    // Connections: the camera flights and Quit (MainWindow.cpp), the actions and buttons
    // (MainWindowWiring.cpp), the project commands (MainWindowProject.cpp), the scene, camera and
    // registration settings (MainWindowScene.cpp).
    void connectCore();
    void connectActions();
    void connectProjectCommands();
    void connectSceneCommands();
    // The progress overlay, the status bar, the heads-up buttons with the start screen, and the log
    // viewer, which the build information is logged to (MainWindow.cpp, MainWindowWiring.cpp).
    void createProgressOverlay();
    void createStatusBar();
    void createHudAndStartScreen();
    void createLogViewer();
    void logBuildInfo();
    // The panels and the collection picker (MainWindowWiring.cpp), with the scanner panels
    // (MainWindowImportBLK.cpp, MainWindowImportRTC.cpp).
    void createPanels();
    void createImportDialogBLK();
    void createImportDialogRTC();
    // The interaction state and its host (MainWindowState.cpp).
    void createState();
    // The job runner, the commands and panels it disables while a job runs, and its follow-ups
    // (MainWindowJobs.cpp).
    void createJobRunner();
    // The styles of the tree and the menus, and the tree bound to the scan list
    // (MainWindowWiring.cpp).
    void styleTreeAndMenus();

    // ---- Settings and clear (MainWindowClose.cpp)
    void writeSettings();
    void resetSelectionToggles();
    // The panels that show the open project's parts (cleanups, snapshots, statistics) close with it.
    void closeProjectPanels();
    // After a project could not be created or opened: the start screen, as with no project.
    void showWithoutProject();
    // Drops what the viewer and the camera kept of a project: the scene's planes, size and content,
    // the field of view, the cached frame and the pick buffers. The navigation chosen in the View
    // menu stays.
    void resetView();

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
    QString m_start_problem; // why the command line named no project to open

    HudWidget* mp_hud = nullptr;                // child of the OpenGL host
    GetStartedWidget* mp_get_started = nullptr; // child of the viewer's frame
    ImportDialogBLK* mp_import_dialog_blk = nullptr;
    ImportDialogRTC* mp_import_dialog_rtc = nullptr;
    RegistrationSnapshotDialog* mp_snapshot_dialog = nullptr;
    CleanupDialog* mp_cleanup_dialog = nullptr;
    CorrespondenceStatDialog* mp_correspondence_dialog = nullptr;
    QMenu* mp_menu_load_recent = nullptr;
    std::unique_ptr<StateHost> mp_state_host;
    State* mp_state = nullptr;    // child of the window
    JobRunner* mp_jobs = nullptr; // child of the window
    // The registration settings in the application's parameter list; they point into the form and
    // leave the list with the window.
    ParameterList m_registration_parameters;

    // ---- Project commands (MainWindowProject.cpp)
    // Saves the open project and tells the user how it went (status bar, log; a success only when
    // `say_saved`); false when no project is open or it was not saved.
    bool saveProjectAndReport(bool say_saved = true);

    // ---- Background jobs (MainWindowJobs.cpp)
    // The commands a running job disables, and the follow-ups of the runner's signals.
    void guardJobCommands();
    void connectJobFollowUps();
    void startFileImport(bool e57);
    // Starts an import through a broker of its own (`start` gets it and returns whether the job
    // began); the broker stays until the job's last report has been handled.
    bool startImport(const std::function<bool(ProjectBroker*)>& start);
    // The positions that arrived since the last batch go into the scan list and the tree, in order.
    void addArrivedPositions();
    void startExport(bool recap);
    void startRegistration(bool groups);
    void applyRegistrationResult();
    void endRegistration();
    // The registration that runs, or null.
    std::shared_ptr<struct PendingRegistration> mp_registration;
    // The running import's way into the project (startImport); a child of the window, deleted when
    // the job ends.
    class AppProjectBroker* mp_job_broker = nullptr;
    // The user closed the window during an export and chose to wait for it: it closes when the job
    // has ended.
    bool m_close_after_job = false;
    // Imported positions wait here for their batch: a site of many small scans would otherwise
    // redraw the window once per position, which costs far more than the position itself. The
    // list's generation drops a batch whose project was closed meanwhile.
    static constexpr int kArrivalBatchMs = 500;
    std::vector<int> m_arrived_positions;
    uint64_t m_arrived_generation = 0;
    class QTimer* mp_arrival_timer = nullptr;
};

} // namespace Noxa
