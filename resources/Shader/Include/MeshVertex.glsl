// Vertex stage of the mesh programs: object to eye and clip space. "DepthOffset" moves the
// object towards the camera by that many normalised-device depth units.
uniform mat4 ModelView;
uniform mat4 ModelViewProjection;
uniform mat4 InvTransModelView;
uniform float DepthOffset;

vec4 mesh_clip_position(vec3 vertex)
{
    vec4 p = ModelViewProjection * vec4(vertex, 1.0);
    p.z -= DepthOffset * p.w;
    return p;
}

vec3 mesh_eye_position(vec3 vertex)
{
    vec4 p = ModelView * vec4(vertex, 1.0);
    return p.xyz / p.w;
}

vec3 mesh_eye_normal(vec3 normal)
{
    return mat3(InvTransModelView) * normal;
}
