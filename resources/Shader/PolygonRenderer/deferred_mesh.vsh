#version 330 core
// Lit mesh into the deferred targets.
#include "../Include/MeshLitVertex.glsl"
