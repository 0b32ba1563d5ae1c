#version 330 core
#include "../Include/SplatDisk.glsl"

// A light from above and behind the viewer, looked up by the normal turned toward the viewer.
vec3 splat_color(vec3 direction)
{
    vec3 n = dot(vNormal, direction) > 0.0 ? -vNormal : vNormal;
    vec3 light = normalize(vec3(0.3, 0.6, 1.0));
    float diffuse = 0.3 + 0.7 * clamp(dot(n, light), 0.0, 1.0);
    float specular = pow(max(dot(reflect(direction, n), light), 0.0), 24.0);
    return vColor * diffuse + vec3(0.25 * specular);
}

#include "../Include/SplatBillboardFragment.glsl"
