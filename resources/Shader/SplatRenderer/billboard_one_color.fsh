#version 330 core
#include "../Include/SplatDisk.glsl"

uniform vec4 PointColor;

vec3 splat_color(vec3 direction)
{
    return splat_shaded(PointColor.rgb, direction);
}

#include "../Include/SplatBillboardFragment.glsl"
