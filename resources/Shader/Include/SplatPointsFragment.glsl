// Fragment stage of the point modes.
#include "ClipPlanes.glsl"

uniform mat4 InvProjection;
uniform vec2 InvScreenSize;

in vec3 vColor;
in vec3 vNormal;

out vec4 FragDataColor;
#ifdef SPLAT_NORMAL_OUTPUT
out vec4 FragDataNormal;
#endif

void main()
{
    vec2 ndc = gl_FragCoord.xy * InvScreenSize * 2.0 - 1.0;
    vec4 eye = InvProjection * vec4(ndc, gl_FragCoord.z * 2.0 - 1.0, 1.0);
    if (is_clipped(eye.xyz / eye.w))
        discard;
    FragDataColor = vec4(vColor, 1.0);
#ifdef SPLAT_NORMAL_OUTPUT
    FragDataNormal = vec4(vNormal, 1.0);
#endif
}
