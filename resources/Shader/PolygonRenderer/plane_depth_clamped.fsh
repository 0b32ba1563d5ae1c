#version 330 core
// The plane is drawn only where it is not hidden by the scene, and lights up where it cuts the
// scene's surfaces: within a band of 2 % of the depth, weighted by how well the surface normal
// agrees with the plane's (its absolute value with "UnorientedNormals").

#include "../Include/ClipPlanes.glsl"
#include "../Include/PlaneGrid.glsl"

uniform sampler2D DepthTexture;
uniform sampler2D NormalTexture;
uniform int UnorientedNormals;
uniform mat4 InvProjection;
uniform vec2 ScreenSize;

in vec3 vEyePosition;
in vec4 vColor;
in vec2 vTexCoord;
in vec3 vEyeNormal;

out vec4 FragColor;

float eye_depth_of(float window_depth)
{
    vec2 ndc = gl_FragCoord.xy / max(ScreenSize, vec2(1.0)) * 2.0 - 1.0;
    vec4 p = InvProjection * vec4(ndc, window_depth * 2.0 - 1.0, 1.0);
    return -p.z / p.w;
}

void main()
{
    if (is_clipped(vEyePosition))
        discard;
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float scene_depth = texelFetch(DepthTexture, pixel, 0).r;
    float plane = -vEyePosition.z;
    vec4 color = plane_grid_color(vColor, vTexCoord);
    if (scene_depth < 1.0) {
        float scene = eye_depth_of(scene_depth);
        if (scene < plane * 0.98)
            discard; // the scene lies in front of the plane
        vec3 scene_normal = texelFetch(NormalTexture, pixel, 0).xyz;
        float agreement = dot(normalize(vEyeNormal), scene_normal);
        if (UnorientedNormals != 0)
            agreement = abs(agreement);
        float band = 1.0 - smoothstep(0.0, 0.02 * plane, abs(scene - plane));
        color = mix(color, vec4(vColor.rgb * BaseColor.rgb, 1.0), band * clamp(agreement, 0.0, 1.0));
    }
    FragColor = color;
}
