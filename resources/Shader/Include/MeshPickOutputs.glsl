
#include "ClipPlanes.glsl"

uniform vec4 ColorMeshId;

in vec3 vEyePosition;
flat in vec4 vFaceColor;

out vec4 FragDataColorFace;
out vec4 FragDataColorMesh;

void main()
{
    if (is_clipped(vEyePosition))
        discard;
    FragDataColorFace = vFaceColor;
    FragDataColorMesh = ColorMeshId;
}
