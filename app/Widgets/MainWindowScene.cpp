// The scene and the camera: framing the scene, camera flights and target, the registration base
// plane and the correspondence lines.

#include "app/Control/InteractionBase.h"
#include "app/Data/AppData.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "app/Widgets/IdButton.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/StatusBar.h"
#include "gl/Camera/CameraModifierExtern.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/GLCamera.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/OpenGL/RenderObject.h"
#include "gl/Viewer/QGLViewerWidget.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>

namespace Noxa {

namespace {

// Half the height of the slice around the base plane that the top-down view keeps.
constexpr double kBasePlaneSliceHalf = 0.1;
constexpr double kPlaneExtent = 1000.0;
constexpr int kLoadFailedNoticeMs = 15000;
// How far around its origin a scan without a loaded cloud is framed.
constexpr double kUnloadedScanReach = 10.0;

} // namespace

void MainWindow::connectSceneCommands()
{
    CameraModifierPositionTarget* orbit = mp_camera_position_target.get();
    // Direct: the marker and the mode's target follow before the frame that shows the move.
    connect(orbit, &CameraModifierPositionTarget::signalTargetChanged, this, &MainWindow::slotTargetChanged,
            Qt::DirectConnection);
    connect(orbit, &CameraModifierPositionTarget::signalFlyAroundTargetSet, this,
            &MainWindow::slotRotateAroundTargetInternalToggle);
    connect(&m_camera_animator, &CameraAnimator::signalUpdateFramePositionTargetFovy, this,
            &MainWindow::slotUpdateFramePositionTargetFovy);

    ScanPtrVec* scans = &AppData::instance().scans;
    connect(scans, &ScanPtrVec::signalViewerUpdateRequired, mp_viewer, &MainViewer::slotRedrawAll);
    connect(scans, &ScanPtrVec::signalSetViewRequired, this, &MainWindow::slotSetSceneView);
    connect(scans, &ScanPtrVec::signalMoveablesChanged, this, &MainWindow::slotUpdateRegistrationBasePlane);
    connect(scans, &ScanPtrVec::signalShowChanged, this, &MainWindow::slotUpdateRegistrationBasePlane);
    connect(scans, &ScanPtrVec::signalCloudLoadFailed, this, &MainWindow::slotScanLoadFailed);
    connect(mp_tw_scan_positions, &GroupTreeWidget::signalScanDoubleClicked, this,
            &MainWindow::slotFlyToScan);

    for (QDoubleSpinBox* box : {mp_sb_proximity, mp_sb_probing_density, mp_sb_registration_sampling})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                &MainWindow::slotRegistrationParameterChanged);
    for (QComboBox* box : {mp_cb_probing_density, mp_cb_proximity, mp_cb_registration_sampling})
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &MainWindow::slotRegistrationParameterChanged);
}

void MainWindow::slotScanLoadFailed(int _scan_id, QString _message)
{
    Q_UNUSED(_scan_id);
    if (mp_status)
        mp_status->showNotice(QStringLiteral("Scan load"), _message, kLoadFailedNoticeMs);
}

void MainWindow::slotSetSceneView()
{
    double a[3], b[3];
    if (!AppData::instance().scans.getBoundingBox(a, b))
        return;
    std::cout << std::fixed << std::setprecision(3) << "slotSetSceneView: " << a[0] << " " << a[1] << " "
              << a[2] << " - " << b[0] << " " << b[1] << " " << b[2] << std::defaultfloat << std::endl;
    fitViewToBox(Vec3d(a[0], a[1], a[2]), Vec3d(b[0], b[1], b[2]), 40.0);
}

