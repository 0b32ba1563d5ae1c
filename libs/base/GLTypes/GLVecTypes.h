#pragma once
// Element types of packed GL vertex attributes. The level-of-detail upload stores its per-point
// packed values in point properties of these types; they have no file type code.

#include <cstdint>

namespace Noxa {

struct GLVec2ub
{
    uint8_t x = 0, y = 0;
    bool operator==(const GLVec2ub& o) const { return x == o.x && y == o.y; }
    bool operator!=(const GLVec2ub& o) const { return !(*this == o); }
};

struct GLVec3ub
{
    uint8_t x = 0, y = 0, z = 0;
    bool operator==(const GLVec3ub& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const GLVec3ub& o) const { return !(*this == o); }
};

struct GLVec3us
{
    uint16_t x = 0, y = 0, z = 0;
    bool operator==(const GLVec3us& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const GLVec3us& o) const { return !(*this == o); }
};

static_assert(sizeof(GLVec2ub) == 2, "GLVec2ub must be packed");
static_assert(sizeof(GLVec3ub) == 3, "GLVec3ub must be packed");
static_assert(sizeof(GLVec3us) == 6, "GLVec3us must be packed");

} // namespace Noxa
