/*
 * Turns a seed and an index into a normal value with no stored state: gaussian() forms two
 * neighbouring keys, uniform() hashes each through splitmix64(), and Box-Muller joins the two
 * results.
 */
#include "platform/scene/Noise.h"

#include <cmath>

namespace Noxa {
namespace Scene {

uint64_t splitmix64(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double uniform(uint64_t key)
{
    // Keeps the top 53 bits and adds 1, so the result runs from 2^-53 to 1 and the logarithm in
    // gaussian() never sees zero.
    return (double(splitmix64(key) >> 11) + 1.0) * (1.0 / 9007199254740992.0);
}

double gaussian(uint64_t seed, uint64_t index)
{
    const double u1 = uniform(seed * 0x100000001B3ull + 2 * index);
    const double u2 = uniform(seed * 0x100000001B3ull + 2 * index + 1);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

} // namespace Scene
} // namespace Noxa
