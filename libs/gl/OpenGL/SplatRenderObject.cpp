/*
 * Builds a cloud's level-of-detail manager and hands it over only once its stops are set.
 */
#include "gl/OpenGL/SplatRenderObject.h"

#include "gl/OpenGL/SplatLODManager.h"

namespace Noxa {

void SplatRenderObject::create_lod_manager(const LODStops& stops)
{
    auto manager = std::make_shared<SplatLODManager>();
    manager->set_stops(stops);
    lod_manager = std::move(manager);
}

} // namespace Noxa
