
#include "ClipPlanes.glsl"

uniform vec4 ColorMeshId;
uniform int CullFaces;

in vec3 vEyePosition;
in float vFacing;
flat in vec4 vFaceColor;

out vec4 FragDataColorFace;
out vec4 FragDataColorMesh;

void main()
{
    if (is_clipped(vEyePosition) || (CullFaces != 0 && vFacing < 0.0))
        discard;
    FragDataColorFace = vFaceColor;
    FragDataColorMesh = ColorMeshId;
}
