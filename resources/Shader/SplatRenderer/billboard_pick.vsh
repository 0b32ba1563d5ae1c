#version 330 core
// Pick ids: the point index of each record (its vertex id) and the cloud id of the draw.
#include "../Include/SplatBillboardVertex.glsl"
