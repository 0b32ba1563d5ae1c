#pragma once
// Records of the main window that its viewer works with through pointers. The main window owns
// them and they outlive the viewer:
//
//   ColorPickingPair picking{std::make_shared<SplatCloudColorPicking>(),
//   std::make_shared<MeshColorPicking>()}; RendererSet renderers = RendererSet::create(); ViewerOverlays
//   overlays; InteractionPair modes;

#include "gl/OpenGL/ClipPlanes.h"
#include "gl/OpenGL/ColorPicking.h"
#include "gl/OpenGL/LineRenderObject.h"

#include <memory>

namespace Noxa {

class InteractionBase;
class LineRenderer;
class MeshRenderer;
class PlaneRenderer;
class ScreenSpaceRenderer;
class SplatRenderer;
class TextRenderer;
class VertexRenderer;

// The pick buffers of the scans and of the scan-position icons; the camera modifiers, the modes
// and the collection picker read the same objects.
struct ColorPickingPair
{
    std::shared_ptr<SplatCloudColorPicking> splats;
    std::shared_ptr<MeshColorPicking> icons;
};

// Every renderer the viewer draws with. Construction is GL-free; the viewer initialises them.
struct RendererSet
{
    // One renderer of each kind.
    static RendererSet create();

    std::shared_ptr<SplatRenderer> splat;
    std::shared_ptr<MeshRenderer> mesh;
    std::shared_ptr<LineRenderer> line;
    std::shared_ptr<VertexRenderer> vertex;
    std::shared_ptr<PlaneRenderer> plane;
    std::shared_ptr<ScreenSpaceRenderer> screenSpace; // ambient occlusion and the output passes
    std::shared_ptr<TextRenderer> text;
};

// What the viewer draws over the scene besides the scans' own overlays.
struct ViewerOverlays
{
    ViewerOverlays();

    // Empties the target marker's vertex list.
    void clear();

    std::shared_ptr<VertexRenderObject> targetMarker; // the camera's orbit target
    double m_base_plane_size = 20.0;
    ClipPlanes clipPlanes;
};

// Where input goes besides the camera: the active mode (null when there is none) and the
// collection picker.
struct InteractionPair
{
    InteractionBase* active = nullptr;
    InteractionBase* picker = nullptr;
};

} // namespace Noxa
