#pragma once
// Start-up settings of a process that runs parallel point work. Call configure_process_runtime()
// first thing in main(), before any OpenMP use and before large allocations:
//
// - Threads of the OpenMP runtime that wait for work sleep instead of spinning
//   (OMP_WAIT_POLICY=PASSIVE): on a busy desktop the cores go to threads that have work, so a
//   parallel region with more threads is not slower than one with fewer. GNU libgomp reads the
//   variable when it is loaded, before main() runs; so when the variable is not set, the process
//   sets it and starts itself again, once (same executable, same arguments; the variable
//   NOXA_RUNTIME_RESTARTED marks the second start). A value the user set is kept, and so is the
//   process when it cannot be started again. LLVM's runtime reads the variable at its first use,
//   so there the variable is only set.
// - The allocator keeps freed memory for reuse: blocks up to 32 MiB come from the heap instead of
//   fresh mappings, and up to 256 MiB free at the heap's top are kept. Repeated passes over
//   clouds then reuse their memory instead of faulting it in again on every call.
//
// Calling it again changes nothing. Not thread-safe: only the main thread calls it, at start-up.

namespace Noxa {

void configure_process_runtime();

} // namespace Noxa
