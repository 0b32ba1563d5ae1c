#version 330 core
// Splats coloured by their records, cut along their clip lines.
#define SPLAT_COLOR
#define SPLAT_CLIP
#include "../Include/SplatBillboardVertex.glsl"
