// Linear colour to the display's gamma 2.2.
vec3 linear_to_display(vec3 color)
{
    return pow(max(color, vec3(0.0)), vec3(1.0 / 2.2));
}
