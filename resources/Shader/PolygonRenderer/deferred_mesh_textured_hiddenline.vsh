#version 330 core
// Textured mesh with its triangle edges ("fvntb") in "SecondaryBaseColor".

#include "../Include/MeshVertex.glsl"

in vec3 Vertex;
in vec3 Normal;
in vec2 TexCoords;
in uint BaryCoord;

out vec3 vEyePosition;
out vec3 vEyeNormal;
out vec2 vTexCoords;
noperspective out vec3 vBary;

void main()
{
    vEyePosition = mesh_eye_position(Vertex);
    vEyeNormal = mesh_eye_normal(Normal);
    vTexCoords = TexCoords;
    vBary = vec3(float(BaryCoord & 1u), float((BaryCoord >> 1u) & 1u), float((BaryCoord >> 2u) & 1u));
    gl_Position = mesh_clip_position(Vertex);
}
