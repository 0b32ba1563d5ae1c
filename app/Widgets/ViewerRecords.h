#pragma once
// Records of the main window that the application viewer works with through pointers. The main
// window owns them and they outlive the viewer:
//
//   ColorPickingPair picking{std::make_shared<SplatCloudColorPicking>(),
//   std::make_shared<MeshColorPicking>()}; RendererSet renderers = RendererSet::create(); ViewerOverlays
//   overlays; InteractionPair modes{nullptr, collectionPicker}; ViewerScene scene{&scans, &basePlane,
//   &parameters}; auto* viewer = new AppViewerWidget(observer, &picking, &renderers, &overlays, &modes,
//   scene, host);

#include "app/Control/InteractionOverlays.h"
#include "app/Data/Parameter.h"
#include "gl/OpenGL/ClipPlanes.h"
#include "gl/OpenGL/ColorPicking.h"
#include "gl/OpenGL/LineRenderObject.h"

#include <memory>

namespace Noxa {

class InteractionBase;
class LineRenderer;
class MeshRenderer;
class PlaneRenderer;
class RegistrationBasePlane;
class ScanPtrVec;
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

// What the viewer draws over the cached scene besides the scans' own overlays.
struct ViewerOverlays
{
    ViewerOverlays();

    // Clears the interaction overlays, then empties the target marker's vertex list.
    void clear();

    std::shared_ptr<VertexRenderObject> targetMarker; // the camera's orbit target
    InteractionOverlays interaction;                  // the active mode's objects
    ClipPlanes clipPlanes;
};

// Where input goes besides the camera: the active mode (null when there is none) and the
// collection picker, which sees every event first and is never null once the window is built.
struct InteractionPair
{
    InteractionBase* active = nullptr;
    InteractionBase* picker = nullptr;
};

// The application data the viewer reads: the scan list (scan i takes part in a frame when it is
// shown and its cloud is loaded), the registration base plane, and the list of UI-bound
// parameters that stores the viewer's splat-size offset with the project.
struct ViewerScene
{
    ScanPtrVec* scans = nullptr;
    RegistrationBasePlane* basePlane = nullptr;
    ParameterList* parameters = nullptr;
};

} // namespace Noxa
