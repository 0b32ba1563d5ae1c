// Each point becomes a square of its size in pixels; vCorner runs from -1 to 1 across it.

#include "ScreenExpand.glsl"

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

uniform float Scaling;
uniform float DepthOffset;

in vec3 gEye[];
in vec4 gColor[];
in float gSize[];
flat in int gIndex[];

out vec3 vEyePosition;
out vec4 vColor;
out vec2 vCorner;
flat out int vIndex;

void main()
{
    if (gEye[0].z >= -NearFar.x)
        return;
    vec4 p = Projection * vec4(gEye[0], 1.0);
    p.z -= DepthOffset * p.w;
    float half_size = 0.5 * gSize[0] * Scaling;
    for (int i = 0; i < 4; ++i) {
        vec2 corner = vec2(i % 2 == 0 ? -1.0 : 1.0, i < 2 ? -1.0 : 1.0);
        vEyePosition = gEye[0];
        vColor = gColor[0];
        vCorner = corner;
        vIndex = gIndex[0];
        gl_Position = p + pixel_offset(corner, half_size, p.w);
        EmitVertex();
    }
    EndPrimitive();
}
