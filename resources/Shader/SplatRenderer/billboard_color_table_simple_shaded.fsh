#version 330 core
#include "../Include/SplatDisk.glsl"

// The table is a texture one texel high; index 65535 (none) and an empty table give PointColor.
uniform sampler2D SplatColorTable;
uniform int SplatColorTableSize;
uniform vec4 PointColor;

vec3 splat_color(vec3 direction)
{
    vec3 color = PointColor.rgb;
    if (SplatColorTableSize > 0 && vIndex >= 0 && vIndex < 65535)
        color = texelFetch(SplatColorTable, ivec2(vIndex % SplatColorTableSize, 0), 0).rgb;
    return splat_shaded(color, direction);
}

#include "../Include/SplatBillboardFragment.glsl"
