#version 330 core
// The glyph image of the label; fully transparent texels are dropped.

uniform sampler2D Texture;

in vec2 vTexCoord;

out vec4 FragColor;

void main()
{
    vec4 color = texture(Texture, vTexCoord);
    if (color.a < 0.004)
        discard;
    FragColor = color;
}
