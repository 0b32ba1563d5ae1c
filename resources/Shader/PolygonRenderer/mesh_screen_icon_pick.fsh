#version 330 core
#include "../Include/MeshPickOutputs.glsl"
