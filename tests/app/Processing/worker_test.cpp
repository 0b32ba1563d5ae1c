/*
 * Runs jobs on a Worker through a shared helper and checks the sequence of reports that a Recorder
 * collects. One table describes the job slots and is used twice, once as it stands and once with a
 * stop requested beforehand. Further tests hand their own job bodies to runJob, to look at
 * progress values, exceptions and an import stopped halfway. The stop flag is shared between
 * copies, so a request made through one of them reaches the running job.
 */
#include "JobTestSupport.h"
#include "app/Processing/Worker.h"
#include "app/Widgets/ProgressBar.h"
#include "scan/Project/ScanProjectData.h"
#include "support/StreamCapture.h"

#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace Noxa;
using Noxa::Test::Recorder;
using Noxa::Test::run_job;
using Noxa::Test::StreamCapture;
using Noxa::Test::TestBroker;

namespace {

// Exactly one result or error, then finished as the very last report.
void expect_frame(const Recorder& r, Recorder::Event::Kind kind, int code, const QString& caption)
{
    using E = Recorder::Event;
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.count(E::Result) + r.count(E::Error), 1);
    EXPECT_EQ(r.count(E::Finished), 1);
    EXPECT_EQ(r.events.back().kind, E::Finished);
    // Two events are needed before the index below is formed: the size is unsigned, and size minus
    // 2 would wrap around for a single event.
    ASSERT_GE(r.events.size(), 2u);
    // The outcome stands directly before the finish, so no late progress may slip in between.
    EXPECT_EQ(r.events[r.events.size() - 2].kind, kind);
    EXPECT_EQ(r.events[r.events.size() - 2].value, code);
    const auto progress = r.of(E::Progress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().caption, caption);
    EXPECT_EQ(progress.front().value, 0);
    for (const auto& p : progress)
        EXPECT_TRUE(p.value >= 0 && p.value <= 100) << p.value;
    EXPECT_EQ(r.delivered_off_gui_thread, 0);
    EXPECT_EQ(r.progress_on_gui_thread, 0) << "progress is emitted on the job thread";
}

// One row of the table: how to start a slot, and what it has to report when it runs normally or
// was stopped beforehand.
struct SlotCase
{
    const char* what;
    std::function<void(Worker&, const JobStop&)> run;
    Recorder::Event::Kind kind;
    int code;
    // Goes with an error whatever the kind above says. A text import with nothing to do normally
    // ends with result 0, but with error 1 when it was stopped.
    int stopped_code;
    const char* caption;
};

// An input of type J sharing the stop flag `s`.
template <typename J> J job_with(const JobStop& s)
{
    J job;
    job.stop = s;
    return job;
}

// The inputs are empty or hold bare entries, so each slot ends early. Empty imports and exports
// count as done, while a registration without scans is an error.
std::vector<SlotCase> slot_cases()
{
    using E = Recorder::Event;
    auto files = [](QStringList list, const JobStop& stop) {
        auto job = job_with<ImportFilesJob>(stop);
        job.files = list;
        return job;
    };
    auto export_job = [](int n, const JobStop& stop) {
        auto job = job_with<ExportJob>(stop);
        job.target = "/tmp/out";
        // The entries are default-made and carry no data, so a count above zero leads to the error
        // path.
        job.positions.resize(size_t(n));
        return job;
    };
    auto registration = [](int n, const JobStop& stop) {
        auto job = job_with<RegistrationJob>(stop);
        job.scans.resize(size_t(n));
        return job;
    };
    // Imports report 1 and exports 3 both for a failure and for a stop. The registrations tell
    // them apart: 5 or 6 for a failure, 8 for a stop. The lambdas copy the helpers above because
    // the table outlives this function.
    return {
        {"text import, nothing to do", [=](Worker& w, const JobStop& s) { w.slotImportASCII(files({}, s)); },
         E::Result, 0, 1, "Reading Data"},
        {"text import", [=](Worker& w, const JobStop& s) { w.slotImportASCII(files({"a.ptx"}, s)); },
         E::Error, 1, 1, "Reading Data"},
        {"E57 import, nothing to do", [=](Worker& w, const JobStop& s) { w.slotImportE57(files({}, s)); },
         E::Result, 0, 1, "Reading Data"},
        {"E57 import",
         [=](Worker& w, const JobStop& s) {
             w.slotImportE57(files({"a.e57", "b.e57"}, s));
         },
         E::Error, 1, 1, "Reading Data"},
        {"BLK360 import, no tasks",
         [](Worker& w, const JobStop& s) { w.slotImportBLK(job_with<ImportBlkJob>(s)); }, E::Result, 0, 1,
         "Importing Data"},
        {"RTC360 import, no tasks",
         [](Worker& w, const JobStop& s) { w.slotImportRTC(job_with<ImportRtcJob>(s)); }, E::Result, 0, 1,
         "Importing Data"},
        {"E57 export, nothing to do", [=](Worker& w, const JobStop& s) { w.slotExportE57(export_job(0, s)); },
         E::Result, 2, 3, "Export Data"},
        {"E57 export", [=](Worker& w, const JobStop& s) { w.slotExportE57(export_job(2, s)); }, E::Error, 3,
         3, "Export Data"},
        {"ReCap export, nothing to do",
         [=](Worker& w, const JobStop& s) { w.slotExportRCP(export_job(0, s)); }, E::Result, 2, 3,
         "Export Data"},
        {"ReCap export", [=](Worker& w, const JobStop& s) { w.slotExportRCP(export_job(1, s)); }, E::Error, 3,
         3, "Export Data"},
        {"registration of scans, no scans",
         [=](Worker& w, const JobStop& s) { w.slotScanFineRegScans(registration(0, s)); }, E::Error, 5, 8,
         "Preparing Data"},
        {"registration of scans, none loaded",
         [=](Worker& w, const JobStop& s) { w.slotScanFineRegScans(registration(3, s)); }, E::Error, 5, 8,
         "Preparing Data"},
        {"registration of groups, no scans",
         [=](Worker& w, const JobStop& s) { w.slotScanFineRegGroups(registration(0, s)); }, E::Error, 6, 8,
         "Preparing Data"},
        {"registration of groups, none loaded",
         [=](Worker& w, const JobStop& s) { w.slotScanFineRegGroups(registration(2, s)); }, E::Error, 6, 8,
         "Preparing Data"},
    };
}

} // namespace

