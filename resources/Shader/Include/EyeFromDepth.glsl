// Eye-space position of the scene at a texture coordinate of the depth texture (window depth).
uniform mat4 InvProjection;

vec3 eye_from_window_depth(vec2 uv, float depth)
{
    vec4 p = InvProjection * vec4(vec3(uv, depth) * 2.0 - 1.0, 1.0);
    return p.xyz / p.w;
}

vec3 eye_from_depth(sampler2D depths, vec2 uv)
{
    return eye_from_window_depth(uv, texture(depths, uv).r);
}
