#version 330 core

#include "../Include/ClipPlanes.glsl"
#include "../Include/MeshShading.glsl"

in vec3 vEyePosition;
in vec3 vEyeNormal;

out vec4 FragColor;

void main()
{
    if (is_clipped(vEyePosition) || mesh_culled())
        discard;
    vec3 n = mesh_visible_normal(vEyeNormal);
    vec4 color = mesh_side_color();
    FragColor = vec4(mesh_head_light(color.rgb, n, vEyePosition), color.a);
}
