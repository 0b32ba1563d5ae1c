#pragma once
// The open project's scans, element i being the scan with id i, bound to the scan and group tree
// whose "Show" (1) and "Move" (2) columns hold each scan's shown and moveable marks. Ticking Show
// starts the scan's background load on a pool of one thread, so large clouds load one after
// another, each with all cores; small clouds (files up to kSmallCloudBytes) load side by side on a
// second pool, one core each, as a team of threads would cost them more than it brings; the cloud
// comes back to the GUI thread, which attaches it, colours the scan, builds its GL data
// and grows the scene box. Bursts of box changes are coalesced into one signal 150 ms after the
// last change. The list also keeps the three registration values the user chose and reads and
// writes the cleanup files of all scans.
//
// The application data owns one list and hands it what it needs:
//
//   ScanPtrVec scans(&projectData);                 // the project record: names, hashes, files
//   scans.setTreeWidget(tree);                      // before the first scan
//   scans.setRegistrationParameters(values);        // the three spin-box values
//   scans.addScan(std::make_shared<Scan>(id, name, sop), groupPath);
//   ...
//   scans.clear();                                  // project closed or switched: results of
//                                                   // loads still running are dropped
//
// Loads: slotCheckboxChanged(1, id, true) builds the loader's request on the GUI thread (file
// paths, copies of the edits, the list's generation and a weak pointer to the scan). The result
// reaches slotCloudLoaded queued; it is dropped when the list was cleared since (generation), the
// scan is gone or was unloaded by the user meanwhile. Otherwise the cloud is attached and the GL
// objects are built with the GUI thread's registered (viewer) context current. A failed load
// (unreadable point file, a scan without points to show, cache not writable) leaves the scan
// unloaded with its box ticked and emits signalCloudLoadFailed with a message for the user.
//
// Everything here belongs to the GUI thread; the mark readers count a call from another thread
// (GuiThreadCheck.h).
//
// One class, its work split by job: construction, clear, the scene box and the registration values
// (ScanPtrVec.cpp), the tree binding and marks (ScanPtrVecTree.cpp), loading (ScanPtrVecLoad.cpp),
// colours (ScanPtrVecColours.cpp), the debounced change signals (ScanPtrVecSignals.cpp), the
// toggles (ScanPtrVecToggles.cpp), the cleanup file (ScanPtrVecCleanup.cpp), the undo capture
// (ScanPtrVecUndo.cpp) and the correspondence lines (ScanPtrVecCorrespondences.cpp).

#include "app/Data/Scan.h"
#include "app/Processing/SplatCloudLoader.h"
#include "base/File/CleanupFile.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GroupTreeWidget;
class QJsonObject;
class QTreeWidgetItem;

namespace Noxa {

class ScanProjectData;

class ScanPtrVec : public QObject, public std::vector<ScanPtr>
{
    Q_OBJECT

public:
    enum Column : int { ShowColumn = 1, MoveColumn = 2 };
    static constexpr int kDebounceMs = 150;
    static constexpr uint64_t kLodPointLimit = 15000000;        // ring LOD above this many shown points
    static constexpr qint64 kSmallCloudBytes = qint64(2) << 20; // about 50,000 points

    // ---- Construction, clear, scene box and registration values (ScanPtrVec.cpp)
    explicit ScanPtrVec(ScanProjectData* data, QObject* parent = nullptr);
    ~ScanPtrVec() override;

    // The project record the loads and cleanup files read (not owned; may be replaced between
    // projects, after clear()).
    void setProjectData(ScanProjectData* data) { m_data = data; }
    // Drops all scans, loads not started yet and both toggle backups; the tree keeps only "Scene";
    // the box becomes invalid. Results of loads still running are dropped when they arrive.
    void clear();
    // Changes with every clear(): a load result from before is stale.
    uint64_t generation() const { return m_generation; }

