#pragma once
// Running background jobs in tests as the main window does: a recorder of the worker's signals on
// the GUI thread, the launch on a thread of its own, and the program's project broker on a project
// of the test's own.

#include "app/Data/AppData.h"
#include "app/Data/AppProjectBroker.h"
#include "app/Data/BlockingCall.h"
#include "app/Processing/JobLaunch.h"
#include "app/Processing/Worker.h"
#include "app/Widgets/ProgressBar.h"
#include "scan/Project/ScanProjectData.h"
#include "support/SanitizerSlowdown.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Noxa {
namespace Test {

// What a job reported, in the order it arrived on the GUI thread.
struct JobEvents
{
    struct Event
    {
        enum Kind { Progress, Result, Error, Added, Finished, Report } kind;
        int value;
        QString caption; // of a progress; the lines of a report, one per line
    };

    int count(Event::Kind k) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.kind == k;
        return n;
    }
    std::vector<Event> of(Event::Kind k) const
    {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.kind == k)
                out.push_back(e);
        return out;
    }
    std::vector<int> values(Event::Kind k) const
    {
        std::vector<int> out;
        for (const Event& e : of(k))
            out.push_back(e.value);
        return out;
    }
    // The code of the job's one result or error; -1 when there is none.
    int outcome(Event::Kind k) const
    {
        for (const Event& e : events)
            if (e.kind == k)
                return e.value;
        return -1;
    }

    std::vector<Event> events;
    int delivered_off_gui_thread = 0;
    int progress_on_gui_thread = 0;
};

// Collects what a job reports, on the GUI thread.
class Recorder : public QObject, public JobEvents
{
public:
    void attach(Worker* w)
    {
        connect(w, &Worker::progress, this, [this](QString c, int p) { add({Event::Progress, p, c}); });
        connect(w, &Worker::result, this, [this](int code) { add({Event::Result, code, {}}); });
        connect(w, &Worker::error, this, [this](int code) { add({Event::Error, code, {}}); });
        connect(w, &Worker::scanPositionAdded, this, [this](int id) { add({Event::Added, id, {}}); });
        connect(w, &Worker::finished, this, [this]() { add({Event::Finished, 0, {}}); });
        connect(w, &Worker::report, this, [this](QStringList lines) {
            add({Event::Report, lines.size(), lines.join('\n')});
        });
        // the emitting side of progress, seen directly
        connect(
            w, &Worker::progress, w,
            [this](QString, int) { progress_on_gui_thread += QThread::currentThread() == thread(); },
            Qt::DirectConnection);
    }

private:
    void add(const Event& e)
    {
        delivered_off_gui_thread += QThread::currentThread() != thread();
        events.push_back(e);
    }
};

// Runs one job on its own thread as the main window does and waits until worker and thread are gone.
inline void run_job(Recorder& recorder, ProgressBar* bar, const std::function<void(Worker&)>& job)
{
    auto* worker = new Worker(bar);
    recorder.attach(worker);
    QPointer<Worker> w(worker);
    QPointer<QThread> thread(startWorkerJob(worker, job));
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull() && thread.isNull(), 120000 * kSanitizerSlowdown);
    QCoreApplication::processEvents();
}

// The same, with a progress bar, returning what the job reported. Checks the frame: exactly one
// result or error, then finished as the last report.
inline JobEvents run_job(const std::function<void(Worker&)>& job)
{
    Recorder recorder;
    ProgressBar bar;
    run_job(recorder, &bar, job);
    EXPECT_EQ(recorder.count(JobEvents::Event::Result) + recorder.count(JobEvents::Event::Error), 1);
    EXPECT_FALSE(recorder.events.empty());
    if (!recorder.events.empty())
        EXPECT_EQ(recorder.events.back().kind, JobEvents::Event::Finished);
    return recorder;
}

// The application's broker on a project of its own, with hooks for the faults the tests need: it
// lives on the GUI thread, where the program's broker appends each position to the project's record
// (sharing equal cameras) and saves it; the job thread waits while it works. It notes for every
// append whether the position's point file was already there, and can refuse appends, report failed
// saves, ask the job to stop or run a step of the test's own after an append.
class TestBroker : public QObject, public ProjectBroker
{
public:
    // `data_directory` is the project's data folder: "<project file>.data".
    explicit TestBroker(const std::string& data_directory)
        : project_file(data_directory + "/ScanProject.json"), record(app.projectData),
          m_broker(make(data_directory))
    {
    }
    Reply appendScanPosition(ScanProjectData::ScanPosPtr position,
                             std::vector<ScanProjectData::CameraPtr> cameras) override
    {
        Reply reply;
        call_blocking(this, [&]() {
            on_gui_thread = QThread::currentThread() == thread();
            if (refuse)
                return;
            reply = m_broker->appendScanPosition(position, cameras);
            if (reply.id < 0)
                return;
            const std::string file =
                record.scan_name(uint64_t(reply.id), 0, ScanProjectData::PointCloudsInput);
            file_was_written.push_back(!file.empty() && QFileInfo::exists(QString::fromStdString(file)));
            reply.saved = reply.saved && !fail_save;
            if (stop_after && record.scanpos_count() >= stop_after)
                stop.request();
            if (after_append)
                after_append();
        });
        return reply;
    }

    bool flush() override
    {
        bool ok = false;
        call_blocking(this, [&]() { ok = m_broker->flush() && !fail_flush; });
        return ok;
    }

    std::string project_file;
    AppData app;
    ScanProjectData& record;            // the open project's record
    std::vector<bool> file_was_written; // one per append
    bool on_gui_thread = false;
    bool refuse = false;
    bool fail_save = false;
    bool fail_flush = false; // the save at the job's end fails
    size_t stop_after = 0;   // ask `stop` to stop once this many positions exist (0: never)
    // Runs on the GUI thread after each append, while the job waits (e.g. something else changes
    // the files the job reads).
    std::function<void()> after_append;
    JobStop stop;

private:
    std::unique_ptr<AppProjectBroker> make(const std::string& data_directory)
    {
        const std::string suffix = ".data";
        EXPECT_TRUE(data_directory.size() > suffix.size() &&
                    data_directory.compare(data_directory.size() - suffix.size(), suffix.size(), suffix) == 0)
            << data_directory;
        const QString project =
            QString::fromStdString(data_directory.substr(0, data_directory.size() - suffix.size()));
        EXPECT_TRUE(app.createProject(project)) << project.toStdString();
        EXPECT_EQ(app.scanProjectFile().toStdString(), project_file);
        return std::make_unique<AppProjectBroker>(app);
    }

    std::unique_ptr<AppProjectBroker> m_broker;
};

} // namespace Test
} // namespace Noxa
