#pragma once
// The main window's side of the background jobs: it starts one job at a time on a thread of its
// own, shows the progress overlay while it runs, turns the worker's reports into status-bar
// notices and follow-up signals, keeps the commands that start jobs or change the project
// disabled for the length of the job, and stops and waits for a job when the window closes.
//
// The window builds each job's input on the GUI thread (JobInput.h) and connects the follow-up
// signals to its own slots; the runner reads no project data itself.

#include "app/Processing/JobInput.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QThread;
class QWidget;

namespace Noxa {

class ProgressBar;
class ProgressBarOverlayWidget;
class StatusBar;
class Worker;

class JobRunner : public QObject
{
    Q_OBJECT

public:
    enum class Kind {
        ImportText,
        ImportE57,
        ImportBLK,
        ImportRTC,
        ExportE57,
        ExportRCP,
        FineRegScans,
        FineRegGroups
    };

    // Registrations keep the overlay transparent this long, so that a short run never shows it.
    static constexpr int kRegistrationOverlayDelayMs = 2000;
    static constexpr int kErrorNoticeMs = 10000;

    // None of the three is owned; they must outlive the runner.
    JobRunner(ProgressBar* progress, ProgressBarOverlayWidget* overlay, StatusBar* status_bar,
              QObject* parent = nullptr);
    // Stops a running job and waits for it.
    ~JobRunner() override;

    // Commands disabled while a job runs and given back their enabled state afterwards. A disabled
    // action also takes its shortcut out of play. Objects deleted meanwhile are skipped.
    void addGuardedAction(QAction* action);
    void addGuardedWidget(QWidget* widget);

    // True from the start of a job until its last report has been handled.
    bool isRunning() const { return m_running; }
    Kind runningKind() const { return m_kind; }

    // Each returns false, logs and does nothing else when a job runs already.
    bool startImportText(ImportFilesJob job);
    bool startImportE57(ImportFilesJob job);
    bool startImportBLK(ImportBlkJob job);
    bool startImportRTC(ImportRtcJob job);
    bool startExportE57(ExportJob job);
    bool startExportRCP(ExportJob job);
    bool startFineRegScans(RegistrationJob job);
    bool startFineRegGroups(RegistrationJob job);

    // The frame of every start: `body` runs on the job thread with the job's worker and must end
    // with one result or error and then finished (Worker::runJob does). `common.stop` is what
    // stopAndWait requests. A registration hands its output over on result 4.
    bool start(Kind kind, const JobCommon& common, std::function<void(Worker&)> body,
               std::shared_ptr<RegistrationResult> registration_output = nullptr);

    // Asks a running job to stop and waits for its thread to end, serving the GUI thread's queued
    // calls meanwhile (a job may be waiting on the project broker), then handles the job's last
    // reports. Input events are held back while it waits. Returns at once when no job runs.
    // A job that has not ended after kStopTimeoutMs (stuck in a read that never returns) is left
    // behind: the runner logs it, stops listening to it and is idle again, and abandonedJob() is
    // true from then on, so that the program can end without waiting for that thread.
    void stopAndWait();
    static constexpr int kStopTimeoutMs = 3000;
    // True once any runner of the process has left a job thread running.
    static bool abandonedJob();
    // True when the last job of this runner was left behind by stopAndWait (until the next start).
    bool jobLeftBehind() const { return m_left_behind; }

    static bool isExport(Kind kind) { return kind == Kind::ExportE57 || kind == Kind::ExportRCP; }
    // "E57 export", "text import", ...
    static const char* kindName(Kind kind);
    static bool isRegistration(Kind kind)
    {
        return kind == Kind::FineRegScans || kind == Kind::FineRegGroups;
    }
    static bool isImport(Kind kind);

public slots:
    void slotProgressBarSetStatus(QString _caption, int _percent);
    void slotHideProgressBar();
    // Follow-up of a successful job by its result code.
    void slotActionAfterResult(int _result);
    // Status-bar notice of a failed job by its error code; a failed import or export says why.
    void slotWorkerError(int _error);
    // The lines a job reports for the window; shown with its result or error.
    void slotWorkerReport(QStringList _lines);

signals:
    // Result 0: the window returns to the idle interaction, updates its commands and repaints.
    void signalImportDone();
    // Result 4: the window applies the poses and correspondences (with an undo state), saves the
    // registration and the project, updates the pick buffer and redraws.
    void signalRegistrationDone(std::shared_ptr<Noxa::RegistrationResult> _result);
    // After every registration job, failed ones included: the correspondence display and the
    // statistics command are brought up to date.
    void signalRegistrationFinished();
    // An import put a new scan position into the project.
    void signalScanPositionImported(int _scan_id);
    // A job began (true) or its last report was handled (false).
    void signalRunningChanged(bool _running);

private:
    void onFinished();
    void setGuardsLocked(bool locked);
    // The notice of an import's or export's result or error code: what was done and what was
    // skipped, and why.
    void showOutcome(int code);

    struct Guard
    {
        QPointer<QObject> object;
        bool was_enabled = true;
    };

    ProgressBar* m_progress;
    ProgressBarOverlayWidget* m_overlay;
    StatusBar* m_status_bar;
    std::vector<Guard> m_guards;

    bool m_running = false;
    Kind m_kind = Kind::ImportText;
    JobStop m_stop;
    QPointer<QThread> m_thread;
    std::shared_ptr<RegistrationResult> m_registration_output;
    std::vector<QMetaObject::Connection> m_worker_connections; // cut when a job is left behind
    QStringList m_report;                                      // of the running job
    int m_added = 0;                                           // scan positions the running import added
    bool m_left_behind = false;
};

} // namespace Noxa

Q_DECLARE_METATYPE(std::shared_ptr<Noxa::RegistrationResult>)
