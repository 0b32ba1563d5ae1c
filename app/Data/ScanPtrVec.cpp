/*
 * Holds the scans together with the two thread pools that load their clouds, the common box and
 * the registration values. Queued loads can be dropped at once, but running ones can only be
 * waited for, so clear() lets them go on and stopLoads() waits for a limited time. The destructor
 * relies on that result to decide whether the pools may be deleted.
 */
#include "app/Data/ScanPtrVec.h"

#include "app/Widgets/GroupTreeWidget.h"
#include "platform/log/Log.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <limits>

namespace Noxa {

namespace {

// An inverted start box: minimum at the largest float and maximum at its negative, so the first
// point merged in replaces both.
constexpr double kBoxStart = double(std::numeric_limits<float>::max());

std::atomic<bool> s_loadLeftBehind{false};

} // namespace

ScanPtrVec::ScanPtrVec(ScanProjectData* data, QObject* parent)
    : QObject(parent), m_data(data), m_pool(std::make_unique<QThreadPool>()),
      m_smallPool(std::make_unique<QThreadPool>())
{
    // A queued signal between threads can carry this type only once it is registered.
    qRegisterMetaType<Noxa::CloudLoadResult>("Noxa::CloudLoadResult");
    // One thread makes the loads of this pool run one after another.
    m_pool->setMaxThreadCount(1);
    m_smallPool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
    for (QTimer* timer : {&m_moveTimer, &m_showTimer}) {
        timer->setSingleShot(true);
        timer->setInterval(kDebounceMs);
    }
    connect(&m_moveTimer, &QTimer::timeout, this, &ScanPtrVec::slotEmitMoveablesChanged);
    connect(&m_showTimer, &QTimer::timeout, this, &ScanPtrVec::slotEmitShowChanged);
    resetBox();
}

ScanPtrVec::~ScanPtrVec()
{
    m_moveTimer.stop();
    m_showTimer.stop();
    if (!stopLoads()) {
        // A load left behind keeps its pool: the runnable and the thread stay valid until it
        // ends. It reads and writes only its own copies and files, and its result signals die
        // with this list's connections.
        (void)m_pool.release();
        (void)m_smallPool.release();
    }
}

bool ScanPtrVec::stopLoads()
{
    m_pool->clear();
    m_smallPool->clear();
    QElapsedTimer elapsed;
    elapsed.start();
    // Both pools share one time limit: if the first takes 2 seconds, the second gets what is left.
    // The lower bound of 0 matters because waitForDone() takes -1 as waiting without end.
    for (QThreadPool* pool : {m_pool.get(), m_smallPool.get()})
        if (!pool->waitForDone(int(std::max<qint64>(0, kStopTimeoutMs - elapsed.elapsed())))) {
            NOXA_LOG_F(ERROR,
                       "A scan load did not end within %d s (it may be waiting on a file or a device); it "
                       "is left behind and the program goes on without it",
                       kStopTimeoutMs / 1000);
            Log::flush();
            s_loadLeftBehind = true;
            return false;
        }
    return true;
}

bool ScanPtrVec::loadLeftBehind()
{
    return s_loadLeftBehind.load();
}

void ScanPtrVec::resetBox()
{
    for (int k = 0; k < 3; ++k) {
        m_boxMin[k] = kBoxStart;
        m_boxMax[k] = -kBoxStart;
    }
    m_boxValid = false;
}

void ScanPtrVec::clear()
{
    m_pool->clear();
    m_smallPool->clear();
    ++m_generation;
    m_pending.clear();
    // Someone else may still hold a scan's shared pointer; once disconnected, its later signals no
    // longer reach this list.
    for (const ScanPtr& scan : *this)
        if (scan)
            disconnect(scan.get(), nullptr, this, nullptr);
    // The base class is named because a plain clear() would call this method again without end.
    std::vector<ScanPtr>::clear();
    if (m_tree)
        m_tree->resetTree();
    resetBox();
    m_showBackup.clear();
    m_moveBackup.clear();
    m_cleanupFile.reset();
}

bool ScanPtrVec::getBoundingBox(float min[3], float max[3]) const
{
    // Without a valid box the outputs stay untouched, so the inverted start values never reach a
    // caller.
    if (!m_boxValid)
        return false;
    for (int k = 0; k < 3; ++k) {
        min[k] = float(m_boxMin[k]);
        max[k] = float(m_boxMax[k]);
    }
    return true;
}

bool ScanPtrVec::getBoundingBox(double min[3], double max[3]) const
{
    if (!m_boxValid)
        return false;
    std::copy(m_boxMin, m_boxMin + 3, min);
    std::copy(m_boxMax, m_boxMax + 3, max);
    return true;
}

void ScanPtrVec::setRegistrationParameters(const float values[3])
{
    bool changed = false;
    for (int k = 0; k < 3; ++k) {
        // Compared before it is overwritten, and all three values are stored even after a
        // difference is found. Setting equal values again keeps the search aids that are already
        // built.
        changed = changed || values[k] != m_values[k];
        m_values[k] = values[k];
    }
    if (changed)
        for (const ScanPtr& scan : *this)
            if (scan)
                scan->registrationOutdated = true;
}

void ScanPtrVec::getRegistrationParameters(PointCloudReg::Parameters& out) const
{
    const double c = double(m_values[0]);
    const double d = double(m_values[1]);
    const double p = double(m_values[2]);
    // First and last distances are equal, so the limits do not tighten during a run. Values of
    // 0.25, 0.5 and 0.125 give 0.5 for the two proj distances, 1.0 for the two cp distances, a
    // border radius of 0.5, a border plane distance of 0.125 and a probing cell of 0.125.
    out = PointCloudReg::Parameters(0.01);
    out.num_iterations = 1;
    out.first_max_overlap_distance_proj = d;
    out.last_max_overlap_distance_proj = d;
    out.first_max_overlap_distance_cp = 2.0 * d;
    out.last_max_overlap_distance_cp = 2.0 * d;
    out.min_points_in_overlap = 10;
    out.radius_border_criterion = 2.0 * c;
    out.enable_border_criterion = true;
    out.max_allowed_plane_distance_border = c * 0.5;
    out.probing_cell_size = p;
}

} // namespace Noxa
