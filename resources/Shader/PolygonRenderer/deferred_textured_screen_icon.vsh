#version 330 core
// Scan-position icons ("fvt"): a textured quad of constant screen size, facing the viewer.

#include "../Include/ScreenIcon.glsl"

uniform mat4 ModelView;

in vec3 Vertex;
in vec2 TexCoords;

out vec3 vEyePosition;
out vec2 vTexCoords;

void main()
{
    vec4 eye = ModelView * vec4(Vertex, 1.0);
    vEyePosition = eye.xyz / eye.w;
    vTexCoords = TexCoords * 0.5 + 0.5;
    gl_Position = screen_icon_position(Vertex, TexCoords);
}
