#version 330 core

#include "../Include/ClipPlanes.glsl"

uniform sampler2D Texture;
uniform vec4 BaseColor;

in vec3 vEyePosition;
in vec2 vTexCoords;

out vec4 FragColor;
out vec4 FragNormal;

void main()
{
    vec4 color = BaseColor * texture(Texture, vTexCoords);
    if (is_clipped(vEyePosition) || color.a < 0.01)
        discard;
    FragColor = color;
    FragNormal = vec4(0.0, 0.0, 1.0, 1.0);
}
