#pragma once
// A check for the data only the GUI thread may touch (the scan and group tree, the scan list's
// marks). Readers call gui_thread_check on entry: off the GUI thread it counts the read and logs
// it, in every build, so that a test can show that a job never reads them. The read itself still
// goes ahead; the count is the finding.

namespace Noxa {

// True on the application's GUI thread (and when there is no application object yet). Otherwise
// counts one read off the GUI thread, logs `what` and returns false.
bool gui_thread_check(const char* what);

// Reads counted off the GUI thread since the start or the last reset.
int off_gui_thread_reads();
void reset_off_gui_thread_reads();

} // namespace Noxa
