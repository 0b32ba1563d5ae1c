/*
 * Builds the float matrices a renderer hands to GL from a view and a model transform. The
 * RenderObject overload only forwards its transform, so both entry points share one computation.
 */
#include "gl/OpenGL/RenderMatrices.h"

#include "base/Utils/MatrixUtils.h"

#include <algorithm>

namespace Noxa {

void transpose_matrix4f(const float in[16], float out[16])
{
    // Transposing in place would overwrite entries before they are read, so the arrays must not
    // overlap; in[1] goes to out[4].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * c + r] = in[4 * r + c];
}

ObjectMatrices object_matrices(const ViewState& view, const RenderObject& object)
{
    return object_matrices(view, object.transform.data());
}

ObjectMatrices object_matrices(const ViewState& view, const double model[16])
{
    ObjectMatrices m;
    double model_view[16], mvp[16];
    multiply_matrix4d(view.modelview_d, model, model_view);
    multiply_matrix4d(view.projection_d, model_view, mvp);
    to_float_matrix(m.model_view, model_view);
    to_float_matrix(m.model_view_projection, mvp);
    // This overwrites model_view in place, so both products above must already have been taken
    // from it.
    invert_matrix4d(model_view); // a singular matrix stays as it is
    float inverse[16];
    to_float_matrix(inverse, model_view);
    transpose_matrix4f(inverse, m.normal);
    return m;
}

} // namespace Noxa
