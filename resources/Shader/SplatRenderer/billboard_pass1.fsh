#version 330 core
#include "../Include/SplatDepthFragment.glsl"
