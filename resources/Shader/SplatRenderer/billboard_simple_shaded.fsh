#version 330 core
#include "../Include/SplatDisk.glsl"

vec3 splat_color(vec3 direction)
{
    return splat_shaded(vColor, direction);
}

#include "../Include/SplatBillboardFragment.glsl"
