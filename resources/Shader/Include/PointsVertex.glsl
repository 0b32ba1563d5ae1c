// Points of "VertexSize" x "Scaling" pixels, coloured by their colour times "BaseColor".

uniform mat4 ModelView;

in vec3 Vertex;
in vec4 Color;
in float VertexSize;

out vec3 gEye;
out vec4 gColor;
out float gSize;
flat out int gIndex;

void main()
{
    vec4 eye = ModelView * vec4(Vertex, 1.0);
    gEye = eye.xyz / eye.w;
    gColor = Color;
    gSize = VertexSize;
    gIndex = gl_VertexID;
}
