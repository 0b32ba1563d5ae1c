/*
 * Joins a scan's pose, cloud, edits and render objects. Attaching a cloud first unloads the old
 * one, then replays the edits into the cloud's status bits; createGLObjects() afterwards uploads
 * that cloud to a level-of-detail manager. Later edits take the same path: the bits change in the
 * cloud first and are then copied to the LOD buffers. Snapshots save and restore the pose, the
 * user edits and the removed bits.
 */
#include "app/Data/Scan.h"

#include "app/Data/ScanEdits.h"
#include "app/Data/ScanIcon.h"
#include "base/Color/ColorScheme.h"
#include "base/Geometry/IconQuadMesh.h"
#include "base/SplatCloud/SpacePartition.h"
#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataSelection.h"
#include "gl/OpenGL/LODStops.h"
#include "gl/OpenGL/MeshRenderObject.h"
#include "gl/OpenGL/SplatLODManager.h"
#include "platform/log/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Noxa {

namespace {

const char* const kLodRings = "( 0, 2 ),( 1, 5 ),( 2, 10 ),( 3, 20 ),( 4, 40 )";
constexpr float kIconSizeNormal = 0.25f;
constexpr float kIconSizeHighlighted = 0.75f;

} // namespace

Scan::Scan(int id, const QString& name_, const double pose[16]) : name(name_)
{
    initialise(id, pose);
}

Scan::Scan(int id, const QString& name_, const float pose[16]) : name(name_)
{
    double d[16];
    for (int i = 0; i < 16; ++i)
        d[i] = double(pose[i]);
    initialise(id, d);
}

Scan::Scan(int id, const QString& name_, const Eigen::Matrix4d& pose) : name(name_)
{
    // Eigen stores a matrix column by column by default, the same order as transform, so the
    // values pass on without transposing.
    initialise(id, pose.data());
}

Scan::~Scan() = default;

// The constructors all end here. The stored pose starts equal to the current one, so a new scan
// does not count as moved.
void Scan::initialise(int id_, const double pose[16])
{
    id = id_;
    for (int i = 0; i < 16; ++i)
        transform[size_t(i)] = pose[i];
    storedPose = transform;
}

std::shared_ptr<SplatData> Scan::splatData() const
{
    return m_regCloud ? m_regCloud->data : nullptr;
}

Eigen::Matrix4d Scan::pose() const
{
    // The map only views the array; returning a matrix by value copies it, so the result stays
    // valid when transform changes.
    return Eigen::Map<const Eigen::Matrix4d>(transform.data());
}

void Scan::setPose(const Eigen::Matrix4d& pose)
{
    Eigen::Map<Eigen::Matrix4d>(transform.data()) = pose;
}

Eigen::Matrix4d Scan::storedPoseMatrix() const
{
    return Eigen::Map<const Eigen::Matrix4d>(storedPose.data());
}

void Scan::unloadPointCloud()
{
    // The selection was made from a plain pointer to the cloud, so it goes before the cloud may be
    // freed. The signal comes last: slots find the scan already unloaded. It is also emitted when
    // nothing was loaded.
    m_selection.reset();
    lod_manager.reset();
    m_regCloud.reset();
    m_box_valid = false;
    emit signalUnloadedPointCloud(id);
}

bool Scan::localBox(Vec3d& min, Vec3d& max) const
{
    // Both outputs are written even when the result is false, so the caller must check it before
    // using them.
    min = m_box_min;
    max = m_box_max;
    return m_box_valid && m_regCloud;
}

void Scan::setPointCloud(std::shared_ptr<SplatData> cloud, bool editsApplied)
{
    // Runs for a null cloud too, which makes setPointCloud(nullptr) an unload.
    unloadPointCloud();
    if (!cloud)
        return;
    m_regCloud = std::make_shared<RegCloud>(id);
    m_regCloud->data = cloud;
    storePose();
    // The replay adds missing status bits itself. When the loader has already replayed the edits,
    // only the presence of the bits is ensured, so its removed marks stay.
    if (!editsApplied)
        replay_cleanup_edits(*cloud, userEdits, derivedEdits);
    else if (!cloud->has_status_bits())
        cloud->add_status_bits();
    registrationOutdated = true;
    m_selection = std::make_shared<SplatDataSelection>(cloud.get());

    Vec3f lo(0.f, 0.f, 0.f), hi(0.f, 0.f, 0.f);
    if (cloud->num_points() > 0)
        cloud->bounding_box(lo, hi, 0.f);
    for (int k = 0; k < 3; ++k) {
        m_box_min[k] = double(lo[k]);
        m_box_max[k] = double(hi[k]);
    }
    m_box_valid = true;
}

void Scan::createGLObjects()
{
    const std::shared_ptr<SplatData> cloud = splatData();
    if (!cloud || cloud->num_points() == 0) {
        lod_manager.reset();
    } else {
        LODStops stops;
        stops.set_preset(2);
        stops.ring_switch = false;
        stops.occlusion_switch = false;
        stops.frustum_switch = false;
        create_lod_manager(stops);
        lod_manager->upload(cloud, false, -1);
        lod_manager->stops().set_from_string(kLodRings, false);
        const std::shared_ptr<SpacePartition>& partition = cloud->space_partition();
        const uint32_t levels = partition ? partition->lod_levels : lod_manager->level_count();
        // max_level is an index counted from 0: 5 levels give 4. No levels give 0 rather than -1.
        lod_manager->stops().max_level = levels > 0 ? int32_t(levels) - 1 : 0;
        registrationOutdated = true;
    }
    // Unloading keeps the icon, so a later load uses the same one again.
    if (!m_icon)
        createIcon();
}

