#pragma once
// Team sizes of the engine's parallel loops. Every thread of a team must reach the loop's end before
// the loop returns; on a busy machine a thread that the system has not yet scheduled holds the whole
// team back. A loop therefore asks for no more threads than its work can keep busy: one thread per
// `min_items_per_thread` items, at least one, at most the runtime's limit.

#include <omp.h>

#include <algorithm>
#include <cstdint>

namespace Noxa {

inline int team_size(int64_t items, int64_t min_items_per_thread)
{
    const int64_t useful = items / std::max<int64_t>(min_items_per_thread, 1);
    return int(std::max<int64_t>(1, std::min<int64_t>(useful, omp_get_max_threads())));
}

} // namespace Noxa