TEST(Worker, EveryJobSlotEndsWithOneResultOrErrorThenFinished)
{
    StreamCapture out(std::cout);
    for (const SlotCase& c : slot_cases()) {
        SCOPED_TRACE(c.what);
        ProgressBar bar;
        // A new recorder for each row, because the checks count the events and would see those of
        // earlier rows.
        Recorder recorder;
        const JobStop stop;
        run_job(recorder, &bar, [&](Worker& w) { c.run(w, stop); });
        expect_frame(recorder, c.kind, c.code, c.caption);
    }
}

// This includes the rows with nothing to do: a stop must win over the empty input, which would
// otherwise end with a result.
TEST(Worker, AJobAskedToStopBeforeItRunsEndsWithItsErrorCode)
{
    StreamCapture out(std::cout);
    for (const SlotCase& c : slot_cases()) {
        SCOPED_TRACE(c.what);
        ProgressBar bar;
        Recorder recorder;
        const JobStop stop;
        // The object is const, but its copies share one flag, so the job made from it afterwards
        // sees the request.
        stop.request();
        run_job(recorder, &bar, [&](Worker& w) { c.run(w, stop); });
        expect_frame(recorder, Recorder::Event::Error, c.stopped_code, c.caption);
    }
}

TEST(Worker, ProgressFromTheJobThreadArrivesQueuedInOrder)
{
    StreamCapture out(std::cout);
    ProgressBar bar;
    Recorder recorder;
    JobTerms terms;
    terms.caption = "Reading Data";
    // With a total of 4, each step is worth 25 percent. The 0 at the head of the expected list is
    // not sent by the body; it comes from the start of the job.
    terms.total = 4;
    terms.failure_code = WorkerCode::ImportFailed;
    run_job(recorder, &bar, [&](Worker& w) {
        w.runJob(JobCommon(), terms, [](JobFrame& frame) {
            for (uint64_t i = 1; i <= 4; ++i)
                frame.advance(i);
            return JobOutcome::done(WorkerCode::ImportDone);
        });
    });
    expect_frame(recorder, Recorder::Event::Result, 0, "Reading Data");
    std::vector<int> percents;
    for (const auto& e : recorder.of(Recorder::Event::Progress))
        percents.push_back(e.value);
    // The whole list is compared, so a lost, repeated or reordered report would fail the test.
    EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75, 100}));
}

