#pragma once
// The per-object matrices of the renderers: MV = view modelview x object transform, MVP = view
// projection x MV, N = transpose of the inverse of MV (the transpose of MV when it is singular).
// MV and MVP are combined in double and only then rounded to float: the large translations of a
// georeferenced pose and of the camera cancel there, so the floats GL gets hold positions relative
// to the camera with full precision.

#include "gl/OpenGL/RenderObject.h"
#include "gl/OpenGL/ViewState.h"

namespace Noxa {

struct ObjectMatrices
{
    float model_view[16];
    float model_view_projection[16];
    float normal[16];
};

ObjectMatrices object_matrices(const ViewState& view, const RenderObject& object);
// The same for a column-major model matrix.
ObjectMatrices object_matrices(const ViewState& view, const double model[16]);

// 4 x 4 column-major transpose.
void transpose_matrix4f(const float in[16], float out[16]);

} // namespace Noxa
