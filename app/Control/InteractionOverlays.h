#pragma once
// The render objects in which the active interaction mode shows its transient state: the points
// and lines of a scan drag, the lasso, cursor sphere and cutting plane of the cleanup tools, and
// the picked patches, height labels and new horizontal plane of the levelling. Each builder clears
// every object and fills them anew from the mode; the frame pass draws them over the scene.
//
//   InteractionOverlays overlays;          // the objects are made here
//   overlays.selection_sphere->initialize(); // once
//   overlays.base_plane_size = 3 * half_diagonal; // after each fit of the view
//   overlays.buildCleanup(cleanup);        // whenever the mode emits signalChanged
//
// A builder hands each of its record lists to its object only when the list is not empty: it sets
// the object's depth offset and its transform, then appends the records (the next draw uploads them). The
// records lie relative to the build's first world point, which the transform carries in double, so
// that overlays far from the world origin are drawn relative to the camera. An object that gets no
// records keeps the depth offset and transform it had. GUI thread only.

#include "base/Utils/VectorTypes.h"
#include "gl/OpenGL/LineRenderObject.h"

#include <QString>

#include <memory>
#include <vector>

namespace Noxa {

class Cleanup;
class InteractionBase;
class LineAlignedTextRenderObject;
class MeshRenderObject;
struct OverlayRecords;
struct PlaneRenderObject;
class ScanLevel;
class ScanMove;
class SelectionSphere;
class TextRenderObject;

class InteractionOverlays
{
public:
    InteractionOverlays();
    ~InteractionOverlays();

    // Empties every object: no records, scalings 1, no planes, no labels, empty meshes, and the
    // selection sphere hidden with the green of the colour scheme at alpha 0.5.
    void clear();
    void buildScanMove(const ScanMove& mode);
    void buildCleanup(const Cleanup& mode);
    void buildScanLevel(const ScanLevel& mode);

    std::shared_ptr<PlaneRenderObject> plane_1; // only cleared
    std::shared_ptr<PlaneRenderObject> plane_2; // plane squares of the cleanup plane tool and levelling
    std::shared_ptr<VertexRenderObject> point_set;
    std::shared_ptr<LineRenderObject> line_set_1; // drag lines, lasso, plane normal, patch height lines
    std::shared_ptr<LineRenderObject> line_set_2; // the levelling arrow
    std::vector<std::shared_ptr<TextRenderObject>> text_list; // levelling height labels
    std::shared_ptr<SelectionSphere> selection_sphere;
    std::shared_ptr<MeshRenderObject> mesh_1; // the moved cleanup plane
    std::shared_ptr<MeshRenderObject> mesh_2; // the levelling patch spheres

    // The side of the plane squares; the main window sets it to 3 times the scene box's half
    // diagonal after each fit of the view.
    double base_plane_size = 20.0;

private:
    void buildCleanupPlane(const Cleanup& mode, OverlayRecords& records);
    void buildLevelSolution(const ScanLevel& mode, OverlayRecords& records);
};

// Refills the overlays from the mode with the builder of its kind (scan move, scan levelling,
// cleanup). False, with the overlays untouched, for a mode of any other kind.
bool build_mode_overlays(InteractionOverlays& overlays, const InteractionBase& mode);

// Entry `index` of the colour scheme's fixed colours with the alpha.
Vec4f overlay_color(int index, float alpha);

// The height label of a levelling patch: "z = 1.500( ∆z = -0.250 )".
QString level_label_text(float target_height, double delta_z);

} // namespace Noxa
