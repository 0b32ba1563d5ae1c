#version 330 core
// Line segments of "LineWidth" x "Scaling" pixels, optionally dashed every "DashDistance" world
// units (negative: solid). Vertex pairs form segments; colours are multiplied by "BaseColor".

uniform mat4 ModelView;

in vec3 Vertex;
in vec4 Color;
in float LineWidth;

out vec3 gEye;
out vec4 gColor;
out float gWidth;
out vec3 gObject;

void main()
{
    vec4 eye = ModelView * vec4(Vertex, 1.0);
    gEye = eye.xyz / eye.w;
    gColor = Color;
    gWidth = LineWidth;
    gObject = Vertex;
}
