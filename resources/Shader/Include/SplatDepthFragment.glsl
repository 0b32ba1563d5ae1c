// Fragment stage of the depth-only splat passes: the splat's depth, and its eye-space distance
// along the view axis into the one colour output (unused where no draw buffer is selected).

#include "SplatDisk.glsl"

out vec4 FragDataDistance;

void main()
{
    vec3 hit, direction;
    float r2;
    if (!splat_hit(hit, r2, direction))
        discard;
    gl_FragDepth = splat_depth(hit, direction);
    FragDataDistance = vec4(-hit.z);
}
