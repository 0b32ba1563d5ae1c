#version 330 core

#include "../Include/ClipPlanes.glsl"
#include "../Include/PlaneGrid.glsl"

in vec3 vEyePosition;
in vec4 vColor;
in vec2 vTexCoord;

out vec4 FragColor;

void main()
{
    if (is_clipped(vEyePosition))
        discard;
    FragColor = plane_grid_color(vColor, vTexCoord);
}
