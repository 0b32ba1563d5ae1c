#version 330 core
#define SPLAT_NORMAL_OUTPUT
#include "../Include/SplatPointsFragment.glsl"
