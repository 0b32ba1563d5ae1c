/*
 * Each job slot pairs a JobTerms value (caption, unit count, failure code) with a lambda that
 * calls the matching job body, and runJob takes both through one common sequence. The sequence
 * starts the progress, runs the body, flushes the broker, sends the report lines and then the
 * closing signals. The lambdas hold the slot's own copy of the job by reference, which is sound
 * because runJob calls the body before it returns.
 */
#include "app/Processing/Worker.h"

#include "app/Widgets/ProgressBar.h"
#include "platform/log/Log.h"
#include "scan/Scanner/BLK/ImportTasksBLK.h"
#include "scan/Scanner/RTC/ImportTasksRTC.h"

#include <exception>

namespace Noxa {

namespace {

JobTerms import_terms(const char* caption, uint64_t total)
{
    JobTerms terms;
    terms.caption = caption;
    terms.total = total;
    terms.failure_code = WorkerCode::ImportFailed;
    return terms;
}

// Both exports share these terms but count differently: for 3 positions the E57 slot passes 3 and
// the ReCap slot 4.
JobTerms export_terms(uint64_t total)
{
    JobTerms terms;
    terms.caption = "Export Data";
    terms.total = total;
    terms.failure_code = WorkerCode::ExportFailed;
    return terms;
}

// The registrations lock "Preparing Data" so that the engine's own start() keeps it; one unit per
// prepared scan, counted from 0.
JobTerms registration_terms(const RegistrationJob& job)
{
    JobTerms terms;
    terms.caption = "Preparing Data";
    // With 5 scans the last one is unit 4. The empty test keeps the unsigned 0 - 1 from wrapping
    // to a huge total.
    terms.total = job.scans.empty() ? 0 : job.scans.size() - 1;
    terms.lock_caption = true;
    terms.failure_code = WorkerCode::OptimisationFailed;
    return terms;
}

} // namespace

Worker::Worker(ProgressBar* progress) : QObject(nullptr), m_progress(progress)
{
    // A job keeps the worker's thread inside runJob, so a queued connection would deliver the
    // progress only after the job had ended.
    if (m_progress)
        connect(m_progress, &ProgressBar::signalSetStatus, this, &Worker::slotUpdateProgress,
                Qt::DirectConnection);
}

Worker::~Worker() = default;

ProgressBase& Worker::progressObject()
{
    // The bar is not owned, so it must outlive every job that reports to it.
    return m_progress ? static_cast<ProgressBase&>(*m_progress) : m_console;
}

void Worker::runJob(const JobCommon& common, const JobTerms& terms, const JobBody& body)
{
    ProgressBase& progress = progressObject();
    start_job_progress(progress, terms);
    JobFrame frame(progress, terms, common.stop);
    // Starting from failure lets the stop branch and both handlers leave the outcome alone; only a
    // body that returns normally replaces it.
    JobOutcome outcome = JobOutcome::failed(terms.failure_code);
    if (common.stop.requested()) {
        NOXA_LOG_F(WARNING, "%s: stopped before it began", terms.caption.c_str());
    } else {
        // no exception leaves a job: it becomes the job's failure code
        try {
            outcome = body(frame);
        } catch (const std::exception& e) {
            NOXA_LOG_F(ERROR, "%s: %s", terms.caption.c_str(), e.what());
            frame.report(e.what());
        } catch (...) {
            NOXA_LOG_F(ERROR, "%s: unknown exception", terms.caption.c_str());
        }
    }
    // positions whose save was put off reach the disk before the job says it is done
    if (common.broker && !common.broker->flush()) {
        // The flush also follows a failed, stopped or throwing body, since positions added earlier
        // may still be waiting. A failed flush turns even a successful outcome into the failure
        // code.
        NOXA_LOG_F(ERROR, "%s: could not save the project after its last scan positions",
                   terms.caption.c_str());
        frame.report("The project could not be saved after its last scan positions");
        outcome = JobOutcome::failed(terms.failure_code);
    }
    // Sent after the flush so that its failure line is included.
    if (!frame.reportLines().empty()) {
        QStringList lines;
        for (const std::string& line : frame.reportLines())
            lines << QString::fromStdString(line);
        emit report(lines);
    }
    if (outcome.ok())
        emit result(outcome.code());
    else
        emit error(outcome.code());
    emit finished();
}

void Worker::slotUpdateProgress(QString _caption, int _percent)
{
    emit progress(_caption, _percent);
}

void Worker::slotImportASCII(ImportFilesJob _job)
{
    runJob(_job, import_terms("Reading Data", uint64_t(_job.files.size())),
           [&](JobFrame& frame) { return importASCII(_job, frame); });
}

void Worker::slotImportE57(ImportFilesJob _job)
{
    // the total becomes the number of scans once the files have been counted
    runJob(_job, import_terms("Reading Data", uint64_t(_job.files.size())),
           [&](JobFrame& frame) { return importE57(_job, frame); });
}

// A null task list only sets the total to 0; importBLK is still called.
void Worker::slotImportBLK(ImportBlkJob _job)
{
    // one unit per task
    runJob(_job, import_terms("Importing Data", _job.tasks ? uint64_t(_job.tasks->tasks.size()) : 0),
           [&](JobFrame& frame) { return importBLK(_job, frame); });
}

void Worker::slotImportRTC(ImportRtcJob _job)
{
    // one unit per task
    runJob(_job, import_terms("Importing Data", _job.tasks ? uint64_t(_job.tasks->tasks.size()) : 0),
           [&](JobFrame& frame) { return importRTC(_job, frame); });
}

// exportE57 replaces this total with 100 units per position, so 3 positions become 300.
void Worker::slotExportE57(ExportJob _job)
{
    runJob(_job, export_terms(_job.positions.size()),
           [&](JobFrame& frame) { return exportE57(_job, frame); });
}

// The extra unit is advanced only after the library has succeeded, so a stopped or failed session
// never gets it.
void Worker::slotExportRCP(ExportJob _job)
{
    // one unit per scan the library finished, and one more at the end
    runJob(_job, export_terms(_job.positions.size() + 1),
           [&](JobFrame& frame) { return exportRCP(_job, frame); });
}

void Worker::slotScanFineRegScans(RegistrationJob _job)
{
    runJob(_job, registration_terms(_job), [&](JobFrame& frame) { return fineRegScans(_job, frame); });
}

void Worker::slotScanFineRegGroups(RegistrationJob _job)
{
    runJob(_job, registration_terms(_job), [&](JobFrame& frame) { return fineRegGroups(_job, frame); });
}

} // namespace Noxa
