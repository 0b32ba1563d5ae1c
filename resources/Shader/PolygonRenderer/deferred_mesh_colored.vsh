#version 330 core
// Lit mesh with per-face colours ("fvnc"), multiplied by "BaseColor".

#include "../Include/MeshVertex.glsl"

in vec3 Vertex;
in vec3 Normal;
in vec3 VColor;

out vec3 vEyePosition;
out vec3 vEyeNormal;
out vec3 vColor;

void main()
{
    vEyePosition = mesh_eye_position(Vertex);
    vEyeNormal = mesh_eye_normal(Normal);
    vColor = VColor;
    gl_Position = mesh_clip_position(Vertex);
}
