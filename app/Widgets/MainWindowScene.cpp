// The scene and the camera: framing the scene, camera flights and target, the registration base
// plane and the correspondence lines.

#include "app/Widgets/MainWindow.h"

namespace Noxa {

void MainWindow::connectSceneCommands()
{
}

void MainWindow::slotSetSceneView()
{
}

void MainWindow::fitViewToBox(const Vec3f& /*a*/, const Vec3f& /*b*/, double /*angle*/)
{
}

void MainWindow::slotTargetChanged(Vec3d /*_target*/, bool /*_show*/)
{
}

void MainWindow::slotUpdateFramePositionTargetFovy(Vec3d /*_position*/, Vec3d /*_target*/, double /*_fovy*/,
                                                   bool /*_is_last_frame*/)
{
}

void MainWindow::slotUpdateFramePositionTargetUp(Vec3d /*_position*/, Vec3d /*_target*/, Vec3d /*_up*/,
                                                 bool /*_is_last_frame*/)
{
}

void MainWindow::slotUpdateRegistrationBasePlane()
{
}

void MainWindow::slotUpdateCorrespondenceVisualization(bool /*_clear_data*/)
{
}

} // namespace Noxa
