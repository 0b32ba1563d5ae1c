// Fragment stage of the colour billboards. The colour comes from splat_color (defined by the
// including program). With Fading set (the accumulation pass of the blended modes) colour and
// normal are weighted by 1 - (r / radius)^2 and summed; the normalising pass divides by the weight.

uniform int Fading;
uniform int VisualizeNormals;

out vec4 FragDataColor;
out vec4 FragDataNormal;

void main()
{
    vec3 hit, direction;
    float r2;
    splat_fragment(hit, r2, direction);
    vec3 color = VisualizeNormals != 0 ? vNormal * 0.5 + 0.5 : splat_highlight(splat_color(direction));
    float weight = Fading != 0 ? max(1.0 - r2, 1e-3) : 1.0;
    FragDataColor = vec4(color * weight, weight);
    FragDataNormal = vec4(vNormal * weight, weight);
}
