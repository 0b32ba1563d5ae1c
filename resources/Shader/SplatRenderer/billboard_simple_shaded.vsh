#version 330 core
// Splats coloured by their records under a headlight.
#define SPLAT_COLOR
#define SPLAT_CLIP
#include "../Include/SplatBillboardVertex.glsl"
