// Loading the clouds of shown scans on the loader pools, taking their results on the GUI thread,
// unloading, the scene box and the LOD switch.

#include "app/Data/ScanPtrVec.h"

#include "app/Widgets/GroupTreeWidget.h"
#include "base/SplatCloud/SplatData.h"
#include "base/Utils/MatrixUtils.h"
#include "base/Utils/ThreadHandover.h"
#include "gl/OpenGL/SplatLODManager.h"
#include "platform/log/Log.h"
#include "scan/Project/ScanProjectData.h"

#include <QFileInfo>

#include <algorithm>

namespace Noxa {

// Unticking only clears the mark and leaves a running load alone, so tick, untick, tick during one
// load starts that load once. A tick after a failed load tries again, because the failure removed
// the pending entry.
void ScanPtrVec::slotCheckboxChanged(int _column, int _id, bool _val)
{
    if (_column == ShowColumn) {
        Scan* scan = scanAt(_id);
        if (!scan) {
            NOXA_LOG_S(WARNING) << "Show changed for scan " << _id << ", which the list does not hold";
            return;
        }
        scan->shown = _val;
        if (_val && !scan->isCloudLoaded() && !m_pending.count(_id))
            startLoad((*this)[size_t(_id)]);
        slotEmitShowChangedSoon();
    } else if (_column == MoveColumn) {
        slotEmitMoveablesChangedSoon();
    }
}

// Registers the load in m_pending before handing it to a pool. The result is matched against that
// entry, so a scan may have an older, dropped load still running beside the new one.
void ScanPtrVec::startLoad(const ScanPtr& scan)
{
    CloudLoadRequest request;
    if (!m_data || !make_cloud_load_request(*m_data, scan->id, m_values[0], request)) {
        const QString message =
            QStringLiteral("Could not load scan %1: the project names no point file for it").arg(scan->name);
        NOXA_LOG_S(ERROR) << message.toStdString();
        emit signalCloudLoadFailed(scan->id, message);
        return;
    }
    // The scan type is erased here and acceptResult casts it back, so this must point to a Scan.
    request.scan = std::static_pointer_cast<void>(scan);
    request.generation = m_generation;
    request.user_edits = scan->userEdits;
    request.derived_edits = scan->derivedEdits;
    request.max_threads = m_loaderThreads;
    request.load_id = m_nextLoadId++;
    // The key is taken in the same call as the copies of the edits, so it stands for exactly what
    // the loader replays. slotCloudLoaded compares it with the scan's key at arrival.
    m_pending[scan->id] = PendingLoad{request.load_id, scan->editsKey()};

    // The file the loader reads: the cache when there is one.
    const QFileInfo cache(request.thumb_file);
    // A file of exactly 2,097,152 bytes (2 << 20) still counts as small. A missing point file has
    // size 0 and so also goes to the small pool, where its load runs like the others.
    const qint64 bytes = cache.isFile() ? cache.size() : QFileInfo(request.point_file).size();
    const bool small = bytes <= kSmallCloudBytes;
    // This overrides the cap from setLoaderThreads, also when that is 0 for no cap.
    if (small)
        request.max_threads = 1;
    // The request is moved away here, so anything needed from it, such as the file size test, has
    // to come earlier. The connections follow before start(), as a quick load could otherwise
    // finish with nobody listening.
    auto* loader = new SplatCloudLoader(std::move(request));
    connect(loader, &SplatCloudLoader::signalCloudGLCreated, this, &ScanPtrVec::slotCloudLoaded,
            Qt::QueuedConnection);
    connect(loader, &SplatCloudLoader::signalCloudLoadFailed, this, &ScanPtrVec::slotCloudLoadFailed,
            Qt::QueuedConnection);
    // The hook is copied into the connection, so replacing it later does not affect loads already
    // started. The direct connection is what runs it on the emitting thread.
    if (m_loadStartHook)
        connect(
            loader, &SplatCloudLoader::signalStarted, loader,
            [hook = m_loadStartHook, loader] { hook(loader); }, Qt::DirectConnection);
    handover_release(loader); // the pool's thread takes the request through the pool's queue
    (small ? m_smallPool : m_pool)->start(loader);
}

// Checks a result without changing m_pending; the caller erases the entry. Example: scan 3 is
// loading as number 7, is unloaded and ticked again as number 8. Result 7 finds loadId 8 and is
// dropped, and the entry stays for result 8.
ScanPtr ScanPtrVec::acceptResult(const CloudLoadResult& result)
{
    // The generation is tested first because ids start at 0 again after a clear, so the id alone
    // could match a scan of the next project.
    if (result.generation != m_generation) {
        NOXA_LOG_S(INFO) << "Dropped the cloud of scan " << result.scan_id << " loaded for a closed project";
        return nullptr;
    }
    // The locked pointer is returned to the caller and keeps the scan alive while the slot works
    // on it.
    const ScanPtr scan = std::static_pointer_cast<Scan>(result.scan.lock());
    const auto pending = m_pending.find(result.scan_id);
    // A load the user dropped (unloaded) and asked for again has another number: only the last
    // one counts, as only it was given the scan's current edits.
    if (!scan || !validId(result.scan_id) || (*this)[size_t(result.scan_id)] != scan ||
        pending == m_pending.end() || pending->second.loadId != result.load_id) {
        NOXA_LOG_S(INFO) << "Dropped the cloud of scan " << result.scan_id
                         << ": the scan is gone or was unloaded";
        return nullptr;
    }
    return scan;
}

// The edits key must be compared before the entry is erased. The lookup with [] adds nothing,
// since acceptResult has just found the entry.
void ScanPtrVec::slotCloudLoaded(Noxa::CloudLoadResult _result)
{
    handover_acquire(SplatCloudLoader::resultHandover());
    const ScanPtr scan = acceptResult(_result);
    if (!scan)
        return;
    // The loader replayed the edits it was given; edits made meanwhile are replayed here.
    const bool editsApplied = m_pending[scan->id].editsKey == scan->editsKey();
    m_pending.erase(scan->id);
    scan->setPointCloud(_result.cloud, editsApplied);
    slotCloudThumbLoaded(scan->id);
}

void ScanPtrVec::slotCloudLoadFailed(Noxa::CloudLoadResult _result)
{
    handover_acquire(SplatCloudLoader::resultHandover());
    const ScanPtr scan = acceptResult(_result);
    if (!scan)
        return;
    // Without this the scan would count as loading for good, and a later tick would not start a
    // new load.
    m_pending.erase(scan->id);
    slotScanLoadStatusChanged(scan->id);
    const QString message = _result.error.isEmpty()
                                ? QStringLiteral("Could not load scan %1").arg(scan->name)
                                : QStringLiteral("Could not load scan %1: %2").arg(scan->name, _result.error);
    NOXA_LOG_S(ERROR) << message.toStdString();
    emit signalCloudLoadFailed(scan->id, message);
}

void ScanPtrVec::slotCloudThumbLoaded(int _scan_id)
{
    Scan* scan = scanAt(_scan_id);
    if (!scan)
        return;
    colorScan(*scan);
    scan->createGLObjects();
    slotScanLoadStatusChanged(_scan_id);
    NOXA_LOG_S(INFO) << "slotCloudThumbLoaded. " << _scan_id
                     << " active threads: " << m_pool->activeThreadCount() + m_smallPool->activeThreadCount();

    // The old diagonal has to be taken before the box grows. The view is reset for the first
    // cloud, or when the diagonal more than doubles: from 10 to 20 leaves the view, from 10 to 21
    // resets it.
    const bool wasValid = m_boxValid;
    const double oldDiagonal = box_diagonal(m_boxMin, m_boxMax);
    growBoundingBox(*scan);
    const double newDiagonal = box_diagonal(m_boxMin, m_boxMax);
    m_boxValid = true;
    if (!wasValid || newDiagonal > 2.0 * oldDiagonal)
        emit signalSetViewRequired();
    slotUpdateLODEnable();
    emit signalViewerUpdateRequired();
}

// Widens the box by every point of the cloud, moved by the scan's pose in double. With no rotation
// and a translation of (10, 0, 0) in elements 12 to 14, point (1, 2, 3) counts as (11, 2, 3).
// Nothing is taken back here, and unloading a scan leaves the box as it is.
void ScanPtrVec::growBoundingBox(const Scan& scan)
{
    const std::shared_ptr<SplatData> cloud = scan.splatData();
    if (!cloud)
        return;
    const std::array<double, 16>& m = scan.transform; // column-major
    const std::vector<Vec3f>& points = cloud->points();
    for (const Vec3f& p : points) {
        double v[4];
        for (int r = 0; r < 4; ++r)
            v[r] =
                m[size_t(r)] * p[0] + m[size_t(4 + r)] * p[1] + m[size_t(8 + r)] * p[2] + m[size_t(12 + r)];
        // A rigid pose gives 1 here and the division changes nothing; the test keeps a zero from
        // turning the box infinite.
        if (v[3] != 0.0)
            for (int r = 0; r < 3; ++r)
                v[r] /= v[3];
        for (int k = 0; k < 3; ++k) {
            m_boxMin[k] = std::min(m_boxMin[k], v[k]);
            m_boxMax[k] = std::max(m_boxMax[k], v[k]);
        }
    }
}

// A running load is not stopped: with its pending entry gone, acceptResult drops the result, and a
// new tick can start a fresh load at once. Ids outside the list are skipped.
void ScanPtrVec::slotUnloadSelected(const std::vector<int>& _scanIds)
{
    std::string names;
    for (int id : _scanIds) {
        Scan* scan = scanAt(id);
        if (!scan)
            continue;
        setChecked(id, ShowColumn, false);
        setChecked(id, MoveColumn, false);
        m_pending.erase(id); // a load still on its way is not wanted any more
        scan->unloadPointCloud();
        names += scan->name.toStdString() + " ";
    }
    NOXA_LOG_S(INFO) << names << " unloaded by user";
}

// Counts only clouds that are both loaded and ticked, then gives every scan the same switch,
// hidden ones included. The limit itself is still off: 15,000,000 points leave it off, 15,000,001
// turn it on.
void ScanPtrVec::slotUpdateLODEnable()
{
    uint64_t total = 0;
    for (int id = 0; id < int(size()); ++id) {
        const Scan* scan = scanAt(id);
        const std::shared_ptr<SplatData> cloud = scan ? scan->splatData() : nullptr;
        if (cloud && isShown(id))
            total += cloud->num_points();
    }
    const bool on = total > kLodPointLimit;
    for (const ScanPtr& scan : *this)
        if (scan && scan->lod_manager)
            scan->lod_manager->stops().ring_switch = on;
    NOXA_LOG_S(INFO) << "Number of points: " << total << " lod: " << (on ? 1 : 0);
}

} // namespace Noxa
