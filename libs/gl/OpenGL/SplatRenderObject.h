#pragma once
// A drawable splat cloud: the render-object fields plus the cloud's level-of-detail manager (shared
// with whoever else holds it) and what the splat renderer reads per cloud. Every scan is one.
//
//   scan.create_lod_manager(LODStops());
//   scan.lod_manager->upload(cloud, false, -1);
//
// GL-free header.

#include "gl/OpenGL/RenderObject.h"

#include <cstdint>
#include <memory>

namespace Noxa {

class SplatLODManager;
struct ColorTable;
struct LODStops;
struct ProjectedImageSet;

struct SplatRenderObject : public RenderObject
{
    static constexpr uint32_t kPointSizeUnset = 0xFFFFFFFF;

    std::shared_ptr<SplatLODManager> lod_manager;
    std::shared_ptr<ProjectedImageSet> projected_images; // optional
    std::shared_ptr<ColorTable> color_table;             // optional
    uint32_t point_size = kPointSizeUnset;               // the renderer's default applies when unset
    float radius_distance_scaling = -1.f;                // "RadiusDistanceScaling"

    // Replaces the manager by a new one holding a copy of `stops`; the old one goes when its last
    // other holder lets it go.
    void create_lod_manager(const LODStops& stops);
};

} // namespace Noxa
