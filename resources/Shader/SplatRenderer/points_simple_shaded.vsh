#version 330 core
// Points of the cloud colour, shaded by their normals.
#define SPLAT_NORMAL
#include "../Include/SplatPointsVertex.glsl"
