// Fragment stage of the depth-only splat passes: the splat's depth, and its eye-space distance
// along the view axis into the one colour output (unused where no draw buffer is selected).

#include "SplatDisk.glsl"

out vec4 FragDataDistance;

void main()
{
    vec3 hit, direction;
    float r2;
    splat_fragment(hit, r2, direction);
    FragDataDistance = vec4(-hit.z);
}
