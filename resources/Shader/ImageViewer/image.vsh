#version 330 core
// The image quad: the corner's texture coordinate gives its image coordinate (pixel centres at
// whole numbers, so the edges lie half a pixel outside), which ImageToClip takes to clip space.

// The quad's corners come only as texture coordinates (attribute 1).
in vec2 TexCoord;

uniform mat4 ImageToClip;
uniform vec2 ImageSize;

out vec2 vTexCoord;

void main()
{
    vTexCoord = TexCoord;
    vec2 pixel = TexCoord * ImageSize - vec2(0.5);
    gl_Position = ImageToClip * vec4(pixel, 0.0, 1.0);
}
