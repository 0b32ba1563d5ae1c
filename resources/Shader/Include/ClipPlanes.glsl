// User clip planes in eye coordinates, set by ClipPlanes::set_uniforms. A point is kept on the
// side its plane's normal points to: dot(n, p) + d >= 0 for every plane.
uniform int NumClipPlanes;
uniform vec4 ClipPlanes[8];

bool is_clipped(vec3 eye_position)
{
    for (int i = 0; i < NumClipPlanes && i < 8; ++i) {
        if (dot(ClipPlanes[i].xyz, eye_position) + ClipPlanes[i].w < 0.0)
            return true;
    }
    return false;
}
