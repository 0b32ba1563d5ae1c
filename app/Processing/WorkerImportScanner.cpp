// The loop the scanner imports (BLK360, RTC360) share: each task's position prepared away from the
// project, then written and appended, the cameras of its images carried on to the next task.

#include "app/Processing/Worker.h"
#include "base/File/WrittenFiles.h"
#include "platform/log/Log.h"
#include "platform/system/ReplacingFile.h"

namespace Noxa {

JobOutcome Worker::importScannerPositions(const JobCommon& job, JobFrame& frame,
                                          std::vector<ScanProjectData::CameraPtr> cameras, size_t count,
                                          const PrepareScannerPosition& prepare)
{
    uint64_t saved = 0;
    for (size_t k = 0; k < count; ++k) {
        if (frame.stopRequested())
            return frame.stopped();
        // what the task wrote goes again when the position does not reach the project
        WrittenFiles files;
        ScannerPosition p;
        {
            // the images of a position share a folder: it reaches the disk once, after the last
            Platform::FolderSyncBatch folders;
            p = prepare(k, cameras, saved + 1, files);
        }
        if (!p.few.empty())
            frame.report(p.few);
        if (p.state != ScannerPosition::Ready)
            frame.skipped(p.name, p.why);
        if (p.state == ScannerPosition::Skipped)
            continue;
        if (p.state == ScannerPosition::Failed)
            return JobOutcome::failed(WorkerCode::ImportFailed);
        std::string why;
        if (!addPosition(job, {p.position, range_data_writer(*p.scan), p.used, &files}, &why)) {
            frame.skipped(p.name, why);
            return JobOutcome::failed(WorkerCode::ImportFailed);
        }
        cameras = p.cameras;
        if (!p.position->images.empty())
            NOXA_LOG_F(INFO, "saved images of task %zu", k);
        ++saved;
        frame.advance(k + 1);
    }
    return JobOutcome::done(WorkerCode::ImportDone);
}

} // namespace Noxa
