#version 330 core
// The image, mixed with the blend colour by BlendAlpha while blending is on.

uniform sampler2D ImageTexture;
uniform int BlendingEnabled;
uniform float BlendAlpha;
uniform vec3 BlendColor;

in vec2 vTexCoord;

out vec4 FragColor;

void main()
{
    vec3 color = texture(ImageTexture, vTexCoord).rgb;
    if (BlendingEnabled != 0)
        color = mix(color, BlendColor, BlendAlpha);
    FragColor = vec4(color, 1.0);
}
