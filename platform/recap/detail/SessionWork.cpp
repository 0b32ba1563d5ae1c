// What the pool threads of a session do: process the queued scans and finish the project.

#include "platform/recap/detail/Faults.h"
#include "platform/recap/detail/SessionState.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <chrono>
#include <set>

namespace Noxa {
namespace Recap {

namespace {

// Names of the point files a project's manifest refers to, as absolute paths; none when it cannot be read.
std::set<std::string> files_of_project(const std::string& manifest)
{
    std::set<std::string> files;
    RCProject old;
    std::string error;
    if (!QFileInfo::exists(QString::fromStdString(manifest)) || !read_manifest(manifest, old, error))
        return files;
    const QString dir = QFileInfo(QString::fromStdString(manifest)).absolutePath();
    // Joined to the manifest's folder, because the result is later compared as text with the paths
    // this session wrote.
    for (const RCProjectScan& s : old.scans)
        files.insert((dir + "/" + QString::fromStdString(s.file)).toStdString());
    return files;
}

} // namespace

void RCProjectImportSession::Impl::process(size_t index, RCPointBuffer points,
                                           RCScanProgressCallback progress,
                                           RCScanCompletionCallback completion)
{
    std::string name, file;
    {
        // The name and path are copied under the lock, as the calling thread shares these vectors.
        // Only the last part of the stored file name is used, placed in the scan folder.
        std::lock_guard<std::mutex> lock(mutex);
        name = scans[index].metadata.name.str();
        file =
            scan_folder + "/" + QFileInfo(QString::fromStdString(scans[index].file)).fileName().toStdString();
        in_flight.push_back(index);
    }
    // Reports `p` percent of this scan to both progress callbacks.
    auto report = [&](double p) {
        RCIOStatus status;
        {
            std::lock_guard<std::mutex> lock(mutex);
            percent[index] = p;
            double sum = 0;
            for (double q : percent)
                sum += q;
            std::vector<std::pair<RCString, double>> running;
            for (size_t i : in_flight)
                running.emplace_back(scans[i].metadata.name, percent[i]);
            // The mean over all queued scans: 100, 50 and 0 percent give 50. Queuing another scan
            // can therefore lower the total. The callbacks run after the lock is released, so a
            // slow one does not block the other thread.
            status = RCIOStatus(sum / double(percent.size()), std::move(running));
        }
        if (progress)
            progress(status);
        if (session_progress)
            session_progress(status);
    };
    report(0.0);
    report(50.0);
    int32_t code = RCCodeOk;
    std::string error;
    // An injected fault sets `code` itself and skips the writing, so no file is made.
    if (!detail::injected_fault("complete", name, code)) {
        int32_t unused = RCCodeOk;
        bool stall = detail::injected_fault("stall", name, unused);
        bool stopped = false;
        // between blocks: the second half of the scan's progress, and whether the session goes on
        const auto go_on = [&](double done) {
            // Half the bytes written gives 75 percent. This must come before the lock below,
            // because report takes the same mutex, which is not recursive.
            report(50.0 + 50.0 * done);
            std::unique_lock<std::mutex> lock(mutex);
            if (stall) {
                // The wait releases the mutex, so the session can be cancelled meanwhile. Clearing
                // `stall` afterwards limits the pause to the first block.
                cv.wait_for(lock, std::chrono::seconds(60), [&] { return cancelled; });
                stall = false;
            }
            stopped = cancelled;
            return !stopped;
        };
        const bool ok = write_scan_file(file, points, error, go_on);
        // A failed write counts as cancelled only when the check asked for the stop.
        code = ok ? RCCodeOk : stopped ? RCCodeCancelled : RCCodeWriteFailed;
        if (code == RCCodeOk) {
            std::lock_guard<std::mutex> lock(mutex);
            written.push_back(file);
        }
    }
    report(100.0);
    RCScanImportStatus status{RCString(name), RCCode(code)};
    {
        std::lock_guard<std::mutex> lock(mutex);
        statuses[index] = status;
        in_flight.erase(std::find(in_flight.begin(), in_flight.end(), index));
    }
    if (completion)
        completion(status);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Raised only after the scan's completion callback has returned, so finish cannot report
        // the session before its scans.
        ++done;
    }
    cv.notify_all();
}

void RCProjectImportSession::Impl::finish()
{
    std::vector<RCProjectScan> listed;
    std::vector<RCScanImportStatus> reported;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Holds one pool thread while the other goes on processing. With no scans queued it passes
        // at once. A cancelled session returns without calling the completion callback or setting
        // `finished`.
        cv.wait(lock, [&] { return cancelled || done == scans.size(); });
        if (cancelled)
            return;
        listed = scans;
        reported = statuses;
    }
    int32_t code = RCCodeOk;
    for (const RCScanImportStatus& s : reported)
        if (s.code != RCCodeOk)
            code = RCCodeFailed;
    // A "finish" fault writes its value into `code`, which then leads to the clean-up below
    // without a manifest being written.
    if (code == RCCodeOk && !detail::injected_fault("finish", std::string(), code)) {
        // Read before write_manifest, which replaces the manifest at this same path.
        const std::set<std::string> before = files_of_project(manifest);
        RCProject project;
        project.scans = std::move(listed);
        std::string error;
        if (write_manifest(manifest, project, error)) {
            // the replaced project's point files, now that nothing refers to them
            std::lock_guard<std::mutex> lock(mutex);
            // A file that the old project named but this session also wrote is kept, since the new
            // manifest refers to it.
            for (const std::string& f : before)
                if (std::find(written.begin(), written.end(), f) == written.end())
                    QFile::remove(QString::fromStdString(f));
        } else {
            code = RCCodeWriteFailed;
        }
    }
    // One failed scan is enough to remove the point files of all the others. The lock taken above
    // has ended by now, as remove_written takes the mutex itself.
    if (code != RCCodeOk)
        remove_written();
    if (session_completion)
        session_completion(RCCode(code), reported);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set after the completion callback, so whoever waits for `finished` wakes only once that
        // callback has returned.
        final_code = RCCode(code);
        finished = true;
    }
    cv.notify_all();
}

void RCProjectImportSession::Impl::remove_written()
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& f : written)
        QFile::remove(QString::fromStdString(f));
    // Emptied so that a second call finds nothing to delete.
    written.clear();
}

} // namespace Recap
} // namespace Noxa
