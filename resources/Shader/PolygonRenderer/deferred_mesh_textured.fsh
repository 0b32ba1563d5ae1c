#version 330 core

#include "../Include/ClipPlanes.glsl"
#include "../Include/MeshShading.glsl"

uniform sampler2D Texture;

in vec3 vEyePosition;
in vec3 vEyeNormal;
in vec2 vTexCoords;

out vec4 FragColor;
out vec4 FragNormal;

void main()
{
    if (is_clipped(vEyePosition) || mesh_culled())
        discard;
    vec3 n = mesh_visible_normal(vEyeNormal);
    vec4 color = mesh_side_color() * texture(Texture, vTexCoords);
    FragColor = vec4(mesh_head_light(color.rgb, n, vEyePosition), color.a);
    FragNormal = vec4(n, 1.0);
}
