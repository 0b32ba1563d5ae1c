#include "gl/OpenGL/RenderMatrices.h"

#include "base/Utils/MatrixUtils.h"

#include <algorithm>

namespace Noxa {

void transpose_matrix4f(const float in[16], float out[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * c + r] = in[4 * r + c];
}

ObjectMatrices object_matrices(const ViewState& view, const RenderObject& object)
{
    ObjectMatrices m;
    float model[16];
    object.transform_float(model);
    std::copy(view.modelview, view.modelview + 16, m.model_view);
    multiply_matrix4f(m.model_view, model);
    std::copy(view.projection, view.projection + 16, m.model_view_projection);
    multiply_matrix4f(m.model_view_projection, m.model_view);
    float inverse[16];
    std::copy(m.model_view, m.model_view + 16, inverse);
    invert_matrix4f(inverse); // a singular matrix stays as it is
    transpose_matrix4f(inverse, m.normal);
    return m;
}

} // namespace Noxa