    // The box of the loaded clouds in the project frame; false while it is invalid. The double form
    // keeps the box of a georeferenced scene to the millimetre.
    bool getBoundingBox(float min[3], float max[3]) const;
    bool getBoundingBox(double min[3], double max[3]) const;

    // (registration sampling, proximity, probing density). A changed value marks every scan's
    // registration data outdated.
    void setRegistrationParameters(const float values[3]);
    void getRegistrationParameters(PointCloudReg::Parameters& out) const;
    float registrationSampling() const { return m_values[0]; }

    // ---- The tree: scan items and their marks (ScanPtrVecTree.cpp)
    void setTreeWidget(GroupTreeWidget* tree);
    GroupTreeWidget* treeWidget() const;
    // Appends the scan and its tree item under the group path (UTF-8 names, outermost first),
    // boxes unticked. False (nothing added) when the scan's id is not its index.
    bool addScan(const ScanPtr& scan, const std::vector<std::string>& groupHierarchy);
    // The scan with that id, or null for an id outside the list.
    Scan* scanAt(int id) const;

    bool isShown(int id) const;
    bool isMoveable(int id) const;
    void setShown(int id, bool value);
    void setMoveable(int id, bool value);
    // Ids of the scans whose item has that column ticked, ascending.
    void getCheckedIds(int column, std::vector<int>& ids) const;
    // The groups above the scan's item (UTF-8, outermost first); empty without a tree.
    void groupPath(int id, std::vector<std::string>& out) const;

    void saveGroupExpansions(QJsonObject& out) const;
    void loadGroupExpansions(const QJsonObject& in);

    // ---- Cleanup file (ScanPtrVecCleanup.cpp)
    // Empties every scan's user edits (marked changed) and shows the loaded clouds without them.
    void resetEditings();
    // Writes the cleanup file of all scans (see CleanupFile::save), inside `folder` when given.
    bool saveCleanup(const QString& path, bool onlyIfChanged, const QString& folder = QString());
    // Reads a cleanup file into all scans and shows the loaded clouds with the new edits. False,
    // with the scans unchanged, when the file cannot be read; `error` then gets the reason.
    bool loadCleanup(const QString& path, QString* error = nullptr);

    // ---- Toggles (ScanPtrVecToggles.cpp)
    // First call: only the scans selected in the tree keep the box ticked (true). Second call: the
    // earlier marks come back (false). False and nothing changed when no scan is selected.
    bool toggleShowSelection();
    bool toggleMoveSelection();

    // ---- Undo capture (ScanPtrVecUndo.cpp)
    // One snapshot per scan (its pose, user edits and removed flags).
    void captureSnapshots(std::vector<Scan::DataSnapshot>& out) const;

    // ---- Correspondence lines (ScanPtrVecCorrespondences.cpp)
    // Rebuilds every scan's correspondence lines from its kept correspondences (GL uploads).
    void updateCorrespondenceVisualization();

