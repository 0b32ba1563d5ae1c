#version 330 core
// Pick pass of points: the point's index into attachment 0, "BaseColor" (the caller's id colour)
// into attachment 1. Fully transparent points cannot be picked.

#include "../Include/ClipPlanes.glsl"
#include "../Include/PickColor.glsl"

uniform vec4 BaseColor;

in vec3 vEyePosition;
in vec4 vColor;
in vec2 vCorner;
flat in int vIndex;

out vec4 FragDataColorPrimitive;
out vec4 FragDataColorObject;

void main()
{
    if (length(vCorner) > 1.0 || vColor.a <= 0.0 || is_clipped(vEyePosition))
        discard;
    FragDataColorPrimitive = pick_id_to_color(vIndex);
    FragDataColorObject = BaseColor;
}
