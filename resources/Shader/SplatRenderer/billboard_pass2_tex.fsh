#version 330 core
// Splats coloured by the image tile their index names. Tile k has a projection matrix (four texels,
// one per column, at (4 (k % nxMatrices) + c, k / nxMatrices) of ProjectionsSampler) that maps the
// cloud's frame to the tile's [0, 1] x [0, 1]; tiles lie nxTiles x nyTiles to a layer of the image
// stacks, NLayerPerStack layers to a stack. Splats outside their tile, or without a tile, take
// PointColor.
#include "../Include/SplatDisk.glsl"

uniform sampler2DArray ImageStack0;
uniform sampler2DArray ImageStack1;
uniform sampler2DArray ImageStack2;
uniform sampler2DArray ImageStack3;
uniform sampler2D ProjectionsSampler;
uniform int nxMatrices;
uniform int nTiles;
uniform int nTilesPerTexture;
uniform int nxTiles;
uniform int TileWidth;
uniform int TileHeight;
uniform int LayerWidth;
uniform int LayerHeight;
uniform int NImageStacks;
uniform int NLayerPerStack;
uniform vec4 PointColor;

in vec3 vObjectPosition;

vec3 tile_color(int k)
{
    int nx = max(nxMatrices, 1);
    ivec2 base = ivec2(4 * (k % nx), k / nx);
    mat4 projection = mat4(texelFetch(ProjectionsSampler, base, 0), texelFetch(ProjectionsSampler, base + ivec2(1, 0), 0),
                           texelFetch(ProjectionsSampler, base + ivec2(2, 0), 0),
                           texelFetch(ProjectionsSampler, base + ivec2(3, 0), 0));
    vec4 h = projection * vec4(vObjectPosition, 1.0);
    if (h.w <= 0.0)
        return PointColor.rgb;
    vec2 uv = h.xy / h.w;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
        return PointColor.rgb;
    int per_layer = max(nTilesPerTexture, 1);
    int layer = k / per_layer;
    int stack = layer / max(NLayerPerStack, 1);
    layer = layer % max(NLayerPerStack, 1);
    int tile = k % per_layer;
    vec2 corner = vec2(float(tile % max(nxTiles, 1)), float(tile / max(nxTiles, 1)));
    vec2 st = (corner + uv) * vec2(float(TileWidth), float(TileHeight)) /
              vec2(float(max(LayerWidth, 1)), float(max(LayerHeight, 1)));
    vec3 p = vec3(st, float(layer));
    if (stack == 0)
        return texture(ImageStack0, p).rgb;
    if (stack == 1)
        return texture(ImageStack1, p).rgb;
    if (stack == 2)
        return texture(ImageStack2, p).rgb;
    return texture(ImageStack3, p).rgb;
}

vec3 splat_color(vec3 direction)
{
    if (NImageStacks <= 0 || vIndex < 0 || vIndex >= nTiles || vIndex == 65535)
        return PointColor.rgb;
    return tile_color(vIndex);
}

#include "../Include/SplatBillboardFragment.glsl"
