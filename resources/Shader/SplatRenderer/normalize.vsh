#version 330 core
// Resolves the accumulated splat colours and normals of the blended modes.
#include "../Include/ScreenQuadVertex.glsl"
