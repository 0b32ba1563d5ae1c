#pragma once
// Conversions of single colours between float RGB (linear or sRGB-encoded, unbounded for HDR
// scanner colours), 8/16-bit RGB, the luminance/chroma triple (Y, bb, rr), the packed y16uv8 word,
// HSL and the four-byte picking colour of the id buffers.
//
// All functions are pure and thread-safe. Where the comments say "in double", float inputs are
// widened, evaluated in double and narrowed once: files written from these values must reproduce.

#include "base/Utils/VectorTypes.h"

#include <cstdint>

namespace Noxa {

// The luminance used everywhere (tone mapping, grid subsampling). The weights are deliberate.
float luminance(const Vec3f& rgb);

// sRGB decoding (IEC 61966-2-1) per channel.
Vec3f srgb_to_linear(const Vec3f& c);

// (Y, bb, rr): BT.601 luma and the blue and red shares of it.
Vec3f rgb_to_ybr(const Vec3f& rgb);
Vec3f ybr_to_rgb(const Vec3f& ybr);

// log2(Y) in [-16, 16] mapped onto 0..65535; NaN and Y <= 2^-16 give 0.
int encode_log_luminance(float y);

// Word: log-luminance code in bits 16..31, bb * 255 in bits 8..15, rr * 255 in bits 0..7.
uint32_t encode_y16uv8(const Vec3f& rgb);
Vec3f decode_y16uv8(uint32_t word);

Vec3f rgb_to_hsl(const Vec3f& rgb);
Vec3f hsl_to_rgb(const Vec3f& hsl);
float hue_to_rgb(float p, float q, float t);

// Each channel limited to [0, 1]; NaN gives 0.
Vec3f clamp01(const Vec3f& c);
Vec3uc to_rgb8(const Vec3f& c);
Vec3us to_rgb16(const Vec3f& c);
Vec3f rgb8_to_float(const Vec3uc& c);
Vec3f rgb16_to_float(const Vec3us& c);
Vec3uc rgb16_to_rgb8(const Vec3us& c);

// Picking colours: id n is stored as q = (n + 1) / 255 in r, g, b (low to high byte) and
// a = (n + 1) % 255 + 1, so a drawn id never has alpha 0 and (0, 0, 0, 0) means "nothing".
void pick_id_to_color(int id, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a);
void pick_color_to_id(const uint8_t& r, const uint8_t& g, const uint8_t& b, const uint8_t& a, int& id);

} // namespace Noxa
