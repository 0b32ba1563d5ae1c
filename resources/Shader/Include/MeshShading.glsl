// Fragment stage of the mesh programs: the colour of the visible side and a head light.
// "CullFaces" drops back faces; "ColorCodeFrontAndBack" paints back faces in "SecondaryBaseColor".
uniform vec4 BaseColor;
uniform vec4 SecondaryBaseColor;
uniform int CullFaces;
uniform int ColorCodeFrontAndBack;

bool mesh_culled()
{
    return CullFaces != 0 && !gl_FrontFacing;
}

vec4 mesh_side_color()
{
    return (ColorCodeFrontAndBack != 0 && !gl_FrontFacing) ? SecondaryBaseColor : BaseColor;
}

// The unit normal of the side that faces the viewer.
vec3 mesh_visible_normal(vec3 eye_normal)
{
    float len = length(eye_normal);
    vec3 n = len > 0.0 ? eye_normal / len : vec3(0.0, 0.0, 1.0);
    return gl_FrontFacing ? n : -n;
}

// A light at the eye: 0.3 ambient, 0.7 diffuse.
vec3 mesh_head_light(vec3 color, vec3 n, vec3 eye_position)
{
    vec3 to_eye = length(eye_position) > 0.0 ? normalize(-eye_position) : vec3(0.0, 0.0, 1.0);
    return color * (0.3 + 0.7 * max(dot(n, to_eye), 0.0));
}

// 0 inside a triangle, 1 on its edges, from barycentric coordinates and a width in pixels.
float mesh_edge_factor(vec3 bary, float width)
{
    vec3 d = fwidth(bary) * max(width, 0.0);
    vec3 a = smoothstep(vec3(0.0), d + vec3(1e-6), bary);
    return 1.0 - min(min(a.x, a.y), a.z);
}
