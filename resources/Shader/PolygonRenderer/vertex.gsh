#version 330 core
#include "../Include/PointsGeometry.glsl"
