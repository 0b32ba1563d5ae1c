// The plane colour: vertex colour times "BaseColor", with the grid texture's value (0 between
// lines, 0.5 on grid lines, 1 on the frame) raising the alpha from a faint fill.
uniform sampler2D Texture;
uniform vec4 BaseColor;

vec4 plane_grid_color(vec4 vertex_color, vec2 plane_coords)
{
    float grid = texture(Texture, plane_coords).r;
    vec4 color = vertex_color * BaseColor;
    color.a *= 0.3 + 0.7 * grid;
    return color;
}
