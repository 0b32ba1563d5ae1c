#pragma once
// The smallest loop over points worth a team of threads. Below it the loop runs on the calling
// thread: waking a team and waiting for all of it costs more than a pass over a few thousand points,
// and a project of many small scans would spend its loads starting threads. Use as
//
//   #pragma omp parallel for schedule(static) if (n >= kParallelMinPoints)

#include <cstdint>

namespace Noxa {

constexpr int64_t kParallelMinPoints = int64_t(1) << 15;

} // namespace Noxa
