// Vertex stage of the point modes: square points of "PointSize" pixels.
// Attributes by define: SPLAT_COLOR "Color", SPLAT_NORMAL "Normal".

#include "SplatDecode.glsl"

uniform float PointSize;
uniform vec4 PointColor;

in vec3 Center;
in uint Status;
#ifdef SPLAT_COLOR
in vec3 Color;
#endif
#ifdef SPLAT_NORMAL
in vec2 Normal;
#endif

out vec3 vColor;
out vec3 vNormal; // eye space

void main()
{
    gl_PointSize = max(PointSize, 1.0);
    if (splat_removed(Status)) {
        gl_Position = hidden_position();
        return;
    }
    vec3 p = splat_position(Center);
    vec4 eye = ModelView * vec4(p, 1.0);
#ifdef SPLAT_NORMAL
    vNormal = normalize(mat3(ModelView) * splat_direction(Normal));
    vec3 ray = Projection[3][3] == 0.0 ? normalize(eye.xyz / eye.w) : vec3(0.0, 0.0, -1.0);
    vColor = PointColor.rgb * (0.35 + 0.65 * abs(dot(vNormal, ray)));
#else
    vNormal = vec3(0.0, 0.0, 1.0);
#ifdef SPLAT_COLOR
    vColor = Color;
#else
    vColor = PointColor.rgb;
#endif
#endif
    if (splat_highlighted(Status))
        vColor = mix(vColor, vec3(1.0, 0.25, 0.1), 0.6);
    gl_Position = ModelViewProjection * vec4(p, 1.0);
}
