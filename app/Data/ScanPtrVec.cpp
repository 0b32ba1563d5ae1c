#include "app/Data/ScanPtrVec.h"

#include "app/Processing/GuiThreadCheck.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "base/Color/ColorScheme.h"
#include "base/SplatCloud/SplatData.h"
#include "base/Utils/MatrixUtils.h"
#include "gl/OpenGL/SplatLODManager.h"
#include "platform/log/Log.h"
#include "scan/Project/ScanProjectData.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <limits>

namespace Noxa {

namespace {

constexpr double kBoxStart = double(std::numeric_limits<float>::max());
constexpr float kGreyedSaturation = 0.1f;

} // namespace

ScanPtrVec::ScanPtrVec(ScanProjectData* data, QObject* parent) : QObject(parent), m_data(data)
{
    qRegisterMetaType<Noxa::CloudLoadResult>("Noxa::CloudLoadResult");
    m_pool.setMaxThreadCount(1);
    m_smallPool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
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
    // Loads not started yet are dropped; running ones are waited for.
    for (QThreadPool* pool : {&m_pool, &m_smallPool}) {
        pool->clear();
        pool->waitForDone();
    }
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
    m_pool.clear();
    m_smallPool.clear();
    ++m_generation;
    m_pending.clear();
    for (const ScanPtr& scan : *this)
        if (scan)
            disconnect(scan.get(), nullptr, this, nullptr);
    std::vector<ScanPtr>::clear();
    if (m_tree)
        m_tree->resetTree();
    resetBox();
    m_showBackup.clear();
    m_moveBackup.clear();
    m_cleanupFile.reset();
}

void ScanPtrVec::setTreeWidget(GroupTreeWidget* tree)
{
    if (m_tree)
        disconnect(m_tree, nullptr, this, nullptr);
    m_tree = tree;
    if (!m_tree)
        return;
    connect(m_tree, &GroupTreeWidget::signalColumnChanged, this, &ScanPtrVec::slotCheckboxChanged);
    connect(m_tree, &GroupTreeWidget::signalGroupCollapsed, this, &ScanPtrVec::slotGroupCollapsed);
    connect(m_tree, &GroupTreeWidget::signalUnloadSelected, this, &ScanPtrVec::slotUnloadSelected);
}

GroupTreeWidget* ScanPtrVec::treeWidget() const
{
    return m_tree.data();
}

bool ScanPtrVec::addScan(const ScanPtr& scan, const std::vector<std::string>& groupHierarchy)
{
    if (!scan || scan->id != int(size())) {
        NOXA_LOG_S(ERROR) << "Scan " << (scan ? scan->id : -1) << " cannot take index " << size()
                          << " of the scan list";
        return false;
    }
    push_back(scan);
    connect(scan.get(), &Scan::signalUnloadedPointCloud, this, &ScanPtrVec::slotScanLoadStatusChanged);
    if (m_tree) {
        GroupTreeWidget::ScanItemInfo info;
        info.groupPath = GroupTreeWidget::groupPathFromUtf8(groupHierarchy);
        info.name = scan->name;
        info.scanId = scan->id;
        m_tree->addScanItem(info);
    }
    return true;
}

Scan* ScanPtrVec::scanAt(int id) const
{
    return validId(id) ? (*this)[size_t(id)].get() : nullptr;
}

QTreeWidgetItem* ScanPtrVec::itemOf(int id) const
{
    return m_tree && scanAt(id) ? m_tree->findScanItem(id) : nullptr;
}

bool ScanPtrVec::isChecked(int id, int column) const
{
    gui_thread_check("ScanPtrVec mark reader");
    const QTreeWidgetItem* item = itemOf(id);
    return item && item->checkState(column) == Qt::Checked;
}

void ScanPtrVec::setChecked(int id, int column, bool value)
{
    if (QTreeWidgetItem* item = itemOf(id))
        item->setCheckState(column, value ? Qt::Checked : Qt::Unchecked);
}

bool ScanPtrVec::isShown(int id) const
{
    return isChecked(id, ShowColumn);
}

bool ScanPtrVec::isMoveable(int id) const
{
    return isChecked(id, MoveColumn);
}

void ScanPtrVec::setShown(int id, bool value)
{
    setChecked(id, ShowColumn, value);
}

void ScanPtrVec::setMoveable(int id, bool value)
{
    setChecked(id, MoveColumn, value);
}

void ScanPtrVec::getCheckedIds(int column, std::vector<int>& ids) const
{
    gui_thread_check("ScanPtrVec::getCheckedIds");
    ids.clear();
    for (int id = 0; id < int(size()); ++id)
        if (isChecked(id, column))
            ids.push_back(id);
}

void ScanPtrVec::groupPath(int id, std::vector<std::string>& out) const
{
    gui_thread_check("ScanPtrVec::groupPath");
    out.clear();
    if (m_tree)
        m_tree->getGroupPath(id, out);
}

bool ScanPtrVec::getBoundingBox(float min[3], float max[3]) const
{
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

void ScanPtrVec::saveGroupExpansions(QJsonObject& out) const
{
    if (m_tree)
        m_tree->saveGroupExpansions(out);
}

void ScanPtrVec::loadGroupExpansions(const QJsonObject& in)
{
    if (m_tree)
        m_tree->loadGroupExpansions(in);
}

// --- loading ---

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
    request.scan = std::static_pointer_cast<void>(scan);
    request.generation = m_generation;
    request.user_edits = scan->userEdits;
    request.derived_edits = scan->derivedEdits;
    request.max_threads = m_loaderThreads;
    request.load_id = m_nextLoadId++;
    m_pending[scan->id] = PendingLoad{request.load_id, scan->editsKey()};

    // The file the loader reads: the cache when there is one.
    const QFileInfo cache(request.thumb_file);
    const qint64 bytes = cache.isFile() ? cache.size() : QFileInfo(request.point_file).size();
    const bool small = bytes <= kSmallCloudBytes;
    if (small)
        request.max_threads = 1;
    auto* loader = new SplatCloudLoader(std::move(request));
    connect(loader, &SplatCloudLoader::signalCloudGLCreated, this, &ScanPtrVec::slotCloudLoaded,
            Qt::QueuedConnection);
    connect(loader, &SplatCloudLoader::signalCloudLoadFailed, this, &ScanPtrVec::slotCloudLoadFailed,
            Qt::QueuedConnection);
    (small ? m_smallPool : m_pool).start(loader);
}

ScanPtr ScanPtrVec::acceptResult(const CloudLoadResult& result)
{
    if (result.generation != m_generation) {
        NOXA_LOG_S(INFO) << "Dropped the cloud of scan " << result.scan_id << " loaded for a closed project";
        return nullptr;
    }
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

void ScanPtrVec::slotCloudLoaded(Noxa::CloudLoadResult _result)
{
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
    const ScanPtr scan = acceptResult(_result);
    if (!scan)
        return;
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
                     << " active threads: " << m_pool.activeThreadCount() + m_smallPool.activeThreadCount();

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
        if (v[3] != 0.0)
            for (int r = 0; r < 3; ++r)
                v[r] /= v[3];
        for (int k = 0; k < 3; ++k) {
            m_boxMin[k] = std::min(m_boxMin[k], v[k]);
            m_boxMax[k] = std::max(m_boxMax[k], v[k]);
        }
    }
}

void ScanPtrVec::slotScanLoadStatusChanged(int _scan_id)
{
    const Scan* scan = scanAt(_scan_id);
    if (scan && m_tree)
        m_tree->setScanItemLoaded(_scan_id, scan->isCloudLoaded());
}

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

// --- colours and debounced signals ---

void ScanPtrVec::colorScan(Scan& scan)
{
    scan.hsl = scan_color_hsl(scan.id);
    applySaturation(scan, anyMoveable());
}

bool ScanPtrVec::anyMoveable() const
{
    for (int id = 0; id < int(size()); ++id)
        if (isMoveable(id))
            return true;
    return false;
}

void ScanPtrVec::applySaturation(Scan& scan, bool anyMoveable) const
{
    scan.hsl[1] = (!anyMoveable || isMoveable(scan.id)) ? 1.0f : kGreyedSaturation;
    const Vec3f rgb = scan_render_color(scan.hsl);
    scan.color = Vec4f(rgb[0], rgb[1], rgb[2], 1.f);
}

void ScanPtrVec::slotGroupCollapsed(QTreeWidgetItem* _group_item)
{
    if (_group_item)
        _group_item->setCheckState(MoveColumn, Qt::Unchecked);
}

void ScanPtrVec::slotEmitMoveablesChangedSoon()
{
    m_moveTimer.start();
}

void ScanPtrVec::slotEmitMoveablesChanged()
{
    m_moveTimer.stop();
    const bool any = anyMoveable();
    for (const ScanPtr& scan : *this)
        if (scan)
            applySaturation(*scan, any);
    NOXA_LOG_S(INFO) << "emit signalMoveablesChanged";
    emit signalMoveablesChanged();
}

void ScanPtrVec::slotEmitShowChangedSoon()
{
    m_showTimer.start();
}

void ScanPtrVec::slotEmitShowChanged()
{
    m_showTimer.stop();
    NOXA_LOG_S(INFO) << "emit signalShowChanged";
    slotUpdateLODEnable();
    emit signalShowChanged();
}

// --- toggles ---

bool ScanPtrVec::toggleShowSelection()
{
    return toggleSelection(ShowColumn, m_showBackup);
}

bool ScanPtrVec::toggleMoveSelection()
{
    return toggleSelection(MoveColumn, m_moveBackup);
}

bool ScanPtrVec::toggleSelection(int column, std::vector<bool>& backup)
{
    if (backup.size() == size()) {
        for (int id = 0; id < int(backup.size()); ++id)
            setChecked(id, column, backup[size_t(id)]);
        backup.clear();
        return false;
    }
    std::vector<bool> states(size(), false);
    std::vector<int> selected;
    for (int id = 0; id < int(size()); ++id) {
        states[size_t(id)] = isChecked(id, column);
        const QTreeWidgetItem* item = itemOf(id);
        if (item && item->isSelected())
            selected.push_back(id);
    }
    if (selected.empty())
        return false;
    backup = states;
    for (int id = 0; id < int(size()); ++id)
        setChecked(id, column, false);
    for (int id : selected)
        setChecked(id, column, true);
    return true;
}

// --- edits ---

std::vector<CleanupScanEdits> ScanPtrVec::cleanupScans()
{
    std::vector<CleanupScanEdits> out;
    for (const ScanPtr& scan : *this) {
        if (!scan)
            continue;
        CleanupScanEdits e;
        const bool known = m_data && uint64_t(scan->id) < m_data->scanpos_count();
        e.name = known ? QString::fromStdString(m_data->scanpos_name(uint64_t(scan->id))) : scan->name;
        e.hash = known ? QString::fromStdString(m_data->scanpos_hash(uint64_t(scan->id))) : QString();
        e.edits = &scan->userEdits;
        out.push_back(e);
    }
    return out;
}

bool ScanPtrVec::saveCleanup(const QString& path, bool onlyIfChanged)
{
    return m_cleanupFile.save(path, cleanupScans(), onlyIfChanged);
}

bool ScanPtrVec::loadCleanup(const QString& path, QString* error)
{
    if (!m_cleanupFile.load(path, cleanupScans(), nullptr, error))
        return false;
    // Every loaded cloud shows its new edits, also a scan the file had no entry for.
    for (const ScanPtr& scan : *this)
        if (scan && scan->splatData())
            scan->reapplyEdits();
    return true;
}

void ScanPtrVec::resetEditings()
{
    m_cleanupFile.reset();
    for (const ScanPtr& scan : *this) {
        if (!scan)
            continue;
        scan->userEdits.clear();
        if (scan->splatData())
            scan->reapplyEdits();
    }
}

void ScanPtrVec::captureSnapshots(std::vector<Scan::DataSnapshot>& out) const
{
    out.clear();
    out.resize(size());
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i])
            out[i] = (*this)[i]->captureSnapshot();
}

} // namespace Noxa
