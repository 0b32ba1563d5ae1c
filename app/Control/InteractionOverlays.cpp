#include "app/Control/InteractionOverlays.h"

#include "base/Color/ColorScheme.h"

namespace Noxa {

InteractionOverlays::InteractionOverlays()
    : plane1(std::make_shared<PlaneRenderObject>(5)), plane2(std::make_shared<PlaneRenderObject>(5)),
      points(std::make_shared<VertexRenderObject>()), lines1(std::make_shared<LineRenderObject>()),
      lines2(std::make_shared<LineRenderObject>()), selectionSphere(std::make_shared<SelectionSphere>()),
      mesh1(std::make_shared<MeshRenderObject>()), mesh2(std::make_shared<MeshRenderObject>())
{
    selectionSphere->visible = false;
}

void InteractionOverlays::clear()
{
    for (VertexListRenderObject* list : {static_cast<VertexListRenderObject*>(points.get()),
                                         static_cast<VertexListRenderObject*>(lines1.get()),
                                         static_cast<VertexListRenderObject*>(lines2.get())})
        list->clear();
    points->scaling = 1.f;
    lines1->scaling = 1.f;
    lines2->scaling = 1.f;
    plane1->clear();
    plane2->clear();
    texts.clear();
    const TriMeshd empty;
    mesh1->upload_mesh(empty);
    mesh2->upload_mesh(empty);
    selectionSphere->visible = false;
    const Vec3f loaded = ColorScheme::to_float(colorScheme().fixed[ColorScheme::Loaded]);
    selectionSphere->color = Vec4f(loaded[0], loaded[1], loaded[2], 0.5f);
}

bool build_mode_overlays(InteractionOverlays& overlays, const InteractionBase& mode)
{
    // The builders of the scan move, levelling and cleanup modes are dispatched here by the mode's
    // kind; no mode of those kinds exists in this build yet.
    (void)overlays;
    (void)mode;
    return false;
}

} // namespace Noxa
