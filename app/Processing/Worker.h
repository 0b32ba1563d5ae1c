#pragma once
// The object that carries one long job (an import, an export or a fine registration) on a thread
// of its own. The GUI thread builds the job's input, makes a Worker and a QThread, moves the worker
// to the thread and has the thread's start run one job slot (startWorkerJob does the wiring).
//
// Every job slot emits exactly one result(int) or one error(int), then finished() as its last
// signal; the lines a job reports for the window (report(QStringList)) come before them. The signals reach
// the GUI thread queued. Progress goes through the job's ProgressBar, whose signalSetStatus is connected
// directly to slotUpdateProgress and so re-emitted as progress() on the reporting thread.

#include "app/Processing/JobFrame.h"
#include "app/Processing/JobInput.h"
#include "app/Processing/PreparedPosition.h"
#include "base/Utils/ProgressBase.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace Noxa {

class ProgressBar;

class Worker : public QObject
{
    Q_OBJECT

public:
    // `progress` is not owned; null reports on the console only.
    explicit Worker(ProgressBar* progress);
    ~Worker() override;

    using JobBody = std::function<JobOutcome(JobFrame&)>;
    // The common frame: starts the progress with the job terms' caption and total, runs the body
    // unless a stop was requested before, and emits one result or error (a thrown exception gives
    // the job terms' failure code), then finished().
    void runJob(const JobCommon& common, const JobTerms& terms, const JobBody& body);

    ProgressBase& progressObject();

signals:
    void finished();
    void result(int);
    void scanPositionAdded(int);
    void error(int);
    void progress(QString, int);
    // What the job did and skipped, one line each (see JobFrame::report); not emitted when empty.
    void report(QStringList);

public slots:
    void slotUpdateProgress(QString _caption, int _percent);
    void slotImportASCII(Noxa::ImportFilesJob _job);
    void slotImportE57(Noxa::ImportFilesJob _job);
    void slotImportBLK(Noxa::ImportBlkJob _job);
    void slotImportRTC(Noxa::ImportRtcJob _job);
    void slotExportE57(Noxa::ExportJob _job);
    void slotExportRCP(Noxa::ExportJob _job);
    void slotScanFineRegScans(Noxa::RegistrationJob _job);
    void slotScanFineRegGroups(Noxa::RegistrationJob _job);

private:
    // The job bodies (WorkerImport.cpp, WorkerExport.cpp, WorkerRegistration.cpp).
    JobOutcome importASCII(const ImportFilesJob& job, JobFrame& frame);
    JobOutcome importE57(const ImportFilesJob& job, JobFrame& frame);
    JobOutcome importBLK(const ImportBlkJob& job, JobFrame& frame);
    JobOutcome importRTC(const ImportRtcJob& job, JobFrame& frame);
    JobOutcome exportE57(const ExportJob& job, JobFrame& frame);
    JobOutcome exportRCP(const ExportJob& job, JobFrame& frame);
    JobOutcome fineRegScans(const RegistrationJob& job, JobFrame& frame);
    JobOutcome fineRegGroups(const RegistrationJob& job, JobFrame& frame);

    // The end of every import of one scan position: its point file is written, then the broker
    // appends the position with its cameras and saves the project, then scanPositionAdded(id) is
    // emitted. False, with the failure logged and its reason in `why` (when given), ends the job: a
    // position whose file could not be written is never appended, and a project that could not be
    // saved is not reported as done. A position the project did not take leaves none of its files
    // (prepared.files) and none of the folders made for them.
    bool addPosition(const JobCommon& job, const PreparedPosition& prepared, std::string* why = nullptr);

    // Makes one position for each of `count` tasks (prepare(task, cameras so far, number for an
    // unnamed position, files and folders its images wrote)), a stop request honoured between
    // them: a skipped task is passed over, a failed one ends the job, a ready position is added
    // (addPosition) and its cameras become the ones so far. Each skipped or failed task is
    // reported for the window by its name with its reason. The scanner imports
    // (WorkerImportScanner.cpp).
    using PrepareScannerPosition =
        std::function<ScannerPosition(size_t task, const std::vector<ScanProjectData::CameraPtr>& cameras,
                                      uint64_t number, WrittenFiles& files)>;
    JobOutcome importScannerPositions(const JobCommon& job, JobFrame& frame,
                                      std::vector<ScanProjectData::CameraPtr> cameras, size_t count,
                                      const PrepareScannerPosition& prepare);

    ProgressBar* m_progress;
    ProgressBase m_console; // used when no progress bar was given
};

} // namespace Noxa
