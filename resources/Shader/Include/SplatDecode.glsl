// Decoding of the packed splat records (vertex stage). A record's position is a fraction of its
// level-of-detail cell; the cell comes from "SptCellId" and the grid uniforms.

uniform mat4 ModelView;
uniform mat4 ModelViewProjection;
uniform mat4 Projection;
uniform vec2 ScreenSize;
uniform vec3 SptBBmin;
uniform int Spt_nx;
uniform int Spt_ny;
uniform float SptCellSize;
uniform float SptCellRadiusScalingFactor;
uniform int SptCellId;
uniform float RadiusBaseFactor;
uniform float RadiusDistanceScaling;
uniform int HighlightStatus;

// The point in the cloud's frame from its normalised cell fraction.
vec3 splat_position(vec3 center)
{
    int nx = max(Spt_nx, 1);
    int ny = max(Spt_ny, 1);
    int x = SptCellId % nx;
    int rest = SptCellId / nx;
    int y = rest % ny;
    int z = rest / ny;
    return SptBBmin + (vec3(float(x), float(y), float(z)) + center) * SptCellSize;
}

// The unit direction of a normalised (azimuth, polar) byte pair.
vec3 splat_direction(vec2 angles)
{
    float phi = angles.x * 6.2831855;
    float theta = angles.y * 3.1415927;
    return vec3(cos(phi) * sin(theta), sin(phi) * sin(theta), cos(theta));
}

bool splat_removed(uint status)
{
    return (status & 1u) != 0u;
}

bool splat_highlighted(uint status)
{
    return (int(status) & HighlightStatus) != 0;
}

// A clip-space position outside the view volume: the vertex is not drawn.
vec4 hidden_position()
{
    return vec4(0.0, 0.0, 2.0, 1.0);
}

// How much the modelview scales lengths (1 for a rigid transform).
float modelview_scale()
{
    return length(ModelView[0].xyz);
}

// Splat radius in eye space: the base factor grows with the level; a positive distance scaling
// keeps far splats at least that fraction of their distance large.
float splat_radius(vec3 eye)
{
    float r = RadiusBaseFactor * SptCellRadiusScalingFactor * modelview_scale();
    if (RadiusDistanceScaling > 0.0)
        r = max(r, RadiusDistanceScaling * length(eye));
    return r;
}

// Pixel size of a point sprite that holds a disk of radius r at eye position `eye`.
float splat_point_size(vec3 eye, float r)
{
    vec4 clip = Projection * vec4(eye, 1.0);
    float w = max(abs(clip.w), 1e-6);
    float pixels = 2.0 * r * abs(Projection[1][1]) * 0.5 * ScreenSize.y / w;
    return clamp(pixels * 1.15 + 2.0, 1.0, 128.0);
}

// The clip line's direction in the tangent frame of the splat's (quantised) normal d.
vec3 splat_clip_direction(vec3 d, float angle)
{
    vec3 a = abs(d);
    vec3 e = vec3(0.0, 0.0, 1.0);
    if (a.x < a.y && a.x < a.z)
        e = vec3(1.0, 0.0, 0.0);
    else if (a.y <= a.x && a.y < a.z)
        e = vec3(0.0, 1.0, 0.0);
    vec3 u = e - dot(e, d) * d;
    u = length(u) > 0.0 ? normalize(u) : u;
    vec3 v = cross(d, u);
    v = length(v) > 0.0 ? normalize(v) : v;
    return cos(angle) * u + sin(angle) * v;
}
