#version 330 core
// Plane rectangles held against the scene of the deferred targets: "DepthTexture" (unit 0,
// window depth) and "NormalTexture" (unit 2, eye-space normals), both of the target's size.

uniform mat4 ModelView;
uniform mat4 ModelViewProjection;
uniform mat4 InvTransModelView;
uniform float DepthOffset;

in vec3 Vertex;
in vec4 Color;
in vec2 TexCoord;
in vec3 Normal;

out vec3 vEyePosition;
out vec4 vColor;
out vec2 vTexCoord;
out vec3 vEyeNormal;

void main()
{
    vec4 eye = ModelView * vec4(Vertex, 1.0);
    vEyePosition = eye.xyz / eye.w;
    vColor = Color;
    vTexCoord = TexCoord;
    vEyeNormal = mat3(ModelView) * Normal;
    gl_Position = ModelViewProjection * vec4(Vertex, 1.0);
    gl_Position.z -= DepthOffset * gl_Position.w;
}
