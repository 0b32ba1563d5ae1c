#version 330 core
// Splats coloured from the cloud's colour table by their index, under a headlight.
#define SPLAT_INDEX
#define SPLAT_CLIP
#include "../Include/SplatBillboardVertex.glsl"
