#version 330 core
// Pick pass of the scan-position icons: the quad of deferred_textured_screen_icon with the face id
// colour into attachment 0 and the icon's id into attachment 1.

#include "../Include/ScreenIcon.glsl"

uniform mat4 ModelView;

in vec3 Vertex;
in vec2 TexCoords;
in vec4 Color;

out vec3 vEyePosition;
out float vFacing;
flat out vec4 vFaceColor;

void main()
{
    vec4 eye = ModelView * vec4(Vertex, 1.0);
    vEyePosition = eye.xyz / eye.w;
    vFacing = 1.0; // icons always face the viewer
    vFaceColor = Color;
    gl_Position = screen_icon_position(Vertex, TexCoords);
}
