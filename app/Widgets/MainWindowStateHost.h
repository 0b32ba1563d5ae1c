#pragma once
// The interaction state's host in the main window: builds the modes over the application's scan
// list and connects them to the window, its viewer, the heads-up buttons and the scan list, and
// carries out the viewer-side steps of a mode switch.
//
// A cleanup deletion is committed by saving the project first and then pushing an undo state; a
// failed save keeps the deleted points marked for the next save (CleanupCommit).

#include "app/Control/ScanListModeScans.h"
#include "app/Control/State.h"

#include <memory>

namespace Noxa {

class CleanupCommit;
class MainWindow;

class MainWindowStateHost : public StateHost
{
public:
    // The window must outlive the host; the host must outlive the state's modes.
    explicit MainWindowStateHost(MainWindow& window);
    ~MainWindowStateHost() override;

    std::unique_ptr<InteractionBase> createMode(ModeKind kind) override;
    void setActiveMode(InteractionBase* mode) override;
    void resetHud() override;
    void clearStatusHints() override;
    void clearOverlays() override;
    void setOverlayClipPlanes(bool on) override;
    void reapplyViewMenu() override;
    void updatePickBuffer() override;
    void updatePickerRenderObjects() override;
    void repaintViewer(bool focus) override;
    bool projectOpen() const override;
    int scanCount() const override;
    void ensureActiveCleanupFile() override;
    bool basePlaneOrigin(Vec3d& origin) const override;

    ModeScans* scans() { return &m_scans; }

private:
    std::unique_ptr<InteractionBase> createScanMove();
    std::unique_ptr<InteractionBase> createCleanup();
    std::unique_ptr<InteractionBase> createScanLevel();

    MainWindow& m_window;
    ScanListModeScans m_scans;
    std::unique_ptr<CleanupCommit> m_cleanup_commit;
};

} // namespace Noxa
