#pragma once
// The per-object matrices of the renderers: MV = view modelview x object transform, MVP = view
// projection x MV, N = transpose of the inverse of MV (the transpose of MV when it is singular).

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

// 4 x 4 column-major transpose.
void transpose_matrix4f(const float in[16], float out[16]);

} // namespace Noxa
