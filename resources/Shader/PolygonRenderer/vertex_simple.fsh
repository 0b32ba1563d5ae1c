#version 330 core
// Square points in one flat colour.

#include "../Include/ClipPlanes.glsl"

uniform vec4 BaseColor;

in vec3 vEyePosition;
in vec4 vColor;

out vec4 FragColor;

void main()
{
    if (is_clipped(vEyePosition))
        discard;
    FragColor = vColor * BaseColor;
}
