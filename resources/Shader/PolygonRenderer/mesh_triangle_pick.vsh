#version 330 core
// Pick pass of meshes: each face's id colour into attachment 0, the mesh's id into attachment 1.

uniform mat4 ModelView;
uniform mat4 ModelViewProjection;
uniform mat4 InvTransModelview;

in vec3 Vertex;
in vec3 Normal;
in vec4 Color;

out vec3 vEyePosition;
flat out vec4 vFaceColor;

void main()
{
    vec4 eye = ModelView * vec4(Vertex, 1.0);
    vEyePosition = eye.xyz / eye.w;
    vFaceColor = Color;
    gl_Position = ModelViewProjection * vec4(Vertex, 1.0);
}
