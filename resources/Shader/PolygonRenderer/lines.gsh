#version 330 core

#include "../Include/ScreenExpand.glsl"

layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

uniform float Scaling;
uniform float DepthOffset;

in vec3 gEye[];
in vec4 gColor[];
in float gWidth[];
in vec3 gObject[];

out vec3 vEyePosition;
out vec4 vColor;
out float vDistance;

void main()
{
    vec3 a = gEye[0], b = gEye[1];
    float ta, tb;
    if (!clip_segment_to_near(a, b, ta, tb))
        return;
    vec4 pa = Projection * vec4(a, 1.0);
    vec4 pb = Projection * vec4(b, 1.0);
    pa.z -= DepthOffset * pa.w;
    pb.z -= DepthOffset * pb.w;
    vec2 size = max(ScreenSize, vec2(1.0));
    vec2 d = (pb.xy / pb.w - pa.xy / pa.w) * size;
    d = length(d) > 1e-6 ? normalize(d) : vec2(1.0, 0.0);
    vec2 side = vec2(-d.y, d.x);
    float length_object = distance(gObject[0], gObject[1]);
    float half_a = 0.5 * gWidth[0] * Scaling, half_b = 0.5 * gWidth[1] * Scaling;
    vec3 eyes[2] = vec3[2](a, b);
    vec4 clips[2] = vec4[2](pa, pb);
    vec4 colors[2] = vec4[2](mix(gColor[0], gColor[1], ta), mix(gColor[0], gColor[1], tb));
    float halves[2] = float[2](half_a, half_b);
    float dists[2] = float[2](ta * length_object, tb * length_object);
    for (int i = 0; i < 2; ++i) {
        for (int s = -1; s <= 1; s += 2) {
            vEyePosition = eyes[i];
            vColor = colors[i];
            vDistance = dists[i];
            gl_Position = clips[i] + pixel_offset(side, float(s) * halves[i], clips[i].w);
            EmitVertex();
        }
    }
    EndPrimitive();
}
