#version 330 core
// Round points with a darker rim.

#include "../Include/ClipPlanes.glsl"

uniform vec4 BaseColor;

in vec3 vEyePosition;
in vec4 vColor;
in vec2 vCorner;

out vec4 FragColor;

void main()
{
    float r = length(vCorner);
    if (r > 1.0 || is_clipped(vEyePosition))
        discard;
    vec4 color = vColor * BaseColor;
    FragColor = vec4(color.rgb * (r > 0.7 ? 0.6 : 1.0), color.a);
}
