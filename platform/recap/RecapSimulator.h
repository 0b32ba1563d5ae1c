#pragma once
// Controls of the point-cloud project library for tests: its live threads and sessions, and
// faults injected into the calls of one scan. Process-wide and thread-safe.

#include <cstdint>
#include <string>

namespace Noxa {
namespace Recap {
namespace Simulator {

// Pool threads started by sessions and not yet ended. Each session runs two from init until it
// has finished (waitTillFinished) or is destroyed.
int live_thread_count();
// Sessions made and not yet destroyed.
int live_session_count();

// Where a fault can be injected, by step name:
//   "init"            RCProjectImportSession::init fails (the scan name is ignored)
//   "addScan", "addPointsToScan", "processScan"
//                     the call for a scan of that name returns the code
//   "complete"        the scan is processed but its completion reports the code; no file is written
//   "stall"           the scan's point file stops after its first block of points, as on a device
//                     that hangs, until the session is cancelled (at most 60 s; then it goes on);
//                     the code is not used
//   "endSession"      endSession returns the code (the scan name is ignored)
//   "finish"          the session's completion reports the code; no manifest is written
// An empty scan name matches every scan. Faults stay until cleared. False for an unknown step or
// a code of 100 (success).
bool inject_fault(const std::string& step, const std::string& scan, int32_t code);
// The same from JSON: {"faults": [{"step": "addScan", "scan": "Hall", "code": 9}, ...]}. The
// faults are added only when the whole text is valid; `error` says what is wrong otherwise.
bool load_faults(const std::string& json, std::string& error);
void clear_faults();

} // namespace Simulator
} // namespace Recap
} // namespace Noxa
