#version 330 core
// One direction of the separable blur of the occlusion: nine Gaussian taps along "uDirection"
// (one texel step in texture coordinates).

uniform sampler2D Texture;
uniform vec4 uDirection;

in vec2 vTexCoord;

out vec4 FragColor;

void main()
{
    const float weights[5] = float[5](0.2270270, 0.1945946, 0.1216216, 0.0540541, 0.0162162);
    vec4 sum = texture(Texture, vTexCoord) * weights[0];
    for (int i = 1; i < 5; ++i) {
        vec2 offset = uDirection.xy * float(i);
        sum += (texture(Texture, vTexCoord + offset) + texture(Texture, vTexCoord - offset)) * weights[i];
    }
    FragColor = sum;
}
