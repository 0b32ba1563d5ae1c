#version 330 core
// Pick pass of meshes: each face's id colour into attachment 0, the mesh's id into attachment 1.
// With "CullFaces" set, faces whose normal points away from the eye cannot be picked.

uniform mat4 ModelView;
uniform mat4 ModelViewProjection;
uniform mat4 InvTransModelview;

in vec3 Vertex;
in vec3 Normal;
in vec4 Color;

out vec3 vEyePosition;
out float vFacing;
flat out vec4 vFaceColor;

void main()
{
    vec4 eye = ModelView * vec4(Vertex, 1.0);
    vEyePosition = eye.xyz / eye.w;
    vFacing = dot(mat3(InvTransModelview) * Normal, -vEyePosition);
    vFaceColor = Color;
    gl_Position = ModelViewProjection * vec4(Vertex, 1.0);
}