    // ---- Loading (ScanPtrVecLoad.cpp; the debounce timers in ScanPtrVecSignals.cpp)
    // Cap of the loader's parallel loops (0: no cap).
    void setLoaderThreads(int threads) { m_loaderThreads = threads; }
    // Tests: called on the loader's thread as each load starts, before it reads anything, with the
    // loader (a test may hold the load there, or watch its result and its end).
    void setLoadStartHook(std::function<void(SplatCloudLoader*)> hook) { m_loadStartHook = std::move(hook); }
    // Loads started and not finished.
    int pendingLoads() const { return int(m_pending.size()); }
    // A debounced signal waits for its timer.
    bool showChangePending() const { return m_showTimer.isActive(); }
    bool moveablesChangePending() const { return m_moveTimer.isActive(); }
    // Blocks until the loader pools are idle (tests).
    void waitForLoads()
    {
        m_pool->waitForDone();
        m_smallPool->waitForDone();
    }
    // Drops the loads not started yet and waits for the running ones, at most kStopTimeoutMs.
    // False when a load still runs then (stuck in a read that never returns): it is logged and
    // loadLeftBehind() is true from then on. The destructor stops the loads this way.
    bool stopLoads();
    static constexpr int kStopTimeoutMs = 3000;
    // True once any scan list of the process has left a running load behind.
    static bool loadLeftBehind();

signals:
    void signalViewerUpdateRequired();
    void signalSetViewRequired();
    void signalMoveablesChanged();
    void signalShowChanged();
    // A load ended without a cloud; the message says why, for the user.
    void signalCloudLoadFailed(int _scan_id, QString _message);

public slots:
    // ---- Loading (ScanPtrVecLoad.cpp)
    void slotCheckboxChanged(int _column, int _id, bool _val);
    // The GUI thread's half of a finished load.
    void slotCloudLoaded(Noxa::CloudLoadResult _result);
    void slotCloudLoadFailed(Noxa::CloudLoadResult _result);
    // A scan holds its cloud: colour, GL data, item background, box, LOD switch, redraw.
    void slotCloudThumbLoaded(int _scan_id);
    void slotUnloadSelected(const std::vector<int>& _scanIds);
    void slotUpdateLODEnable();
    // ---- The tree (ScanPtrVecTree.cpp)
    void slotScanLoadStatusChanged(int _scan_id);
    void slotGroupCollapsed(QTreeWidgetItem* _group_item);
    // ---- Debounced signals (ScanPtrVecSignals.cpp)
    void slotEmitMoveablesChangedSoon();
    void slotEmitMoveablesChanged();
    void slotEmitShowChangedSoon();
    void slotEmitShowChanged();

private:
    // ScanPtrVec.cpp
    void resetBox();
    // ScanPtrVecTree.cpp
    bool validId(int id) const { return id >= 0 && size_t(id) < size(); }
    QTreeWidgetItem* itemOf(int id) const;
    bool isChecked(int id, int column) const;
    void setChecked(int id, int column, bool value);
    // ScanPtrVecLoad.cpp
    void startLoad(const ScanPtr& scan);
    // The scan a result is for, or null when the result is stale.
    ScanPtr acceptResult(const CloudLoadResult& result);
    void growBoundingBox(const Scan& scan);
    // ScanPtrVecColours.cpp
    void colorScan(Scan& scan);
    void applySaturation(Scan& scan, bool anyMoveable) const;
    bool anyMoveable() const;
    // ScanPtrVecToggles.cpp
    bool toggleSelection(int column, std::vector<bool>& backup);
    // ScanPtrVecCleanup.cpp
    std::vector<CleanupScanEdits> cleanupScans();

    ScanProjectData* m_data = nullptr;
    QPointer<GroupTreeWidget> m_tree; // not owned
    std::vector<bool> m_showBackup;
    std::vector<bool> m_moveBackup;
    double m_boxMin[3];
    double m_boxMax[3];
    bool m_boxValid = false;
    // Registration sampling c, proximity d, probing density p (the spin boxes' defaults).
    float m_values[3] = {0.05f, 0.5f, 0.4f};
    // On the heap: a pool whose load was left behind is never destroyed, as its destructor would
    // wait for the load without bound.
    std::unique_ptr<QThreadPool> m_pool;
    std::unique_ptr<QThreadPool> m_smallPool;
    QTimer m_moveTimer;
    QTimer m_showTimer;
    uint64_t m_generation = 1;
    // A load the list waits for: its number and the edits key it was given.
    struct PendingLoad
    {
        uint64_t loadId = 0;
        QByteArray editsKey;
    };
    std::map<int, PendingLoad> m_pending; // by scan id
    uint64_t m_nextLoadId = 1;
    int m_loaderThreads = 0;
    std::function<void(SplatCloudLoader*)> m_loadStartHook;
    CleanupFile m_cleanupFile;
};

} // namespace Noxa
