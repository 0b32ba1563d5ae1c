#pragma once
// The colour codes the image classes quantise and filter with: 8/16-bit scaling, the
// luminance/chroma triple (Y, bb, rr) and the logarithmic luminance code of the y16uv8 file.
// Kept in their own namespace so that the image code does not depend on the wider colour library.

#include "base/Utils/VectorTypes.h"

namespace Noxa {
namespace PixelCodes {

// (Y, bb, rr): Y = 0.299 R + 0.587 G + 0.114 B, bb and rr the blue and red shares of Y.
Vec3f rgb_to_ybr(const Vec3f& rgb);
Vec3f ybr_to_rgb(const Vec3f& ybr);

// 16-bit code of log2(Y) mapped from [-16, 16] onto [0, 65535]; 0 for black.
int encode_log_luminance(float y);

// Share in [0, 1] to its 8-bit code (values <= 0 and NaN give 0).
unsigned char share_code(float share);

Vec3f clamp01(const Vec3f& c);
Vec3uc to_rgb8(const Vec3f& c);
Vec3us to_rgb16(const Vec3f& c);
Vec3f rgb8_to_float(const Vec3uc& c);
Vec3f rgb16_to_float(const Vec3us& c);
Vec3uc rgb16_to_rgb8(const Vec3us& c);

} // namespace PixelCodes
} // namespace Noxa
