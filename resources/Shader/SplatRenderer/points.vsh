#version 330 core
// Points coloured by their records.
#define SPLAT_COLOR
#include "../Include/SplatPointsVertex.glsl"
