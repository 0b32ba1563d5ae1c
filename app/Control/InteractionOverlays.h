#pragma once
// The render objects in which the active interaction mode shows its transient state: scan-drag
// points and lines, the cleanup lasso, cursor sphere and cutting plane, the levelling patches,
// labels and new plane. The viewer draws them over the cached scene in every frame; a builder of
// the active mode's kind refills them after every change of the mode.

#include "gl/OpenGL/LineRenderObject.h"
#include "gl/OpenGL/MeshRenderObject.h"
#include "gl/OpenGL/PlaneRenderObject.h"
#include "gl/OpenGL/SelectionSphere.h"
#include "gl/OpenGL/TextRenderObject.h"

#include <memory>
#include <vector>

namespace Noxa {

class InteractionBase;

struct InteractionOverlays
{
    InteractionOverlays();

    // Empties every object: point and line lists cleared with their scaling back to 1, planes
    // cleared, texts released, both meshes given an empty mesh, the sphere hidden and coloured
    // colour 8 at alpha 0.5. The mesh upload makes the registered GL context current.
    void clear();

    std::shared_ptr<PlaneRenderObject> plane1;
    std::shared_ptr<PlaneRenderObject> plane2;
    std::shared_ptr<VertexRenderObject> points;
    std::shared_ptr<LineRenderObject> lines1;
    std::shared_ptr<LineRenderObject> lines2;
    std::vector<std::shared_ptr<TextRenderObject>> texts;
    std::shared_ptr<SelectionSphere> selectionSphere;
    std::shared_ptr<MeshRenderObject> mesh1;
    std::shared_ptr<MeshRenderObject> mesh2;
};

// Refills the overlays from the mode with the builder of its kind (scan move, scan levelling,
// cleanup). False, with the overlays untouched, for a mode of any other kind.
bool build_mode_overlays(InteractionOverlays& overlays, const InteractionBase& mode);

} // namespace Noxa
