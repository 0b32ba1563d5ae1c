#version 330 core
#include "../Include/PickColor.glsl"
#include "../Include/SplatDisk.glsl"

uniform vec4 ColorCloudId;

out vec4 FragDataColorPoint;
out vec4 FragDataColorCloud;

void main()
{
    vec3 hit, direction;
    float r2;
    splat_fragment(hit, r2, direction);
    FragDataColorPoint = pick_id_to_color(vIndex);
    FragDataColorCloud = ColorCloudId;
}
