// The main window's records for its viewer: renderers, pick buffers, camera stack, and the viewer
// itself in the form's OpenGL host.

#include "app/Data/AppData.h"
#include "app/Widgets/CameraStack.h"
#include "app/Widgets/MainWindow.h"
#include "gl/Camera/CameraModifierExtern.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/OpenGL/SplatRenderer.h"
#include "gl/Viewer/QGLViewerWidget.h"

namespace Noxa {

void MainWindow::createRenderers()
{
    // GL-free here; the viewer initialises them with its context.
    m_renderer_set = RendererSet::create();
    // Scans are seen from their front only and cut by the clip planes of the cleanup.
    m_renderer_set.splat->set_backface_culling(true);
    m_renderer_set.splat->set_splat_clipping(true);
    m_renderer_set.splat->set_clip_planes(&m_viewer_overlays.clipPlanes);
}

void MainWindow::createCameraStack()
{
    m_color_picking.splats = std::make_shared<SplatCloudColorPicking>();
    m_color_picking.icons = std::make_shared<MeshColorPicking>();
    CameraStack stack = CameraStack::create(m_color_picking);
    mp_scene_observer = stack.observer;
    mp_rig_identity = stack.rigIdentity;
    mp_camera_position_target = stack.positionTarget;
    mp_camera_extern = stack.cameraExtern;
}

void MainWindow::createViewer()
{
    MainViewerRecords records;
    records.observer = mp_scene_observer;
    records.picking = &m_color_picking;
    records.renderers = &m_renderer_set;
    records.overlays = &m_viewer_overlays;
    records.modes = &m_interaction_pair;
    AppData& data = AppData::instance();
    records.scene = ViewerScene{&data.scans, &data.basePlane, &data.guiParameters};
    mp_viewer = create_main_viewer(records, mp_gl_viewer_widget);
    m_viewer_index = mp_gl_viewer_widget->addViewer(mp_viewer);
    mp_gl_viewer_widget->setCurrentViewer(m_viewer_index);
}

} // namespace Noxa
