#version 330 core

#include "../Include/ClipPlanes.glsl"

uniform vec4 BaseColor;
uniform float DashDistance;

in vec3 vEyePosition;
in vec4 vColor;
in float vDistance;

out vec4 FragColor;

void main()
{
    if (is_clipped(vEyePosition))
        discard;
    if (DashDistance > 0.0 && mod(vDistance, 2.0 * DashDistance) > DashDistance)
        discard;
    FragColor = vColor * BaseColor;
}