void Scan::createIcon()
{
    m_icon = std::make_shared<MeshRenderObject>();
    m_icon->id = id;
    m_icon->icon_size = kIconSizeNormal;
    // One picture for every icon; without a context now, this icon makes its own at its first draw.
    m_icon->shared_texture = scan_icon_texture();
    if (m_icon->shared_texture)
        m_icon->set_mesh(create_icon_quad_mesh());
    else
        m_icon->set_textured_mesh(create_icon_quad_mesh(), scan_icon_image());
}

std::shared_ptr<MeshRenderObject> Scan::iconRenderObject()
{
    // The icon holds its own copy of the pose, refreshed only here; after a setPose() it must be
    // fetched again to follow.
    if (m_icon)
        m_icon->transform = transform;
    return m_icon;
}

void Scan::setIconHighlight(bool on)
{
    if (!m_icon)
        return;
    if (on) {
        const Vec3f c = ColorScheme::to_float(colorScheme().fixed[ColorScheme::Highlight]);
        m_icon->color = Vec4f(c[0], c[1], c[2], 1.f);
        m_icon->icon_size = kIconSizeHighlighted;
    } else {
        m_icon->color = Vec4f(1.f, 1.f, 1.f, 1.f);
        m_icon->icon_size = kIconSizeNormal;
    }
}

void Scan::syncRegCloudPose()
{
    // The registration cloud has its own pose, which setPose() does not reach; without this call a
    // run would start from the old one.
    if (m_regCloud)
        m_regCloud->pose = pose();
}

void Scan::prepareRegistration(const PointCloudReg::Parameters& params)
{
    // Without a cloud nothing is built and registrationOutdated stays as it is.
    if (!m_regCloud)
        return;
    m_regCloud->prepare(params);
    registrationOutdated = false;
}

Scan::DataSnapshot Scan::captureSnapshot() const
{
    DataSnapshot s;
    s.pose = transform;
    s.edits = userEdits;
    const std::shared_ptr<SplatData> cloud = splatData();
    // An unloaded scan leaves `removed` empty, so its size no longer fits once a cloud with points
    // is there. A cloud without status bits gives false for every point.
    if (cloud) {
        s.removed.resize(size_t(cloud->num_points()));
        for (size_t i = 0; i < s.removed.size(); ++i)
            s.removed[i] =
                cloud->has_status_bits() && cloud->test_status_bit(i, SplatDataBase::kStatusRemoved);
    }
    return s;
}

void Scan::restoreSnapshot(const DataSnapshot& s)
{
    transform = s.pose;
    storedPose = s.pose;
    NOXA_LOG_S(INFO) << "Restoring " << s.edits.size() << " cleanup steps";
    userEdits = s.edits; // a copy is marked changed: the next save writes the cleanup file
    const std::shared_ptr<SplatData> cloud = splatData();
    if (!cloud)
        return;
    // Saved bits fit only a cloud with the same number of points. A snapshot taken while unloaded
    // has 0 bits against, say, 1000 points, so the removed points are worked out again from the
    // restored user edits and the present derived ones, which the snapshot does not hold.
    if (s.removed.size() != cloud->num_points()) {
        NOXA_LOG_S(INFO) << "Restoring deletion from cleanups";
        reapplyEdits();
        return;
    }
    NOXA_LOG_S(INFO) << "Restoring deletion from bits";
    if (!cloud->has_status_bits())
        cloud->add_status_bits();
    bool changed = false;
    for (size_t i = 0; i < s.removed.size(); ++i) {
        // Only differing bits are written, and equal states skip the LOD update. Selected bits
        // stay as they are here, whereas the replay above clears them.
        if (cloud->test_status_bit(i, SplatDataBase::kStatusRemoved) != s.removed[i]) {
            cloud->set_status_bit(i, SplatDataBase::kStatusRemoved, s.removed[i]);
            changed = true;
        }
    }
    if (changed)
        updateLodStatusBits();
}

void Scan::reapplyEdits()
{
    const std::shared_ptr<SplatData> cloud = splatData();
    if (!cloud)
        return;
    replay_cleanup_edits(*cloud, userEdits, derivedEdits);
    updateLodStatusBits();
}

void Scan::updateLodStatusBits()
{
    const std::shared_ptr<SplatData> cloud = splatData();
    // Between setPointCloud() and createGLObjects() there is a cloud but no manager yet; the bits
    // then change in the cloud alone.
    if (lod_manager && cloud)
        lod_manager->update_status_bits(*cloud, false);
}

QByteArray Scan::editsKey() const
{
    QJsonObject user, derived;
    userEdits.to_json(user);
    derivedEdits.to_json(derived);
    // The two lists stay separate elements, so moving a step from the user's list to the derived
    // one changes the key.
    QJsonArray both;
    both.append(user);
    both.append(derived);
    return QJsonDocument(both).toJson(QJsonDocument::Compact);
}

} // namespace Noxa
