#version 330 core
// Filled mesh with its triangle edges ("fvnb"): fill in "BaseColor", edges of "LineWidth" pixels
// in "SecondaryBaseColor". The corner flag (1, 2, 4) gives the barycentric coordinates.

#include "../Include/MeshVertex.glsl"

in vec3 Vertex;
in vec3 Normal;
in uint BaryCoord;

out vec3 vEyePosition;
out vec3 vEyeNormal;
noperspective out vec3 vBary;

void main()
{
    vEyePosition = mesh_eye_position(Vertex);
    vEyeNormal = mesh_eye_normal(Normal);
    vBary = vec3(float(BaryCoord & 1u), float((BaryCoord >> 1u) & 1u), float((BaryCoord >> 2u) & 1u));
    gl_Position = mesh_clip_position(Vertex);
}