TEST(Worker, ExceptionsBecomeTheFailureCode)
{
    StreamCapture out(std::cout);
    struct Case
    {
        const char* what;
        std::function<JobOutcome(JobFrame&)> body;
        const char* report; // the reason the window is given, before the error
    };
    // The lambdas spell out their return type, since a body that only throws would be deduced as
    // void and would not fit the function type.
    const Case cases[] = {
        {"standard exception", [](JobFrame&) -> JobOutcome { throw std::runtime_error("disk full"); },
         "disk full"},
        {"anything else", [](JobFrame&) -> JobOutcome { throw 42; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        JobTerms terms;
        terms.caption = "Export Data";
        terms.failure_code = WorkerCode::ExportFailed;
        // without a progress bar the job reports on the console only
        run_job(recorder, nullptr, [&](Worker& w) { w.runJob(JobCommon(), terms, c.body); });
        // The common check of the frame cannot be used here, as it demands progress reports and
        // there are none without a bar.
        EXPECT_EQ(recorder.count(Recorder::Event::Progress), 0);
        // A standard exception brings its text, which arrives as one extra report in front: three
        // events in all. A thrown 42 has no text, which leaves the error and the finish.
        const size_t reported = c.report[0] ? 1 : 0;
        ASSERT_EQ(recorder.events.size(), 2u + reported);
        if (reported) {
            EXPECT_EQ(recorder.events[0].kind, Recorder::Event::Report);
            EXPECT_EQ(recorder.events[0].caption, c.report);
        }
        EXPECT_EQ(recorder.events[reported].kind, Recorder::Event::Error);
        EXPECT_EQ(recorder.events[reported].value, WorkerCode::ExportFailed);
        EXPECT_EQ(recorder.events[reported + 1].kind, Recorder::Event::Finished);
    }
}

namespace {

// An import as the jobs do it: the point file first (through a temporary file), then the broker.
JobOutcome import_positions(Worker& worker, const JobCommon& job, JobFrame& frame, int count)
{
    for (int i = 0; i < count; ++i) {
        // The stop is looked at only between positions, so a position once begun is completed.
        if (frame.stopRequested())
            return frame.stopped();
        auto pos = std::make_shared<ScanProjectData::ScanPos>();
        pos->header.setString("name", "Scan " + std::to_string(i));
        pos->header.setInt("mainScan", 0);
        auto scan = std::make_shared<ScanProjectData::Scan>();
        scan->header.setString("name", "Scan " + std::to_string(i));
        pos->scans.push_back(scan);
        // A throwaway project that holds just this position; its project file and names are what
        // the path of the point file is worked out from.
        ScanProjectData one;
        one.header.setString("projectFile", job.data_directory + "/ScanProject.json");
        one.scan_positions.push_back(pos);
        const QString path = QString::fromStdString(one.scan_name(0, 0, ScanProjectData::PointCloudsInput));
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The bytes go to a temporary file, which commit renames to the final path. If the
        // function returns before that, the destructor discards it and no partial file remains.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1000, char(i))) != 1000 ||
            !file.commit())
            return JobOutcome::failed(WorkerCode::ImportFailed);
        const ProjectBroker::Reply reply = job.broker->appendScanPosition(pos, {});
        // A negative id and an unsaved project are both failures. The position is announced only
        // after this check, so each announced one is in the saved project.
        if (reply.id < 0 || !reply.saved)
            return JobOutcome::failed(WorkerCode::ImportFailed);
        emit worker.scanPositionAdded(reply.id);
        frame.advance(uint64_t(i) + 1);
    }
    return JobOutcome::done(WorkerCode::ImportDone);
}

} // namespace

TEST(Worker, AStoppedImportLeavesOnlyWholePositions)
{
    StreamCapture out(std::cout);
    QTemporaryDir tmp;
    const std::string data_dir = (tmp.path() + "/site.tgx.data").toStdString();
    const std::string project_file = data_dir + "/ScanProject.json";
    TestBroker broker(data_dir);
    // The import asks for five positions. Those with ids 0 and 1 go through, the broker then
    // raises the stop, and the check at the head of the third round ends the job.
    broker.stop_after = 2;
    ImportFilesJob job;
    // Job and broker share one flag; this is how the broker's stop reaches the loop.
    job.stop = broker.stop;
    job.data_directory = data_dir;
    job.broker = &broker;

    ProgressBar bar;
    Recorder recorder;
    JobTerms terms;
    terms.caption = "Reading Data";
    terms.total = 5;
    terms.failure_code = WorkerCode::ImportFailed;
    run_job(recorder, &bar, [&](Worker& w) {
        w.runJob(job, terms, [&](JobFrame& frame) { return import_positions(w, job, frame, 5); });
    });

    expect_frame(recorder, Recorder::Event::Error, WorkerCode::ImportFailed, "Reading Data");
    // The job calls the broker from its own thread, yet the broker's work has to be done on the
    // GUI thread.
    EXPECT_TRUE(broker.on_gui_thread);
    std::vector<int> ids;
    for (const auto& e : recorder.of(Recorder::Event::Added))
        ids.push_back(e.value);
    EXPECT_EQ(ids, (std::vector<int>{0, 1}));

    // the saved project holds exactly the announced positions, each with its whole file
    ScanProjectData saved;
    // Read back from disk, so that the saved state is checked and not what the broker holds in
    // memory.
    ASSERT_TRUE(saved.load(project_file));
    ASSERT_EQ(saved.scanpos_count(), 2u);
    QStringList files;
    // Hidden files are included so that a leftover temporary file would be found under such a name
    // too.
    QDirIterator it(QString::fromStdString(data_dir), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    // Three files are expected: the project file and one point file for each of the two positions.
    // Both lists are sorted because the directory iterator promises no order.
    QStringList expected{QString::fromStdString(project_file)};
    for (uint64_t i = 0; i < 2; ++i) {
        const QString f = QString::fromStdString(saved.scan_name(i, 0, ScanProjectData::PointCloudsInput));
        EXPECT_EQ(QFileInfo(f).size(), 1000);
        expected << f;
    }
    expected.sort();
    EXPECT_EQ(files, expected) << "no temporary or partial file is left";
}
