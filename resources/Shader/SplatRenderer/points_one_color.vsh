#version 330 core
// Points of the cloud colour.
#include "../Include/SplatPointsVertex.glsl"
