// Picking colours: id n is drawn as q = (n + 1) / 255 in r, g, b (low to high byte) and
// a = (n + 1) % 255 + 1, so a drawn id never has alpha 0; (0, 0, 0, 0) stays "nothing".
vec4 pick_id_to_color(int id)
{
    int n = id + 1;
    int q = n / 255;
    int a = n - q * 255 + 1;
    return vec4(float(q & 255), float((q >> 8) & 255), float((q >> 16) & 255), float(a)) / 255.0;
}
