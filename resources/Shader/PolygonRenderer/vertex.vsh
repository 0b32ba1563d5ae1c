#version 330 core
#include "../Include/PointsVertex.glsl"
