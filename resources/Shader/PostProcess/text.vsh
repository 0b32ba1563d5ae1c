#version 330 core
// Text labels: the quad (-1..1) placed by "ModelMatrix" and shown with "ModelViewProjection".

uniform mat4 ModelViewProjection;
uniform mat4 ModelMatrix;

in vec2 Vertex;

out vec2 vTexCoord;

void main()
{
    vTexCoord = Vertex * 0.5 + 0.5;
    gl_Position = ModelViewProjection * ModelMatrix * vec4(Vertex, 0.0, 1.0);
}
