#version 330 core

#include "../Include/ClipPlanes.glsl"
#include "../Include/MeshShading.glsl"

uniform sampler2D Texture;
uniform float LineWidth;

in vec3 vEyePosition;
in vec3 vEyeNormal;
in vec2 vTexCoords;
noperspective in vec3 vBary;

out vec4 FragColor;
out vec4 FragNormal;

void main()
{
    if (is_clipped(vEyePosition) || mesh_culled())
        discard;
    vec3 n = mesh_visible_normal(vEyeNormal);
    vec4 fill = BaseColor * texture(Texture, vTexCoords);
    fill.rgb = mesh_head_light(fill.rgb, n, vEyePosition);
    FragColor = mix(fill, SecondaryBaseColor, mesh_edge_factor(vBary, LineWidth));
    FragNormal = vec4(n, 1.0);
}
