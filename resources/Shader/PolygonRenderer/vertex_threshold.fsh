#version 330 core
// Round points limited by distance: with Thresholds.y > Thresholds.x, a point whose distance to
// the eye lies outside [Thresholds.x, Thresholds.y] is not drawn; within Thresholds.z of either
// limit it fades out.

#include "../Include/ClipPlanes.glsl"

uniform vec4 BaseColor;
uniform vec4 Thresholds;

in vec3 vEyePosition;
in vec4 vColor;
in vec2 vCorner;

out vec4 FragColor;

void main()
{
    if (length(vCorner) > 1.0 || is_clipped(vEyePosition))
        discard;
    vec4 color = vColor * BaseColor;
    if (Thresholds.y > Thresholds.x) {
        float d = length(vEyePosition);
        if (d < Thresholds.x || d > Thresholds.y)
            discard;
        float fade = Thresholds.z > 0.0 ? clamp(min(d - Thresholds.x, Thresholds.y - d) / Thresholds.z, 0.0, 1.0) : 1.0;
        color.a *= fade;
    }
    FragColor = color;
}
