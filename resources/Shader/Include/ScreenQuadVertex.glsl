// Full-screen quad without a transform: the corners are already in normalised device coordinates.

in vec2 Vertex;
in vec2 TexCoord;

out vec2 vTexCoord;

void main()
{
    vTexCoord = TexCoord;
    gl_Position = vec4(Vertex, 0.0, 1.0);
}
