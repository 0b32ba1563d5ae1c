#version 330 core
// Copies "Texture" and adds a faint mirror image of what lies above each pixel on the screen,
// weighted by how much the surface faces up ("TextureNormals" y).

uniform sampler2D Texture;
uniform sampler2D TextureNormals;
uniform float alpha;

in vec2 vTexCoord;

out vec4 FragColor;

void main()
{
    vec4 color = texture(Texture, vTexCoord);
    float up = clamp(texture(TextureNormals, vTexCoord).y, 0.0, 1.0);
    vec2 mirrored = vec2(vTexCoord.x, clamp(2.0 * vTexCoord.y - 0.5, 0.0, 1.0));
    color.rgb = mix(color.rgb, texture(Texture, mirrored).rgb, 0.2 * up);
    FragColor = vec4(color.rgb, color.a * alpha);
}
