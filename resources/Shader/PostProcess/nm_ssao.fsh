#version 330 core
// Ambient occlusion from the depth alone: the normal is rebuilt from the depth's neighbours. The
// same contract as "ssao"; kept for scenes without a normal target.

#include "../Include/EyeFromDepth.glsl"

uniform sampler2D TextureDepths;
uniform sampler2D TextureNoise;
uniform vec3 samples[64];
uniform vec2 SSAOSize;
uniform float ssaoRadius;
uniform mat4 Projection;

in vec2 vTexCoord;

out vec4 FragColor;

void main()
{
    if (texture(TextureDepths, vTexCoord).r >= 1.0) {
        FragColor = vec4(1.0);
        return;
    }
    vec2 texel = 1.0 / max(SSAOSize, vec2(1.0));
    vec3 p = eye_from_depth(TextureDepths, vTexCoord);
    vec3 dx = eye_from_depth(TextureDepths, vTexCoord + vec2(texel.x, 0.0)) - p;
    vec3 dy = eye_from_depth(TextureDepths, vTexCoord + vec2(0.0, texel.y)) - p;
    vec3 n = cross(dx, dy);
    n = length(n) > 0.0 ? normalize(n) : vec3(0.0, 0.0, 1.0);
    float occlusion = 0.0;
    for (int i = 0; i < 64; ++i) {
        vec3 s = samples[i];
        s = dot(s, n) < 0.0 ? -s : s;
        s = p + s * ssaoRadius;
        vec4 c = Projection * vec4(s, 1.0);
        vec2 uv = c.xy / c.w * 0.5 + 0.5;
        if (c.w <= 0.0 || any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
            continue;
        float scene_z = eye_from_depth(TextureDepths, uv).z;
        occlusion += scene_z >= s.z + 0.02 * ssaoRadius ? 1.0 : 0.0;
    }
    FragColor = vec4(1.0 - occlusion / 64.0);
}
