#version 330 core
// Copies a texture, optionally with its depth and with gamma correction.

#include "../Include/Gamma.glsl"

uniform sampler2D Texture;
uniform sampler2D DepthTexture;
uniform float alpha;
uniform int copyDepth;
uniform int GammaCorrection;

in vec2 vTexCoord;

out vec4 FragColor;

void main()
{
    vec4 color = texture(Texture, vTexCoord);
    if (GammaCorrection != 0)
        color.rgb = linear_to_display(color.rgb);
    FragColor = vec4(color.rgb, color.a * alpha);
    gl_FragDepth = copyDepth != 0 ? texture(DepthTexture, vTexCoord).r : gl_FragCoord.z;
}
