#version 330 core
#include "../Include/SplatPointsFragment.glsl"
