#pragma once
// An import session writes one point-cloud project. Calls in order:
//
//   RCCode code;
//   auto session = RCProjectImportSession::init("site.rcp", RCFileModeOverwrite, code, onProgress, onDone);
//   per scan: addScan(metadata, options); addPointsToScan(buffer) (once or more); processScan(onScanProgress,
//   onScanDone); endSession(); waitTillFinished();
//
// processScan queues the scan to the session's two pool threads, which write its point file and
// report through the scan callbacks; the job goes on with the next scan meanwhile. After
// endSession, once every scan is done, a pool thread writes the manifest (only when every scan
// succeeded; an existing project is replaced only then) and calls the session completion.
// waitTillFinished returns after that call, with the session's code, and stops the threads.
//
// Dropping the last reference to a session that has not finished cancels it: scans not yet
// started are dropped without callbacks, running ones stop at the end of the block of points they
// are writing and complete with RCCodeCancelled (their callbacks still fire), the threads
// are joined and the session's scan files removed, all before the destructor returns. No callback
// fires after that.

#include "platform/recap/RecapPointBuffer.h"
#include "platform/recap/RecapTypes.h"

#include <memory>

namespace Noxa {
namespace Recap {

class RCProjectImportSession
{
public:
    // Opens a session for the project file `path` ("*.rcp", in an existing folder). `code` gets the
    // result; on failure the pointer is null.
    static std::shared_ptr<RCProjectImportSession> init(const RCString& path, int32_t mode, RCCode& code,
                                                        RCSessionProgressCallback progress,
                                                        RCSessionCompletionCallback completion);
    ~RCProjectImportSession();
    RCProjectImportSession(const RCProjectImportSession&) = delete;
    RCProjectImportSession& operator=(const RCProjectImportSession&) = delete;

    // Opens the next scan. A structured scan needs rows and columns; its points must fill the grid.
    RCCode addScan(const RCScanMetadata& metadata, const RCScanImportOptions& options);
    // Adds points (with positions) to the open scan; later buffers need the same attributes.
    RCCode addPointsToScan(const RCPointBuffer& points);
    // Queues the open scan for processing; the callbacks may be null.
    RCCode processScan(RCScanProgressCallback progress, RCScanCompletionCallback completion);
    // No more scans; a scan opened and not queued is dropped.
    RCCode endSession();
    // Waits until the project is written (or has failed) and its completion was reported.
    RCCode waitTillFinished();

private:
    struct Impl;
    explicit RCProjectImportSession(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m;
};

} // namespace Recap
} // namespace Noxa
