#pragma once
// The GUI thread's half of a fine registration: what it keeps of the job while it runs, and how it
// applies the job's output afterwards.
//
//   PendingRegistration pending{registration_job(scans, kind), scans.generation()};
//   runner.startFineRegScans(pending.job);
//   ... on result 4:   apply_registration_result(app, pending);
//   ... on every end:  clear_prepared_marks(app.scans, pending);

#include "app/Processing/JobInput.h"

#include <cstdint>

namespace Noxa {

class AppData;
class ScanPtrVec;

struct PendingRegistration
{
    RegistrationJob job;     // the input, and through job.output what the job computed
    uint64_t generation = 0; // the scan list's generation when the job was made
};

// Clears the outdated mark of each scan the job prepared, as long as the scan still holds the
// cloud the job prepared and the list's registration values are still those the job used (a scan
// reloaded or values changed meanwhile stay outdated). Nothing when the list was cleared since.
void clear_prepared_marks(ScanPtrVec& scans, const PendingRegistration& pending);

// Result 4: stores the scans as they are as an undo state unless the current state holds them
// already, sets the computed poses, gives every scan of the job its new correspondences (none for
// the scans that took no part) and clears the prepared marks. The caller stores the result as the
// next undo state. False, with nothing changed, when the project was closed or switched since the
// job was made.
bool apply_registration_result(AppData& data, const PendingRegistration& pending);

} // namespace Noxa
