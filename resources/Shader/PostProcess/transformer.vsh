#version 330 core
#include "../Include/ScreenQuadVertex.glsl"
