/*
 * Fills the records that own the viewer's renderers and its target marker; the renderer headers
 * are included here because make_shared needs the complete types that the header only
 * forward-declares.
 */
#include "app/Widgets/ViewerRecords.h"

#include "gl/OpenGL/MeshRenderer.h"
#include "gl/OpenGL/OverlayRenderers.h"
#include "gl/OpenGL/ScreenSpaceRenderer.h"
#include "gl/OpenGL/SplatRenderer.h"
#include "gl/OpenGL/TextRenderer.h"

namespace Noxa {

RendererSet RendererSet::create()
{
    RendererSet set;
    set.splat = std::make_shared<SplatRenderer>();
    set.mesh = std::make_shared<MeshRenderer>();
    set.line = std::make_shared<LineRenderer>();
    set.vertex = std::make_shared<VertexRenderer>();
    set.plane = std::make_shared<PlaneRenderer>();
    set.screenSpace = std::make_shared<ScreenSpaceRenderer>();
    set.text = std::make_shared<TextRenderer>();
    return set;
}

ViewerOverlays::ViewerOverlays() : targetMarker(std::make_shared<VertexRenderObject>())
{
    // The marker object exists from the start but hidden, so its pointer can be used before there
    // is a target to show.
    targetMarker->visible = false;
}

void ViewerOverlays::clear()
{
    targetMarker->clear();
}

} // namespace Noxa
