#version 330 core
// Splats of the cloud colour under a headlight, cut along their clip lines.
#define SPLAT_CLIP
#include "../Include/SplatBillboardVertex.glsl"
