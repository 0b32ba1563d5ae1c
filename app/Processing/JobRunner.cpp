/*
 * Runs one background job at a time and brings its reports back to the GUI thread. Each typed
 * start wraps its input in a function and passes it to start(), which resets the state of the
 * previous job, locks the guarded commands, connects a new worker and launches its thread.
 * Reported lines and added positions then gather in members until a result or an error turns them
 * into a notice, and the worker's finished signal returns the runner to idle. stopAndWait() either
 * lets that sequence run to its end or cuts the connections and makes the runner idle itself.
 */
#include "app/Processing/JobRunner.h"

#include "app/Processing/JobLaunch.h"
#include "app/Processing/JobOutcomeText.h"
#include "app/Processing/Worker.h"
#include "app/Widgets/ProgressBar.h"
#include "app/Widgets/ProgressBarOverlayWidget.h"
#include "app/Widgets/StatusBar.h"
#include "platform/log/Log.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <iostream>

namespace Noxa {

namespace {

// After the stop request's wait, how long the thread may still take to end.
constexpr unsigned long kFinalWaitMs = 200;

// Shared by all runners of the process and not reset once set. It is atomic, so abandonedJob() can
// be asked from any thread.
std::atomic<bool> s_abandoned_job{false};

struct ErrorNotice
{
    int code;
    const char* key;
    const char* text;
};

const ErrorNotice kErrorNotices[] = {
    {WorkerCode::ImportFailed, "Error", "import failed"},
    {WorkerCode::ExportFailed, "Error", "export failed"},
    {WorkerCode::NoMoveableScans, "Registration", "Select some moveable scans"},
    {WorkerCode::NoMoveableGroups, "Registration", "Select some moveable groups"},
    {WorkerCode::GroupNotLoaded, "Registration", "Load all scans of a moveable group"},
    {WorkerCode::OptimisationFailed, "Registration", "Not enough overlap"},
};

} // namespace

const char* JobRunner::kindName(Kind kind)
{
    switch (kind) {
    case Kind::ImportText:
        return "text import";
    case Kind::ImportE57:
        return "E57 import";
    case Kind::ImportBLK:
        return "BLK360 import";
    case Kind::ImportRTC:
        return "RTC360 import";
    case Kind::ExportE57:
        return "E57 export";
    case Kind::ExportRCP:
        return "ReCap export";
    case Kind::FineRegScans:
        return "registration of scans";
    case Kind::FineRegGroups:
        return "registration of groups";
    }
    return "job";
}

JobRunner::JobRunner(ProgressBar* progress, ProgressBarOverlayWidget* overlay, StatusBar* status_bar,
                     QObject* parent)
    : QObject(parent), m_progress(progress), m_overlay(overlay), m_status_bar(status_bar)
{
    // Registers the type under the name the signal declares, so that a queued connection to
    // signalRegistrationDone can copy its argument.
    qRegisterMetaType<std::shared_ptr<Noxa::RegistrationResult>>("std::shared_ptr<Noxa::RegistrationResult>");
}

JobRunner::~JobRunner()
{
    // Has to happen here, while the members that the last reports write to still exist.
    stopAndWait();
}

bool JobRunner::isImport(Kind kind)
{
    return kind == Kind::ImportText || kind == Kind::ImportE57 || kind == Kind::ImportBLK ||
           kind == Kind::ImportRTC;
}

void JobRunner::addGuardedAction(QAction* action)
{
    // Add guards before a job starts: one added during a job is not disabled for it, and is
    // enabled at its end because was_enabled begins as true.
    m_guards.push_back({action, true});
}

void JobRunner::addGuardedWidget(QWidget* widget)
{
    m_guards.push_back({widget, true});
}

void JobRunner::setGuardsLocked(bool locked)
{
    for (Guard& guard : m_guards) {
        if (!guard.object)
            continue;
        if (auto* action = qobject_cast<QAction*>(guard.object)) {
            // The state must be read before the action is disabled below. A command that was
            // disabled before the job therefore stays so afterwards. Locking twice in a row would
            // save false and lose the real state; start() rules that out by refusing a second job.
            if (locked)
                guard.was_enabled = action->isEnabled();
            action->setEnabled(!locked && guard.was_enabled);
        } else if (auto* widget = qobject_cast<QWidget*>(guard.object)) {
            if (locked)
                guard.was_enabled = widget->isEnabled();
            widget->setEnabled(!locked && guard.was_enabled);
        }
    }
}

bool JobRunner::startImportText(ImportFilesJob job)
{
    // The function keeps its own copy of the job, because it runs on the job thread after this
    // call has returned. start() itself sees only the JobCommon part.
    return start(Kind::ImportText, job, [job](Worker& w) { w.slotImportASCII(job); });
}

bool JobRunner::startImportE57(ImportFilesJob job)
{
    return start(Kind::ImportE57, job, [job](Worker& w) { w.slotImportE57(job); });
}

bool JobRunner::startImportBLK(ImportBlkJob job)
{
    return start(Kind::ImportBLK, job, [job](Worker& w) { w.slotImportBLK(job); });
}

bool JobRunner::startImportRTC(ImportRtcJob job)
{
    return start(Kind::ImportRTC, job, [job](Worker& w) { w.slotImportRTC(job); });
}

bool JobRunner::startExportE57(ExportJob job)
{
    return start(Kind::ExportE57, job, [job](Worker& w) { w.slotExportE57(job); });
}

bool JobRunner::startExportRCP(ExportJob job)
{
    return start(Kind::ExportRCP, job, [job](Worker& w) { w.slotExportRCP(job); });
}

bool JobRunner::startFineRegScans(RegistrationJob job)
{
    // The job's copy and the runner share the object behind job.output: the job fills it on its
    // thread, and the runner passes it on when the result arrives.
    return start(
        Kind::FineRegScans, job, [job](Worker& w) { w.slotScanFineRegScans(job); }, job.output);
}

bool JobRunner::startFineRegGroups(RegistrationJob job)
{
    return start(
        Kind::FineRegGroups, job, [job](Worker& w) { w.slotScanFineRegGroups(job); }, job.output);
}

bool JobRunner::start(Kind kind, const JobCommon& common, std::function<void(Worker&)> body,
                      std::shared_ptr<RegistrationResult> registration_output)
{
    if (m_running) {
        NOXA_LOG_F(WARNING, "The %s was not started: the %s is still running", kindName(kind),
                   kindName(m_kind));
        return false;
    }
    // Set before the guards and the signal, so that a slot of signalRunningChanged sees a running
    // job and cannot start another one.
    m_running = true;
    m_kind = kind;
    m_stop = common.stop;
    m_registration_output = std::move(registration_output);
    m_report.clear();
    m_added = 0;
    m_left_behind = false;
    setGuardsLocked(true);
    emit signalRunningChanged(true);

    if (m_overlay)
        m_overlay->showOverlay(isRegistration(kind) ? kRegistrationOverlayDelayMs : -1);

    // Made without a parent, since Qt does not move an object that has one to another thread.
    // startWorkerJob arranges its deletion.
    auto* worker = new Worker(m_progress);
    // Every report crosses to the GUI thread queued, in the order the job emitted it.
    m_worker_connections.clear();
    // The connection type stays automatic: Qt chooses it at each emission, and the worker's
    // signals then come from the job thread while the runner lives on the GUI thread.
    m_worker_connections.push_back(
        connect(worker, &Worker::progress, this, &JobRunner::slotProgressBarSetStatus));
    if (isImport(kind)) {
        // Connected before the forwarding below, because Qt calls slots in connection order:
        // m_added already counts the position when the window hears of it.
        m_worker_connections.push_back(
            connect(worker, &Worker::scanPositionAdded, this, [this]() { ++m_added; }));
        m_worker_connections.push_back(
            connect(worker, &Worker::scanPositionAdded, this, &JobRunner::signalScanPositionImported));
    }
    m_worker_connections.push_back(connect(worker, &Worker::report, this, &JobRunner::slotWorkerReport));
    m_worker_connections.push_back(connect(worker, &Worker::result, this, &JobRunner::slotActionAfterResult));
    m_worker_connections.push_back(connect(worker, &Worker::error, this, &JobRunner::slotWorkerError));
    m_worker_connections.push_back(connect(worker, &Worker::finished, this, &JobRunner::onFinished));
    m_thread = startWorkerJob(worker, std::move(body));
    return true;
}

void JobRunner::onFinished()
{
    if (!m_running)
        return; // a report of a job that was left behind, queued before it was cut off
    slotHideProgressBar();
    const Kind kind = m_kind;
    // Cleared before the signals below, so that a slot asking isRunning() gets false.
    m_running = false;
    // Gives up only the runner's share; a slot that kept the pointer from signalRegistrationDone
    // still holds the result.
    m_registration_output.reset();
    setGuardsLocked(false);
    if (isRegistration(kind))
        emit signalRegistrationFinished();
    emit signalRunningChanged(false);
}

bool JobRunner::abandonedJob()
{
    return s_abandoned_job.load();
}

void JobRunner::stopAndWait()
{
    // The thread object deletes itself once it has finished, which can happen while the loop below
    // runs. The QPointer then turns null, and the code after the loop tests for that.
    QPointer<QThread> thread = m_thread;
    if (!thread)
        return;
    m_stop.request();
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    // Connected before the thread is asked whether it still runs: a thread that ends in between
    // still quits the loop (the queued quit waits for exec) instead of leaving it to the bound.
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Whichever comes first, the thread's end or the time limit, leaves the loop.
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (thread->isRunning()) {
        limit.start(kStopTimeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Null means that the thread has ended and is already deleted. Otherwise wait() allows it 200
    // ms more, which makes about 3.2 s in all after the stop request.
    if (thread && !thread->wait(kFinalWaitMs)) {
        // Stuck where no stop request reaches it (a read that never returns): waiting longer
        // would hang the window's close for good.
        NOXA_LOG_F(ERROR,
                   "The %s did not stop within %d s (it may be waiting on a file or a device); it is "
                   "left behind and the program goes on without it",
                   kindName(m_kind), kStopTimeoutMs / 1000);
        // Writes the message out now, as the program may be about to end.
        Log::flush();
        // Cut before the runner becomes idle, so that later reports of the abandoned thread are
        // not counted towards a new job.
        for (const QMetaObject::Connection& c : m_worker_connections)
            disconnect(c);
        m_worker_connections.clear();
        // Makes a later call, such as the destructor's, return at once instead of waiting for the
        // same thread again.
        m_thread = nullptr;
        s_abandoned_job = true;
        m_left_behind = true;
        // The worker's finished signal no longer arrives, so the overlay, the guards and the
        // signals are brought to their idle state directly.
        onFinished();
        return;
    }
    // the job's last queued reports, so that its follow-ups run before the window goes
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void JobRunner::slotProgressBarSetStatus(QString _caption, int _percent)
{
    if (!m_overlay)
        return;
    m_overlay->setCaption(_caption);
    m_overlay->setPercent(_percent);
}

void JobRunner::slotHideProgressBar()
{
    if (m_overlay)
        m_overlay->hideOverlay();
}

void JobRunner::slotWorkerReport(QStringList _lines)
{
    m_report << _lines;
}

void JobRunner::showOutcome(int code)
{
    if (!m_status_bar)
        return;
    // Callers pass only the done and failed codes of imports and exports, which is why the other
    // branch below can take every remaining code for an export.
    const bool ok = code == WorkerCode::ImportDone || code == WorkerCode::ExportDone;
    if (code == WorkerCode::ImportDone || code == WorkerCode::ImportFailed) {
        m_status_bar->showNotice(ok ? QStringLiteral("Import") : QStringLiteral("Error"),
                                 import_outcome_text(ok, m_added, m_report), kErrorNoticeMs);
    } else {
        const QString text = export_outcome_text(ok, m_report);
        if (!text.isEmpty())
            m_status_bar->showNotice(ok ? QStringLiteral("Export") : QStringLiteral("Error"), text,
                                     kErrorNoticeMs);
    }
}

void JobRunner::slotActionAfterResult(int _result)
{
    if (_result == WorkerCode::ImportDone || _result == WorkerCode::ExportDone)
        showOutcome(_result);
    switch (_result) {
    case WorkerCode::ImportDone:
        emit signalImportDone();
        break;
    case WorkerCode::RegistrationDone:
        // The output is still held at this point, because onFinished() releases it only after the
        // result has been handled.
        emit signalRegistrationDone(m_registration_output);
        break;
    default:
        break;
    }
}

void JobRunner::slotWorkerError(int _error)
{
    // These two failures are shown with the lines the job reported, so they leave before the
    // search for a fixed text.
    if (_error == WorkerCode::ImportFailed || _error == WorkerCode::ExportFailed) {
        showOutcome(_error);
        return;
    }
    for (const ErrorNotice& notice : kErrorNotices) {
        if (notice.code != _error)
            continue;
        if (m_status_bar)
            m_status_bar->showNotice(QString::fromUtf8(notice.key), QString::fromUtf8(notice.text),
                                     kErrorNoticeMs);
        return;
    }
    // A code without a table entry gives no notice. The job still ends normally, since that
    // depends on the finished signal and not on the error.
    std::cout << "Unhandled error case" << std::endl;
}

} // namespace Noxa
