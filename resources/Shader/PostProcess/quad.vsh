#version 330 core
#include "../Include/QuadVertex.glsl"
