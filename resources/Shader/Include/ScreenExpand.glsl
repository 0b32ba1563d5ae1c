// Geometry-stage helpers that widen points and lines into quads measured in pixels. Eye-space
// points at or behind the near plane are cut away first.
uniform mat4 Projection;
uniform vec2 ScreenSize;
uniform vec2 NearFar;

// Clip-space offset of `pixels` pixels along the screen direction `dir` at a vertex of w = `w`.
vec4 pixel_offset(vec2 dir, float pixels, float w)
{
    vec2 size = max(ScreenSize, vec2(1.0));
    return vec4(dir * pixels * 2.0 / size * w, 0.0, 0.0);
}

// Moves a segment's end points in front of the near plane; false when both lie behind it.
bool clip_segment_to_near(inout vec3 a, inout vec3 b, out float ta, out float tb)
{
    float z = -max(NearFar.x, 1e-6) * 1.0001;
    ta = 0.0;
    tb = 1.0;
    if (a.z > z && b.z > z)
        return false;
    if (a.z > z) {
        ta = (z - a.z) / (b.z - a.z);
        a = mix(a, b, ta);
    } else if (b.z > z) {
        tb = (z - a.z) / (b.z - a.z);
        b = mix(a, b, tb);
    }
    return true;
}
