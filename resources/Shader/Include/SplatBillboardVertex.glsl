// Vertex stage of the billboard splats: one point sprite per record, large enough to hold the
// splat's disk, which the fragment stage cuts out by a ray-disk intersection.
// Attributes by define: SPLAT_COLOR "Color", SPLAT_INDEX "Index", SPLAT_CLIP "ClipLine";
// SPLAT_OBJECT_POSITION passes the centre in the cloud's frame on.

#include "SplatDecode.glsl"

uniform int BackfaceCulling;

in vec3 Center;
in vec2 Normal;
in uint Status;
#ifdef SPLAT_COLOR
in vec3 Color;
#endif
#ifdef SPLAT_INDEX
in float Index;
#endif
#ifdef SPLAT_CLIP
in vec2 ClipLine;
#endif

out vec3 vCenter;       // eye space
out vec3 vNormal;       // eye space, unit
out float vRadius;      // eye space
out vec3 vColor;        // the record's colour (white without one)
out vec4 vClip;         // eye-space direction and offset of the clip line; w = -1e30 without one
flat out int vHighlight;
flat out int vIndex;    // the record's index ("Index") or, without one, its point index
#ifdef SPLAT_OBJECT_POSITION
out vec3 vObjectPosition; // the splat's centre in the cloud's frame
#endif

void main()
{
    gl_PointSize = 1.0;
    if (splat_removed(Status)) {
        gl_Position = hidden_position();
        return;
    }
    vec3 p = splat_position(Center);
    vec3 d = splat_direction(Normal);
#ifdef SPLAT_OBJECT_POSITION
    vObjectPosition = p;
#endif
    vec4 eye = ModelView * vec4(p, 1.0);
    vCenter = eye.xyz / eye.w;
    vNormal = normalize(mat3(ModelView) * d);
    // The viewing ray runs from the eye (perspective) or along -z (orthographic).
    vec3 ray = Projection[3][3] == 0.0 ? vCenter : vec3(0.0, 0.0, -1.0);
    if (BackfaceCulling != 0 && dot(vNormal, ray) > 0.0) {
        gl_Position = hidden_position();
        return;
    }
    vRadius = splat_radius(vCenter);
#ifdef SPLAT_COLOR
    vColor = Color;
#else
    vColor = vec3(1.0);
#endif
    vClip = vec4(0.0, 0.0, 0.0, -1e30);
#ifdef SPLAT_CLIP
    if (ClipLine.y > 0.0) {
        vec3 t = splat_clip_direction(d, ClipLine.x * 6.2831855);
        float offset = ClipLine.y * 0.5 - 0.25;
        vClip = vec4(normalize(mat3(ModelView) * t), offset * modelview_scale());
    }
#endif
    vHighlight = splat_highlighted(Status) ? 1 : 0;
#ifdef SPLAT_INDEX
    vIndex = int(Index);
#else
    vIndex = gl_VertexID;
#endif
    gl_Position = ModelViewProjection * vec4(p, 1.0);
    gl_PointSize = splat_point_size(vCenter, vRadius);
}
