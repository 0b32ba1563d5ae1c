#version 330 core
#include "../Include/SplatDisk.glsl"

vec3 splat_color(vec3 direction)
{
    return vColor;
}

#include "../Include/SplatBillboardFragment.glsl"
