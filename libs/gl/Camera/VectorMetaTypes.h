#pragma once
// The small vectors as Qt meta types, for signals that carry them (queued connections, spies).
// Every declaration of these meta types lives here.

#include "base/Utils/VectorTypes.h"

#include <QMetaType>

Q_DECLARE_METATYPE(Noxa::Vec2f)
Q_DECLARE_METATYPE(Noxa::Vec3d)
Q_DECLARE_METATYPE(Noxa::Vec3f)

namespace Noxa {

// Registers the types under their bare names ("Vec3d"), as signals spell them. Idempotent.
void register_vector_meta_types();

} // namespace Noxa
