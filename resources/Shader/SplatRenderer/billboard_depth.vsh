#version 330 core
// The splats' depth, and their eye-space distance into the one colour output.
#define SPLAT_CLIP
#include "../Include/SplatBillboardVertex.glsl"
