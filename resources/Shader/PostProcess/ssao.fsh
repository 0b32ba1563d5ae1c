#version 330 core
// Ambient occlusion from the deferred depth ("TextureDepths", window depth) and normals
// ("TextureNormals", eye-space unit normals). 64 kernel samples in the hemisphere around the
// normal, turned by the tiled 8 x 8 noise, are compared with the scene depth. The output holds
// the visibility 1 - occlusion in all four channels (1 where nothing was drawn), so that a copy
// with blending (GL_ZERO, GL_SRC_ALPHA) darkens the scene by it.

#include "../Include/EyeFromDepth.glsl"

uniform sampler2D TextureDepths;
uniform sampler2D TextureNormals;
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
    vec3 p = eye_from_depth(TextureDepths, vTexCoord);
    vec3 n = texture(TextureNormals, vTexCoord).xyz;
    n = length(n) > 0.0 ? normalize(n) : vec3(0.0, 0.0, 1.0);
    vec3 r = texture(TextureNoise, vTexCoord * SSAOSize / 8.0).xyz;
    vec3 t = r - n * dot(r, n);
    if (length(t) < 1e-4)
        t = abs(n.x) < 0.9 ? cross(n, vec3(1.0, 0.0, 0.0)) : cross(n, vec3(0.0, 1.0, 0.0));
    t = normalize(t);
    mat3 tbn = mat3(t, cross(n, t), n);
    float bias = 0.02 * ssaoRadius;
    float occlusion = 0.0;
    for (int i = 0; i < 64; ++i) {
        vec3 s = p + tbn * samples[i] * ssaoRadius;
        vec4 c = Projection * vec4(s, 1.0);
        vec2 uv = c.xy / c.w * 0.5 + 0.5;
        if (c.w <= 0.0 || any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
            continue;
        // The scene at the texel under the sample, unfiltered.
        ivec2 size = textureSize(TextureDepths, 0);
        ivec2 texel = clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1);
        float depth = texelFetch(TextureDepths, texel, 0).r;
        if (depth >= 1.0)
            continue;
        float scene_z = eye_from_window_depth((vec2(texel) + 0.5) / vec2(size), depth).z;
        float in_range = smoothstep(0.0, 1.0, ssaoRadius / max(abs(p.z - scene_z), 1e-6));
        occlusion += (scene_z >= s.z + bias ? 1.0 : 0.0) * in_range;
    }
    FragColor = vec4(1.0 - occlusion / 64.0);
}
