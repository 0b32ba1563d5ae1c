// Vertex stage of the lit meshes: "fvn" (face normals) or "svn" (vertex normals).

#include "MeshVertex.glsl"

in vec3 Vertex;
in vec3 Normal;

out vec3 vEyePosition;
out vec3 vEyeNormal;

void main()
{
    vEyePosition = mesh_eye_position(Vertex);
    vEyeNormal = mesh_eye_normal(Normal);
    gl_Position = mesh_clip_position(Vertex);
}
