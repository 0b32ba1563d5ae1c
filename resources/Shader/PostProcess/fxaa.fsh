#version 330 core
// Edge anti-aliasing from luminance: where the local contrast is high, the colour is averaged
// along the edge direction. "PerformFXAA" 0 copies the texture unchanged. "texcoordOffset" is one
// texel in texture coordinates.

uniform sampler2D Texture;
uniform vec2 texcoordOffset;
uniform int PerformFXAA;

in vec2 vTexCoord;

out vec4 FragColor;

float luma(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

void main()
{
    vec4 center = texture(Texture, vTexCoord);
    if (PerformFXAA == 0) {
        FragColor = center;
        return;
    }
    vec2 t = texcoordOffset;
    float nw = luma(texture(Texture, vTexCoord + vec2(-t.x, t.y)).rgb);
    float ne = luma(texture(Texture, vTexCoord + vec2(t.x, t.y)).rgb);
    float sw = luma(texture(Texture, vTexCoord + vec2(-t.x, -t.y)).rgb);
    float se = luma(texture(Texture, vTexCoord + vec2(t.x, -t.y)).rgb);
    float m = luma(center.rgb);
    float lo = min(m, min(min(nw, ne), min(sw, se)));
    float hi = max(m, max(max(nw, ne), max(sw, se)));
    if (hi - lo < max(0.0312, hi * 0.125)) {
        FragColor = center;
        return;
    }
    vec2 dir = vec2((sw + se) - (nw + ne), (nw + sw) - (ne + se));
    float reduce = max((nw + ne + sw + se) * 0.03125, 1.0 / 128.0);
    float scale = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * scale, vec2(-8.0), vec2(8.0)) * t;
    vec3 inner = 0.5 * (texture(Texture, vTexCoord - dir / 6.0).rgb + texture(Texture, vTexCoord + dir / 6.0).rgb);
    vec3 outer = 0.5 * inner + 0.25 * (texture(Texture, vTexCoord - dir * 0.5).rgb +
                                       texture(Texture, vTexCoord + dir * 0.5).rgb);
    float l = luma(outer);
    FragColor = vec4((l < lo || l > hi) ? inner : outer, center.a);
}
