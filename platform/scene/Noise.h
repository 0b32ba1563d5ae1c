#pragma once
// Counter-based pseudo-random numbers: each value depends only on its key, so results are the same
// whatever the thread schedule.

#include <cstdint>

namespace Noxa {
namespace Scene {

uint64_t splitmix64(uint64_t x);

// Uniform in (0, 1] from a key.
double uniform(uint64_t key);

// Standard normal value number `index` of the sequence `seed` (Box-Muller on two uniforms).
double gaussian(uint64_t seed, uint64_t index);

} // namespace Scene
} // namespace Noxa
