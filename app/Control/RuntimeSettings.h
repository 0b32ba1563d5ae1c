#pragma once
// Settings that live only for the run of the program: one process-wide typed map, made on first
// use and never written to disk (the cleanup radius "Cleanup.radius" carries over from one use of
// the cleanup mode to the next).

#include "base/Utils/VariantEntryMap.h"

namespace Noxa {

// GUI thread only.
VariantEntryMap& runtime_settings();

} // namespace Noxa
