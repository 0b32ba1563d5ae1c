#version 330 core
// Lit textured mesh ("fvnt"): the texture times "BaseColor".

#include "../Include/MeshVertex.glsl"

in vec3 Vertex;
in vec3 Normal;
in vec2 TexCoords;

out vec3 vEyePosition;
out vec3 vEyeNormal;
out vec2 vTexCoords;

void main()
{
    vEyePosition = mesh_eye_position(Vertex);
    vEyeNormal = mesh_eye_normal(Normal);
    vTexCoords = TexCoords;
    gl_Position = mesh_clip_position(Vertex);
}
