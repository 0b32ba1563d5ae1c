#version 330 core
// Splats coloured by their records and lit through a sphere map of their normals.
#define SPLAT_COLOR
#include "../Include/SplatBillboardVertex.glsl"
