/*
 * Runs the caller's side of an import session: it checks that calls come in order, gathers one
 * open scan at a time and hands it to the pool threads. `scan_open` and `ended` decide which calls
 * are accepted; they are used here without the mutex, so calls on one session must not overlap.
 * The lists `scans`, `statuses` and `percent` grow together under the mutex, and one index names a
 * scan in all three. Jobs hold a plain pointer to the Impl, so the destructor stops the pool
 * before the Impl goes.
 */
#include "platform/recap/RecapImportSession.h"

#include "platform/recap/detail/Faults.h"
#include "platform/recap/detail/SessionState.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <random>

namespace Noxa {
namespace Recap {

namespace {

// Eight hex digits that start each scan file name of a session, so that new files do not take the
// names of an existing project's files in the same folder unless two tokens happen to match.
std::string random_token()
{
    std::random_device rd;
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%08x", unsigned(rd()));
    return buf;
}

RCCode check_target(const QString& path, int32_t mode)
{
    if (mode != RCFileModeOverwrite && mode != RCFileModeCreateNew)
        return RCCodeInvalidArgument;
    const QFileInfo info(path);
    // A bare ".rcp" (4 characters) is refused because its base name would be empty; "a.rcp" (5)
    // passes.
    if (path.isEmpty() || !path.endsWith(".rcp", Qt::CaseInsensitive) || info.fileName().size() <= 4 ||
        !info.absoluteDir().exists() || info.isDir())
        return RCCodeInvalidPath;
    if (mode == RCFileModeCreateNew && info.exists())
        return RCCodeFileExists;
    return RCCodeOk;
}

} // namespace

std::shared_ptr<RCProjectImportSession> RCProjectImportSession::init(const RCString& path, int32_t mode,
                                                                     RCCode& code,
                                                                     RCSessionProgressCallback progress,
                                                                     RCSessionCompletionCallback completion)
{
    int32_t injected = RCCodeOk;
    if (detail::injected_fault("init", std::string(), injected)) {
        code = RCCode(injected);
        return nullptr;
    }
    const QString target = QString::fromStdString(path.str());
    code = check_target(target, mode);
    if (code != RCCodeOk)
        return nullptr;
    // Made absolute so that a later change of working directory does not move the project.
    const std::string manifest = QFileInfo(target).absoluteFilePath().toStdString();
    if (!QDir().mkpath(QString::fromStdString(scan_folder_path(manifest)))) {
        code = RCCodeWriteFailed;
        return nullptr;
    }
    // Built only after the checks and the folder creation, so a refused path starts no threads.
    auto impl = std::make_unique<Impl>(); // starts the session's threads
    impl->manifest = manifest;
    impl->scan_folder = scan_folder_path(manifest);
    impl->token = random_token();
    impl->session_progress = progress;
    impl->session_completion = completion;
    return std::shared_ptr<RCProjectImportSession>(new RCProjectImportSession(std::move(impl)));
}

RCProjectImportSession::RCProjectImportSession(std::unique_ptr<Impl> impl) : m(std::move(impl))
{
    ++detail::live_sessions();
}

RCProjectImportSession::~RCProjectImportSession()
{
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        m->cancelled = true;
    }
    // `cancelled` was set under the mutex, so a waiter cannot miss it between testing its
    // condition and going to sleep.
    m->cv.notify_all();
    m->pool.stop(true);
    // The threads are joined by now, so `finished` is read without the mutex and no job can still
    // add a file.
    if (!m->finished)
        m->remove_written();
    --detail::live_sessions();
}

RCCode RCProjectImportSession::addScan(const RCScanMetadata& metadata, const RCScanImportOptions& options)
{
    if (m->ended || m->scan_open)
        return RCCodeInvalidState;
    if (metadata.name.empty() ||
        (metadata.isStructured && (metadata.numRows == 0 || metadata.numColumns == 0)))
        return RCCodeInvalidArgument;
    int32_t injected = RCCodeOk;
    if (detail::injected_fault("addScan", metadata.name.str(), injected))
        return RCCode(injected);
    m->open_scan = RCProjectScan();
    m->open_scan.metadata = metadata;
    m->open_scan.options = options;
    m->scan_open = true;
    return RCCodeOk;
}

RCCode RCProjectImportSession::addPointsToScan(const RCPointBuffer& points)
{
    if (!m->scan_open)
        return RCCodeInvalidState;
    int32_t injected = RCCodeOk;
    if (detail::injected_fault("addPointsToScan", m->open_scan.metadata.name.str(), injected))
        return RCCode(injected);
    RCPointBuffer& held = m->open_scan.points;
    if (!points.hasAttribute(RCAttributePosition))
        return RCCodeInvalidArgument;
    // An accepted buffer has at least positions, so an empty mask means that this is the first
    // one; it fixes the attributes and coordinate type for the rest.
    if (held.attributes() == 0) {
        held = points;
        return RCCodeOk;
    }
    return held.append(points) ? RCCodeOk : RCCodeInvalidArgument;
}

RCCode RCProjectImportSession::processScan(RCScanProgressCallback progress,
                                           RCScanCompletionCallback completion)
{
    if (!m->scan_open)
        return RCCodeInvalidState;
    RCProjectScan& scan = m->open_scan;
    int32_t injected = RCCodeOk;
    if (detail::injected_fault("processScan", scan.metadata.name.str(), injected))
        return RCCode(injected);
    // The position bit is needed even with zero points, because read_manifest refuses an entry
    // without it.
    if (scan.points.attributes() == 0)
        scan.points.addAttribute(RCAttributePosition); // a scan without points
    // Widened before multiplying: 70000 x 70000 is 4,900,000,000, beyond 32 bits. On a mismatch
    // the scan stays open with its points, so a 10 x 20 grid holding 150 can get 50 more and be
    // queued again.
    if (scan.metadata.isStructured &&
        uint64_t(scan.metadata.numRows) * scan.metadata.numColumns != scan.points.size())
        return RCCodeInvalidArgument;
    // Moved out before `scan` is copied into the list, which therefore keeps the description of
    // the scan but not its points.
    RCPointBuffer points = std::move(scan.points);
    scan.points = RCPointBuffer();
    scan.pointCount = points.size();
    scan.attributes = points.attributes();
    scan.coordinateType = points.coordinateType();
    size_t index = 0;
    {
        // Index, file name and the three list entries are made under one lock; index 3 gives
        // "<token>_0003.rcscan".
        std::lock_guard<std::mutex> lock(m->mutex);
        index = m->scans.size();
        char name[32];
        std::snprintf(name, sizeof(name), "_%04zu.rcscan", index);
        scan.file = scan_folder_name(m->manifest) + "/" + m->token + name;
        m->scans.push_back(scan);
        m->statuses.push_back({scan.metadata.name, RCCodeOk});
        m->percent.push_back(0.0);
    }
    m->scan_open = false;
    Impl* impl = m.get();
    // Copies of the job share this one buffer instead of duplicating the points.
    auto shared = std::make_shared<RCPointBuffer>(std::move(points));
    m->pool.submit([impl, index, shared, progress, completion] {
        impl->process(index, std::move(*shared), progress, completion);
    });
    return RCCodeOk;
}

RCCode RCProjectImportSession::endSession()
{
    if (m->ended)
        return RCCodeInvalidState;
    int32_t injected = RCCodeOk;
    if (detail::injected_fault("endSession", std::string(), injected))
        return RCCode(injected);
    m->scan_open = false;
    m->ended = true;
    Impl* impl = m.get();
    m->pool.submit([impl] { impl->finish(); });
    return RCCodeOk;
}

// Must not be called from a session callback: those run on the pool threads whose work this waits
// for.
RCCode RCProjectImportSession::waitTillFinished()
{
    if (!m->ended)
        return RCCodeInvalidState;
    {
        std::unique_lock<std::mutex> lock(m->mutex);
        // The condition also covers a session that finished before the wait began, and spurious
        // wake-ups.
        m->cv.wait(lock, [&] { return m->finished; });
    }
    m->pool.stop(false);
    return m->final_code;
}

} // namespace Recap
} // namespace Noxa
