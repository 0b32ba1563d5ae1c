// The application viewer's pick buffers: the scans' splats, then the scan-position icons, each
// drawn with colour ids into the pick frame buffer and read back into its colour picking.
#include <GL/glew.h>

#include "app/Data/Scan.h"
#include "app/Widgets/AppViewerWidget.h"
#include "app/Widgets/ViewerTargets.h"
#include "base/SplatCloud/SplatData.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/MeshRenderer.h"
#include "gl/OpenGL/SplatRenderer.h"

#include <QOpenGLWidget>

#include <iostream>

namespace Noxa {

void AppViewerWidget::slotUpdatePickBuffer()
{
    if (!m_initialized)
        return;
    // An OpenGL widget host makes its context current on its own surface, which the registry
    // cannot do once the widget has released the context (after a resize, for one).
    if (auto* widget = qobject_cast<QOpenGLWidget*>(m_host))
        widget->makeCurrent();
    if (!make_registered_context_current("AppViewerWidget::slotUpdatePickBuffer"))
        return;
    glFinish();
    const std::vector<Scan*> scans = participatingScans();
    setObserverContent(scans);
    m_scene_observer->update(0.0);
    const ViewState& view = *m_scene_observer->viewState();
    std::cout << "slotUpdatePickBuffer: ";
    ViewerTargets& t = *m_targets;
    glViewport(0, 0, m_offscreen_width, m_offscreen_height);
    t.pick.clear();

    SplatCloudColorPicking& splats = *m_picking->splats;
    splats.clear_objects();
    for (Scan* scan : scans) {
        splats.set_object(scan->splatData().get(), scan->transform.data(), scan->id);
        m_renderers->splat->draw_pick(scan, &t.pick, view);
    }
    std::cout << "Splats ";
    glFinish();
    std::vector<uint8_t> primitives, objects;
    t.layers.get_pick_images(t.pickPrimitive, t.pickObject, primitives, objects);
    splats.set_pick_images(t.layers.width(), t.layers.height(), primitives, objects);

    t.pick.clear();
    // With the icons hidden the buffer stays cleared (all ids 0): no icon can be picked.
    if (m_icon_render_mode != 0) {
        MeshColorPicking& icons = *m_picking->icons;
        icons.clear_objects();
        std::vector<std::shared_ptr<MeshRenderObject>> list;
        for (Scan* scan : scans) {
            std::shared_ptr<MeshRenderObject> icon = scan->iconRenderObject();
            if (!icon || !icon->mesh())
                continue;
            list.push_back(icon);
            icons.set_object(icon->mesh().get(), scan->transform.data(), scan->id);
        }
        glViewport(0, 0, m_offscreen_width, m_offscreen_height);
        glDepthMask(GL_TRUE);
        m_renderers->mesh->draw_pick(list, &t.pick, view, "pick_icons");
        std::cout << "ScanPositions";
        glFinish();
    }
    std::cout << std::endl;
    t.layers.get_pick_images(t.pickPrimitive, t.pickObject, primitives, objects);
    m_picking->icons->set_pick_images(t.layers.width(), t.layers.height(), primitives, objects);
}

} // namespace Noxa