void MainWindow::slotFlyToScan(int _scan_id)
{
    const Scan* scan = AppData::instance().scans.scanAt(_scan_id);
    if (!scan)
        return;
    Vec3d lo, hi;
    if (!scan->localBox(lo, hi)) {
        lo = Vec3d(-kUnloadedScanReach, -kUnloadedScanReach, -kUnloadedScanReach);
        hi = -lo;
    }
    // The box's centre and half diagonal in the world, in double: the pose may lie on a national
    // grid.
    const Eigen::Matrix4d pose = scan->pose();
    const Eigen::Vector4d centre =
        pose * Eigen::Vector4d(0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1]), 0.5 * (lo[2] + hi[2]), 1.0);
    const Vec3d target(centre[0], centre[1], centre[2]);
    const double radius =
        std::max(0.5 * (hi - lo).norm() * pose.topLeftCorner<3, 3>().norm() / std::sqrt(3.0), 0.1);

    Vec3d position, old_target, up;
    mp_camera_position_target->getPositionTargetUp(position, old_target, up);
    Vec3d direction = position - old_target;
    if (!(direction.norm() > 1e-9))
        direction = Vec3d(0.0, -std::sin(40.0 * M_PI / 180.0), std::cos(40.0 * M_PI / 180.0));
    direction.normalize();
    // Far enough that the box's sphere fits the narrower side of the view.
    const GLCamera& camera = *mp_scene_observer->camera;
    const double fovy = camera.getFovy() * M_PI / 180.0;
    const double fovx = camera.fov() * M_PI / 180.0;
    const double half_angle = 0.5 * std::max(std::min(fovx, fovy), 1e-3);
    const Vec3d to_position = target + direction * (radius / std::sin(half_angle));

    std::cout << std::fixed << std::setprecision(3) << "slotFlyToScan: " << _scan_id << " " << target[0]
              << " " << target[1] << " " << target[2] << " radius " << radius << std::defaultfloat
              << std::endl;
    if (mp_scene_observer->cameraModifier() == mp_camera_position_target)
        mp_camera_position_target->flyTo(to_position, target, camera.getFovy());
    else
        mp_camera_position_target->setPositionTarget(to_position, target);
    mp_scene_observer->markChanged();
}

void MainWindow::fitViewToBox(const Vec3f& a, const Vec3f& b, double angle)
{
    fitViewToBox(Vec3d(a[0], a[1], a[2]), Vec3d(b[0], b[1], b[2]), angle);
}

void MainWindow::fitViewToBox(const Vec3d& a, const Vec3d& b, double angle)
{
    const double half = 0.5 * (b - a).norm();
    mp_scene_observer->setSceneSize(float(half));
    const Vec3d centre = 0.5 * (a + b);
    const double rad = angle * M_PI / 180.0;
    const Vec3d direction(0.0, -std::sin(rad), std::cos(rad));
    mp_camera_position_target->setPositionTarget(centre + half * direction, centre);
    mp_scene_observer->markChanged();

    // The plane is centred on the scans, somewhere in the box: three half diagonals reach every
    // corner from there. (A georeferenced box lies millions of metres from the world origin, so its
    // distance from there says nothing about the scene's size.)
    m_viewer_overlays.interaction.base_plane_size = 3.0 * half;
    AppData::instance().basePlane.set_size(m_viewer_overlays.interaction.base_plane_size);
}

void MainWindow::slotTargetChanged(Vec3d _target, bool _show)
{
    // The marker's vertex sits at its own origin and its transform carries the target, so that the
    // marker is drawn relative to the camera also far from the world origin.
    VertexRenderObject& marker = *m_viewer_overlays.targetMarker;
    marker.clear();
    marker.visible = _show;
    place_at(marker, _target);
    if (_show)
        marker.add_vertex(LineVertex{Vec3f(0.f, 0.f, 0.f), Vec4f(1.f, 1.f, 1.f, 1.f), 6.f});

    if (InteractionBase* mode = m_interaction_pair.active)
        mode->setTarget(_target, _show);

    RegistrationBasePlane& base = AppData::instance().basePlane;
    if (base.defined && _show) {
        base.plane.set(_target, Vec3d(1, 0, 0), Vec3d(0, 1, 0), kPlaneExtent, kPlaneExtent);
        base.update();
    }
    mp_gl_viewer_widget->update();
}

