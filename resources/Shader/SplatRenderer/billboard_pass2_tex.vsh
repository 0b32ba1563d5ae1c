#version 330 core
// Splats coloured from the images projected onto the cloud; "Index" names the image tile.
#define SPLAT_INDEX
#define SPLAT_CLIP
#define SPLAT_OBJECT_POSITION
#include "../Include/SplatBillboardVertex.glsl"
