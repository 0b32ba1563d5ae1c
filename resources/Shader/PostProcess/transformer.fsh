#version 330 core
// Copies "Texture" through a colour matrix: rgba' = ColorTransform x rgba.

uniform sampler2D Texture;
uniform mat4 ColorTransform;

in vec2 vTexCoord;

out vec4 FragColor;

void main()
{
    FragColor = ColorTransform * texture(Texture, vTexCoord);
}
