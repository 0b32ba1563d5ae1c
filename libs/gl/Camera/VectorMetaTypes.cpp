/*
 * Makes the vectors known to Qt's runtime type system under unqualified names.
 */
#include "gl/Camera/VectorMetaTypes.h"

namespace Noxa {

void register_vector_meta_types()
{
    qRegisterMetaType<Vec2f>("Vec2f");
    qRegisterMetaType<Vec3d>("Vec3d");
    qRegisterMetaType<Vec3f>("Vec3f");
}

} // namespace Noxa