void MainWindow::slotUpdateFramePositionTargetFovy(Vec3d _position, Vec3d _target, double _fovy,
                                                   bool _is_last_frame)
{
    mp_camera_position_target->setPositionTarget(_position, _target);
    if (mp_scene_observer->camera)
        mp_scene_observer->camera->setFovy(float(_fovy));
    mp_gl_viewer_widget->update();
    // The viewer takes no input during a flight.
    mp_gl_viewer_widget->setEnabled(_is_last_frame);
    if (_is_last_frame)
        mp_viewer->slotUpdatePickBuffer();
}

void MainWindow::slotUpdateFramePositionTargetUp(Vec3d _position, Vec3d _target, Vec3d _up,
                                                 bool _is_last_frame)
{
    // The state writes the frame into the camera (State.cpp); the window draws it and takes input
    // again after the last one.
    Q_UNUSED(_position);
    Q_UNUSED(_target);
    Q_UNUSED(_up);
    mp_gl_viewer_widget->update();
    mp_gl_viewer_widget->setEnabled(_is_last_frame);
    if (_is_last_frame)
        mp_viewer->slotUpdatePickBuffer();
}

void MainWindow::slotUpdateRegistrationBasePlane()
{
    AppData& data = AppData::instance();
    Vec3d sum(0, 0, 0);
    int n = 0;
    for (int id = 0; id < int(data.scans.size()); ++id) {
        const Scan* scan = data.scans.scanAt(id);
        if (!scan || !data.scans.isMoveable(id) || !data.scans.isShown(id))
            continue;
        const std::array<double, 16>& t = scan->transform;
        Vec3d origin(t[12], t[13], t[14]);
        if (t[15] != 0.0)
            origin /= t[15];
        sum += origin;
        ++n;
    }

    RegistrationBasePlane& base = data.basePlane;
    base.defined = false;
    if (n > 0) {
        const Vec3d mean = sum / double(n);
        base.center = mean;
        Vec3d centre = mean;
        const InteractionBase* mode = m_interaction_pair.active;
        if (mode && mode->targetSet()) {
            centre = mode->targetDouble();
            std::cout << "slotUpdateRegistrationBasePlane. center from picker" << std::endl;
        } else {
            std::cout << "slotUpdateRegistrationBasePlane. center from " << n << " scan positions "
                      << std::endl;
        }
        std::cout << "scan cofg: " << mean[0] << " " << mean[1] << " " << mean[2] << std::endl;
        base.defined = base.plane.set(centre, Vec3d(1, 0, 0), Vec3d(0, 1, 0), kPlaneExtent, kPlaneExtent);
        // The drawn plane follows at once, not at the next move of the scan move mode.
        base.update();
    }
    if (base.defined) {
        // The top-down view keeps a slice around the plane; the shaders keep the side each normal
        // points to, so both normals point into the slice.
        ClipPlanes& clip = m_viewer_overlays.clipPlanes;
        clip.clear();
        const Vec3d normal = (base.plane.u % base.plane.v).normalized();
        const Vec3d& origin = base.plane.origin;
        std::cout << "Set clipplane: " << origin[0] << " " << origin[1] << " " << origin[2] << std::endl;
        const Vec3d up(0, 0, kBasePlaneSliceHalf);
        clip.add(origin + up, -normal);
        clip.add(origin - up, normal);
    }
    mp_scene_observer->markChanged();
    mp_gl_viewer_widget->update();
}

void MainWindow::slotUpdateCorrespondenceVisualization(bool _clear_data)
{
    mp_actionRegistrationStatistics->setEnabled(!_clear_data);
    mp_b_registration_statistics->setEnabled(!_clear_data);
    ScanPtrVec& scans = AppData::instance().scans;
    const bool show = mp_actionViewShowAttractionLines->isChecked();
    for (const ScanPtr& scan : scans) {
        if (!scan)
            continue;
        if (_clear_data)
            scan->correspondences.reset();
        // Scans added since the View menu last changed show their lines as the menu says.
        scan->correspondenceLines.show = show;
    }
    scans.updateCorrespondenceVisualization();
    mp_viewer->slotRedrawAll();
}

} // namespace Noxa
