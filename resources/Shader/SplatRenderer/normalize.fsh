#version 330 core
// Divides the summed colour and normal by the summed weight (alpha); where nothing was summed the
// target keeps what it had. The depth is the depth pass's.

uniform sampler2D ColorTex;
uniform sampler2D NormalTex;
uniform sampler2D DepthTex;

in vec2 vTexCoord;

out vec4 FragDataColor;
out vec4 FragDataNormal;

void main()
{
    vec4 color = texture(ColorTex, vTexCoord);
    if (color.a <= 0.0)
        discard;
    vec3 normal = texture(NormalTex, vTexCoord).xyz / color.a;
    FragDataColor = vec4(color.rgb / color.a, 1.0);
    FragDataNormal = vec4(length(normal) > 0.0 ? normalize(normal) : vec3(0.0, 0.0, 1.0), 1.0);
    gl_FragDepth = texture(DepthTex, vTexCoord).r;
}
