#version 330 core
// Plane rectangles with the grid texture ("Texture", unit 1) repeated once per plane unit.

uniform mat4 ModelView;
uniform mat4 ModelViewProjection;
uniform float DepthOffset;

in vec3 Vertex;
in vec4 Color;
in vec2 TexCoord;

out vec3 vEyePosition;
out vec4 vColor;
out vec2 vTexCoord;

void main()
{
    vec4 eye = ModelView * vec4(Vertex, 1.0);
    vEyePosition = eye.xyz / eye.w;
    vColor = Color;
    vTexCoord = TexCoord;
    gl_Position = ModelViewProjection * vec4(Vertex, 1.0);
    gl_Position.z -= DepthOffset * gl_Position.w;
}
