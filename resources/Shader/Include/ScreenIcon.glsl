// A quad of constant size on screen around the object's origin. Every vertex of an icon mesh lies
// at the origin; its texture coordinate (-1..1) says where on the quad it goes. "IconSize" 1.0
// makes the quad's height a fifth of the viewport height.
uniform mat4 ModelViewProjection;
uniform float IconSize;
uniform float DepthOffset;
uniform vec2 ScreenSize;

vec4 screen_icon_position(vec3 vertex, vec2 corner)
{
    vec4 p = ModelViewProjection * vec4(vertex, 1.0);
    float aspect = ScreenSize.x > 0.0 ? ScreenSize.y / ScreenSize.x : 1.0;
    p.xy += corner * (0.2 * IconSize) * vec2(aspect, 1.0) * p.w;
    p.z -= DepthOffset * p.w;
    return p;
}
