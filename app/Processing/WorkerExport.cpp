// The E57 export job (the ReCap export is in WorkerExportRecap.cpp). Every output path is built from
// sanitised names and must stay inside the chosen folder. A stop request is honoured between scan
// positions and between the blocks of points of the scan being written (its unfinished file is
// removed), so that it takes effect within a fraction of a second on any scan size; the files
// finished before stay, and the log names the positions that were not written. The progress moves
// with the blocks written.

#include "app/Processing/ExportPreparation.h"
#include "app/Processing/Worker.h"
#include "base/File/E57Support.h"
#include "base/SplatCloud/RangeData.h"
#include "platform/log/Log.h"

namespace Noxa {

namespace {

enum class Written { Scan, Nothing, Unreadable, Failed, Stopped };

// Progress units per position, so that the progress moves while one large scan is written: its
// points take the first 90, and the position is complete only once its file is finished.
constexpr uint64_t kUnitsPerPosition = 100;
constexpr uint64_t kPointUnits = 90;

// One position into its open file: the structured scan, else the point cloud.
Written write_position(const ExportPosition& position, E57Writer& writer)
{
    std::string guid;
    {
        RangeData scan;
        const ExportPreparation p = prepare_range_data_for_export(position, scan);
        if (p == ExportPreparation::Skip)
            return Written::Nothing;
        if (p == ExportPreparation::Ready && writer.add_scan(scan, guid)) {
            NOXA_LOG_F(INFO, "Exported %s as range data", position.name.c_str());
            return Written::Scan;
        }
        if (writer.stopped())
            return Written::Stopped;
    }
    RangeData scan;
    const ExportPreparation p = prepare_point_cloud_for_export(position, scan);
    if (p == ExportPreparation::Skip)
        return Written::Nothing;
    if (p == ExportPreparation::Missing)
        return Written::Unreadable;
    if (!writer.add_scan(scan, guid))
        return writer.stopped() ? Written::Stopped : Written::Failed;
    NOXA_LOG_F(INFO, "Exported %s as unstructured point cloud", position.name.c_str());
    return Written::Scan;
}

// The end of an export stopped before position `next`.
JobOutcome stopped_export(const ExportJob& job, size_t next, size_t exported, JobFrame& frame)
{
    const std::string names = export_position_names(job, next);
    NOXA_LOG_F(WARNING, "E57 export stopped: %zu of %zu scans written to %s; not written: %s", exported,
               job.positions.size(), job.target.toStdString().c_str(), names.c_str());
    frame.report("export stopped, not written: " + names);
    return frame.stopped();
}

} // namespace

JobOutcome Worker::exportE57(const ExportJob& job, JobFrame& frame)
{
    if (job.positions.empty())
        return nothing_to_do("No scan positions to export", JobOutcome::done(WorkerCode::ExportDone));
    frame.restart(job.positions.size() * kUnitsPerPosition);
    size_t exported = 0;
    for (size_t k = 0; k < job.positions.size(); ++k) {
        if (frame.stopRequested())
            return stopped_export(job, k, exported, frame);
        const ExportPosition& position = job.positions[k];
        const std::string file = export_file_path(job.target, position.name, position.id);
        Written written = Written::Failed;
        bool opened = false;
        std::string why;
        {
            // written beside the target and moved over it only when finished, so that a failed
            // export leaves a file of an earlier export as it was
            E57Writer writer;
            writer.set_block_check([&frame, k](uint64_t done, uint64_t total) {
                frame.advance(k * kUnitsPerPosition + (total ? done * kPointUnits / total : 0));
                return !frame.stopRequested();
            });
            opened = !file.empty() && writer.open(file);
            if (opened) {
                written = write_position(position, writer);
                if (frame.stopRequested())
                    written = Written::Stopped;
                if (written == Written::Failed || written == Written::Unreadable ||
                    written == Written::Stopped)
                    writer.cancel();
                else if (!writer.finish())
                    written = Written::Failed;
            }
            why = writer.error();
        }
        if (written == Written::Stopped)
            return stopped_export(job, k, exported, frame);
        if (written == Written::Failed || written == Written::Unreadable) {
            NOXA_LOG_F(ERROR, "Could not save e57: %s%s%s",
                       file.empty() ? position.name.c_str() : file.c_str(), why.empty() ? "" : ": ",
                       why.c_str());
            frame.skipped(position.name, file.empty() ? "no file name for it inside the export folder"
                                         : !opened    ? "could not create " + file + ": " + why
                                         : written == Written::Unreadable ? "its point file could not be read"
                                         : why.empty() ? "the E57 writer refused it (see the log)"
                                                       : "the E57 writer failed: " + why);
            return JobOutcome::failed(WorkerCode::ExportFailed);
        }
        if (written == Written::Scan) {
            frame.advance((k + 1) * kUnitsPerPosition);
            ++exported;
        }
    }
    frame.report(std::to_string(exported) + (exported == 1 ? " scan" : " scans") + " exported to " +
                 job.target.toStdString());
    return JobOutcome::done(WorkerCode::ExportDone);
}

} // namespace Noxa
