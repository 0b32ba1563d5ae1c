#version 330 core
// Depth pass of the textured blended mode.
#define SPLAT_CLIP
#include "../Include/SplatBillboardVertex.glsl"
