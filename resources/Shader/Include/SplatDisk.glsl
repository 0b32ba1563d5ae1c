// Fragment stage of the billboard splats: the splat is the disk of radius vRadius about vCenter
// perpendicular to vNormal; a fragment is kept where its viewing ray meets the disk.

#include "ClipPlanes.glsl"

uniform mat4 Projection;
uniform mat4 InvProjection;
uniform vec2 InvScreenSize;
uniform float DepthOffset;
uniform int SplatClipping;

in vec3 vCenter;
in vec3 vNormal;
in float vRadius;
in vec3 vColor;
in vec4 vClip;
flat in int vHighlight;
flat in int vIndex;

// Where the fragment's viewing ray meets the splat's plane (eye space), the squared distance from
// the centre in radii, and the ray's unit direction. False when the ray misses the disk, passes
// along the plane, or the point lies on the clipped side of the splat's clip line.
bool splat_hit(out vec3 hit, out float r2, out vec3 direction)
{
    vec2 ndc = gl_FragCoord.xy * InvScreenSize * 2.0 - 1.0;
    vec4 a = InvProjection * vec4(ndc, -1.0, 1.0);
    vec4 b = InvProjection * vec4(ndc, 1.0, 1.0);
    vec3 origin = a.xyz / a.w;
    direction = normalize(b.xyz / b.w - origin);
    float facing = dot(direction, vNormal);
    if (abs(facing) < 1e-4)
        return false;
    float t = dot(vCenter - origin, vNormal) / facing;
    hit = origin + t * direction;
    vec3 q = hit - vCenter;
    r2 = dot(q, q) / (vRadius * vRadius);
    if (r2 > 1.0)
        return false;
    if (SplatClipping != 0 && vClip.w > -1e29 && dot(q, vClip.xyz) < vClip.w)
        return false;
    return !is_clipped(hit);
}

// Window depth of the hit, moved toward the camera by DepthOffset (away for a negative offset).
float splat_depth(vec3 hit, vec3 direction)
{
    vec4 clip = Projection * vec4(hit - direction * DepthOffset, 1.0);
    return clamp(clip.z / clip.w * 0.5 + 0.5, 0.0, 1.0);
}

// Discards a fragment whose ray misses the splat and writes the depth of one that meets it.
void splat_fragment(out vec3 hit, out float r2, out vec3 direction)
{
    if (!splat_hit(hit, r2, direction))
        discard;
    gl_FragDepth = splat_depth(hit, direction);
}

// A headlight: the splat's colour dimmed where it turns away from the viewer.
vec3 splat_shaded(vec3 color, vec3 direction)
{
    return color * (0.35 + 0.65 * abs(dot(vNormal, direction)));
}

// The colour of a selected (highlighted) splat.
vec3 splat_highlight(vec3 color)
{
    return vHighlight != 0 ? mix(color, vec3(1.0, 0.25, 0.1), 0.6) : color;
}
