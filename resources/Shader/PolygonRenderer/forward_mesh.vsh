#version 330 core
// Lit mesh drawn straight into one colour target.
#include "../Include/MeshLitVertex.glsl"
