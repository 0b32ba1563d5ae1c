#pragma once
// One scan position of the open project as the application works with it: its pose, its loaded
// cloud (display and registration), its selection and cleanup edits, its colour, its scanner icon
// and the correspondences of the last registration. A Qt object and a splat render object that the
// viewer draws; the scan list (ScanPtrVec) owns every scan through a shared pointer.
//
// A scan counts as loaded when it holds both a registration cloud and a level-of-detail manager:
//
//   scan->setPointCloud(cloud, false); // GUI thread: attaches the cloud, replays the edits
//   scan->createGLObjects();           // GUI thread: LOD buffers and icon (registered context)
//
// Everything here runs on the GUI thread. The background loader never touches a scan: it works on
// copies of the edits and hands its cloud back to the GUI thread (ScanPtrVec). prepareRegistration
// may run on a job's threads while the GUI thread leaves the scan alone.

#include "app/Data/CorrespondenceLines.h"
#include "base/Selection/SelectionOps.h"
#include "base/Selection/SelectionOpsList.h"
#include "base/Utils/VectorTypes.h"
#include "gl/OpenGL/SplatRenderObject.h"
#include "registration/PointCloudReg.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <Eigen/Core>

#include <array>
#include <memory>
#include <vector>

namespace Noxa {

class MeshRenderObject;
class SplatData;
class SplatDataSelection;

using Matrix4dArray = std::array<double, 16>; // column-major, translation in [12..14]

class Scan : public QObject, public SplatRenderObject
{
    Q_OBJECT

public:
    // One scan's part of an undo state.
    struct DataSnapshot
    {
        Matrix4dArray pose{};
        SelectionOpsList edits;    // copy of the user edits
        std::vector<bool> removed; // per point of the loaded cloud: bit 0x1; empty when not loaded
    };

    // The pose's 16 values in storage order (column-major). Doubles keep the millimetres of sites
    // far from the project origin; the float form is what older callers hand over.
    Scan(int id, const QString& name, const double pose[16]);
    Scan(int id, const QString& name, const float pose[16]);
    Scan(int id, const QString& name, const Eigen::Matrix4d& pose);
    ~Scan() override;

    // Attaches a loaded cloud: drops the old data (signal), adds or clears the status bits (0x1, 0x4),
    // replays the user and derived edits unless `editsApplied` says the loader already did with
    // the scan's current lists, stores the pose, marks the registration data outdated and makes a
    // selection. A null cloud leaves the scan unloaded.
    void setPointCloud(std::shared_ptr<SplatData> cloud, bool editsApplied = false);
    // Releases the selection, the LOD manager and the registration cloud, then emits the signal.
    void unloadPointCloud();
    bool isCloudLoaded() const { return m_regCloud && lod_manager; }
    // The registration cloud's points; null when not loaded.
    std::shared_ptr<SplatData> splatData() const;
    const std::shared_ptr<RegCloud>& regCloud() const { return m_regCloud; }
    const std::shared_ptr<SplatDataSelection>& selection() const { return m_selection; }

    // After a load: LOD buffers (rings off, levels from the cloud's partition) and, once, the
    // scanner icon. GL work; the GUI thread's registered context is made current for it.
    void createGLObjects();

    void storePose() { storedPose = transform; }
    Eigen::Matrix4d pose() const;
    void setPose(const Eigen::Matrix4d& pose);
    Eigen::Matrix4d storedPoseMatrix() const;

    // Before a registration run: the registration cloud takes the current pose.
    void syncRegCloudPose();
    // Builds the registration cloud's search aids; clears the outdated flag.
    void prepareRegistration(const PointCloudReg::Parameters& params);

    // The box of the loaded cloud's points in the scan's own frame; false when not loaded (an
    // empty cloud gives the origin). Kept from the load: edits only remove points.
    bool localBox(Vec3d& min, Vec3d& max) const;

    // The icon with the scan's pose; the icon exists once createGLObjects ran.
    std::shared_ptr<MeshRenderObject> iconRenderObject();
    bool hasIcon() const { return m_icon != nullptr; }
    void setIconHighlight(bool on);

    DataSnapshot captureSnapshot() const;
    void restoreSnapshot(const DataSnapshot& snapshot);

    // Marks removed exactly the points the user and derived edits select (bits 0x1 and 0x4 cleared
    // first) and writes the bits into the LOD buffers. Nothing when not loaded.
    void reapplyEdits();
    // Writes the cloud's current status bits (selected, removed) into the LOD buffers; nothing when
    // not loaded. For code that changed the bits directly, such as the cleanup mode.
    void uploadStatusBits() { updateLodStatusBits(); }

    // The edit lists as compact text: equal keys mean equal edits.
    QByteArray editsKey() const;

    QString name;
    bool shown = false;               // the Show box as last reported to the scan list
    bool registrationOutdated = true; // search aids must be built again before a registration
    Vec3f hsl{0.f, 0.f, 0.f};         // the scan's colour (hue, saturation, lightness)
    SelectionOpsList userEdits;       // the user's finished cleanup steps
    SelectionOps currentStep;         // the cleanup mode's unfinished step (timestamp -1)
    SelectionOpsList derivedEdits;    // further steps replayed after the user's
    std::shared_ptr<std::vector<PointCloudReg::Correspondence>> correspondences;
    CorrespondenceLines correspondenceLines;
    Matrix4dArray storedPose;

signals:
    void signalUnloadedPointCloud(int _scanId);

private:
    void initialise(int id, const double pose[16]);
    void createIcon();
    void updateLodStatusBits();

    std::shared_ptr<RegCloud> m_regCloud;
    std::shared_ptr<SplatDataSelection> m_selection;
    std::shared_ptr<MeshRenderObject> m_icon;
    bool m_box_valid = false;
    Vec3d m_box_min{0.0, 0.0, 0.0};
    Vec3d m_box_max{0.0, 0.0, 0.0};
};

using ScanPtr = std::shared_ptr<Scan>;

} // namespace Noxa
