#pragma once
// The two-byte normal encoding in which the splat renderer receives normals, and its decoding.

#include "base/Utils/VectorTypes.h"

namespace Noxa {

// Quantises a direction into an azimuth byte (angle of (x, y) in [0, 2pi)) and a polar byte
// (angle from +z in [0, pi]). The zero vector gives (128, 255). The shaders decode the same bytes,
// so the arithmetic here is fixed bit for bit.
void pack_normal(const Vec3f& normal, unsigned char& azimuth, unsigned char& polar);

// The unit direction that the two bytes stand for: (cos phi sin theta, sin phi sin theta, cos theta).
Vec3f unpack_normal(unsigned char azimuth, unsigned char polar);

} // namespace Noxa
