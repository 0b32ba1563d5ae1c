// Library sessions of the RTC360 client: each step that fails is logged and thrown with its text,
// and whatever way an operation is left, the session's pool threads are stopped and every handle
// is released. Listing a project's jobs and setups.

#include "scan/Scanner/RTC/Rtc360Exception.h"
#include "scan/Scanner/RTC/Rtc360Import.h"
#include "scan/Scanner/RTC/Rtc360Session.h"
#include "support/LogCapture.h"
#include "support/Rtc360SimSession.h"

#include "platform/rtc360/Rtc360Uuid.h"

#include <QDir>

#include <thread>

using namespace Noxa;
using namespace Noxa::Rtc360;
using namespace Noxa::Rtc360::Test;

namespace {

// Tests of opening and closing a session. Listing the contents of a project has its own fixture
// below, so that the two groups can be run separately.
class Rtc360Sessions : public SimulatorTest
{
};

class Rtc360Projects : public SimulatorTest
{
};

// Two setups, none and one: the empty job in the middle shows that jobs without setups keep their
// place in the list and do not shift the setups of the job after them.
Manifest three_jobs()
{
    Manifest m;
    ManifestJob& a = add_job(m, "Site A", 1);
    // The fields of this setup are filled in before the next one is added, since adding to a list
    // can move the elements that a reference points to.
    ManifestSetup& s12 = add_setup(a, "Setup 12", 11, {});
    s12.scanResolution = 1;
    s12.images = image_ring(2, 0.0);
    add_setup(a, "Setup 13", 12, {}).scanResolution = 2;
    add_job(m, "Empty", 2);
    add_setup(add_job(m, "Site B", 3), "Setup 1", 13, {});
    return m;
}

// Turns every outcome into text, so one comparison covers the type and the message. An exception
// of another type gets a prefix and a normal return its own text, and neither can equal an
// expected step text. Exceptions not derived from std::exception pass through.
std::string thrown_text(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Rtc360Exception& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "nothing thrown";
}

} // namespace

TEST(Rtc360Exception, TextIsTheStepOrTheCode)
{
    EXPECT_STREQ(Rtc360Exception(-5).what(), "ErrorCode: -5");
    EXPECT_STREQ(Rtc360Exception(17).what(), "ErrorCode: 17");
    EXPECT_STREQ(Rtc360Exception("Attach Mount failed.").what(), "Attach Mount failed.");
    const Rtc360Exception copy(Rtc360Exception(3));
    EXPECT_STREQ(copy.what(), "ErrorCode: 3");
}

TEST(Rtc360PoolThreads, AreTheHardwareThreadsButAtLeastFour)
{
    // The result is the larger of 4 and the argument. The 0 matters because
    // std::thread::hardware_concurrency may return 0 when the number is unknown.
    const std::vector<std::pair<unsigned, unsigned>> cases{{0, 4}, {1, 4}, {2, 4}, {4, 4}, {5, 5}, {16, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(rtc360_pool_threads(c.first), c.second) << c.first;
}

TEST_F(Rtc360Sessions, OpensWithItsPoolThreadsAndClosesInOrder)
{
    const ProjectFolder folder(three_jobs());
    {
        // The constructor alone starts the pool; the count is taken before anything has been read.
        Noxa::Rtc360Session session(folder.path());
        EXPECT_EQ(Simulator::live_thread_count(),
                  int(rtc360_pool_threads(std::thread::hardware_concurrency())));
        // Closed explicitly inside the block, so that the counts below show the work of close()
        // and not that of the destructor.
        session.close();
        EXPECT_EQ(Simulator::live_thread_count(), 0);
        EXPECT_EQ(Simulator::live_handle_count(), 0u);
    }
    // Taken after the session has been destroyed. The last eight calls must still be those of
    // close(), so the destructor must not call the library again after it.
    const std::vector<std::string> calls = Simulator::calls();
    const std::vector<std::string> closing(calls.end() - 8, calls.end());
    // What was opened last goes first: the workflow, then cancellation and policy, and the library
    // itself at the end. The log sink is replaced by a further register call before its handle is
    // released.
    EXPECT_EQ(closing,
              (std::vector<std::string>{"Rtc360_ImportWorkflow_Release", "Rtc360_Cancellation_Cancel",
                                        "Rtc360_Cancellation_Release", "Rtc360_Policy_Release",
                                        "Rtc360_Utf8String_Release", "Rtc360_Api_DIRegisterLogSink",
                                        "Rtc360_LogSink_Release", "Rtc360_Api_Release"}));
}

// A failing step while opening is logged with its text and code and thrown with its text; what was
// opened before is closed again, running pool threads included.
TEST_F(Rtc360Sessions, AFailingOpeningStepIsThrownWithItsTextAndLeavesNothingOpen)
{
    struct Case
    {
        const char* call;
        // Calls that succeed before the fault. For AddThread it is 2, so two pool threads are
        // already running when the third fails; a pool has at least four, so the third call always
        // comes.
        uint64_t after;
        const char* text;
    };
    const Case cases[] = {
        {"Rtc360_Api_New", 0, "ApiLifecycle failed."},
        {"Rtc360_CompositeLogSink_New", 0, "ApiLifecycle failed."},
        {"Rtc360_Api_DIRegisterLogSink", 0, "ApiLifecycle failed."},
        {"Rtc360_CompositeLogSink_AddVisualStudioLogger", 0, "ApiLifecycle failed."},
        {"Rtc360_ThirdPartySystemPolicy_New", 0, "policyHandle failed."},
        {"Rtc360_Cancellation_New", 0, "threadCancellation failed."},
        {"Rtc360_ThreadPool_AddThread", 2, "ThreadPool_AddThread failed."},
        {"Rtc360_ImportWorkflow_New", 0, "Creating ImportWorkflow failed."},
        {"Rtc360_ImportWorkflow_AttachMount", 0, "Attach Mount failed."},
    };
    const ProjectFolder folder(three_jobs());
    for (const Case& c : cases) {
        // Each case starts from a clean simulator, or the fault and the counts of the case before
        // could affect this one.
        Simulator::reset();
        // If the fault is not accepted, the case would test nothing, so the test stops here.
        ASSERT_TRUE(Simulator::inject_fault(c.call, 77, c.after)) << c.call;
        Noxa::Test::LogCapture log;
        Rtc360Import::Project project;
        EXPECT_EQ(thrown_text([&] { Rtc360Import().readProject(folder.path(), project); }), c.text) << c.call;
        // The log line adds the library's code, 77, in brackets; the thrown text carries only the
        // step.
        EXPECT_NE(log.errors().find(std::string("RTC360 Api error: ") + c.text + " (77)\n"),
                  std::string::npos)
            << log.text();
        EXPECT_EQ(Simulator::live_thread_count(), 0) << c.call;
        EXPECT_EQ(Simulator::live_handle_count(), 0u) << c.call;
    }
}

TEST_F(Rtc360Sessions, AFolderWithoutAProjectFailsTheMount)
{
    // The folder exists but is empty, so the library is opened and fails at the mount. A path that
    // does not exist is turned down before any library call, as a test further down shows.
    QTemporaryDir empty;
    Noxa::Test::LogCapture log;
    Rtc360Import::Project project;
    EXPECT_EQ(thrown_text([&] { Rtc360Import().readProject(empty.path().toStdString(), project); }),
              "Attach Mount failed.");
    EXPECT_NE(log.errors().find("RTC360 Api error: Attach Mount failed. (5)"), std::string::npos);
}

// The checked closing steps are reported with their code, after every closing step has run.
TEST_F(Rtc360Sessions, AFailingClosingStepIsThrownWithItsCodeAfterTheSessionIsClosed)
{
    const ProjectFolder folder(three_jobs());
    for (const char* call :
         {"Rtc360_ImportWorkflow_Release", "Rtc360_Cancellation_Cancel", "Rtc360_Policy_Release"}) {
        Simulator::reset();
        ASSERT_TRUE(Simulator::inject_fault(call, 23));
        Noxa::Test::LogCapture log;
        Rtc360Import::Project project;
        // Closing failures carry the code and no step text, unlike those of opening. Reading
        // itself succeeded, so the exception can only come from the close.
        EXPECT_EQ(thrown_text([&] { Rtc360Import().readProject(folder.path(), project); }), "ErrorCode: 23")
            << call;
        EXPECT_NE(log.errors().find("RTC360 Api error: 23"), std::string::npos) << call;
        EXPECT_EQ(Simulator::live_thread_count(), 0) << call;
        // Even when a release reports an error, no handle may remain, which means the steps after
        // the failing one must still run.
        EXPECT_EQ(Simulator::live_handle_count(), 0u) << call;
    }
}

TEST_F(Rtc360Sessions, AFailureWhileReadingIsThrownAndTheSessionClosed)
{
    Manifest m = three_jobs();
    // The fault is part of the manifest here and so reaches the simulator with the project folder,
    // not through inject_fault.
    m.faults.calls["Rtc360_ImportWorkflow_GetAllJobs"] = {31, 0};
    const ProjectFolder folder(m);
    Rtc360Import::Project project;
    EXPECT_EQ(thrown_text([&] { Rtc360Import().readProject(folder.path(), project); }),
              "jobIdEnumeratorHandle failed.");

    // The first fault has to go, or listing the jobs would fail before the second one is reached.
    // The changed manifest then needs a folder of its own.
    m.faults.calls.clear();
    // The fault sits in the last job, so the failure comes when the jobs before it have been
    // listed. It is thrown with its code, where the job enumerator above gave a step text.
    m.jobs[2].faults.calls["Rtc360_UuidEnumerator_Current"] = {32, 0};
    const ProjectFolder second(m);
    EXPECT_EQ(thrown_text([&] { Rtc360Import().readProject(second.path(), project); }), "ErrorCode: 32");
}

TEST_F(Rtc360Projects, NothingAtThePathIsNoProjectAndNoLibraryCall)
{
    QTemporaryDir dir;
    for (const std::string& path : {std::string(), dir.path().toStdString() + "/missing"}) {
        Rtc360Import::Project project;
        // Old contents are put in to show that readProject empties the project even when it
        // returns false.
        project.dir = "/old";
        project.jobs.resize(2);
        Noxa::Test::LogCapture log;
        EXPECT_FALSE(Rtc360Import().readProject(path, project)) << path;
        EXPECT_TRUE(project.dir.empty());
        EXPECT_TRUE(project.jobs.empty());
        EXPECT_TRUE(log.text().empty()) << log.text();
    }
    EXPECT_TRUE(Simulator::calls().empty());
}

TEST_F(Rtc360Projects, ListsJobsAndSetupsInTheLibrarysOrder)
{
    const Manifest m = three_jobs();
    const ProjectFolder folder(m);
    // a relative path is made absolute against the current folder
    const QString relative = QDir::current().relativeFilePath(QString::fromStdString(folder.path()));
    Noxa::Test::LogCapture log;
    Rtc360Import::Project project;
    ASSERT_TRUE(Rtc360Import().readProject(relative.toStdString(), project));
    // Canonical paths are compared because a temporary folder may be reached through a symbolic
    // link. They are absolute in any case, so the next check looks at the stored string itself.
    EXPECT_EQ(QDir(QString::fromStdString(project.dir)).canonicalPath(),
              QDir(folder.dir.path()).canonicalPath());
    EXPECT_TRUE(QDir::isAbsolutePath(QString::fromStdString(project.dir)));

    ASSERT_EQ(project.jobs.size(), 3u);
    EXPECT_EQ(project.jobs[0].name, "Site A");
    EXPECT_EQ(project.jobs[1].name, "Empty");
    EXPECT_TRUE(project.jobs[1].setups.empty());
    EXPECT_EQ(project.jobs[2].name, "Site B");
    for (size_t j = 0; j < 3; ++j) {
        const ManifestJob& mj = m.jobs[j];
        // A uuid is kept as its 16 raw bytes in the library's order, not as text.
        EXPECT_EQ(project.jobs[j].uuid, std::vector<uint8_t>(mj.uuid.bytes, mj.uuid.bytes + 16));
        // The inner loop indexes both lists, so a difference in size has to end the test here.
        ASSERT_EQ(project.jobs[j].setups.size(), mj.setups.size());
        for (size_t s = 0; s < mj.setups.size(); ++s) {
            const Rtc360Import::Setup& setup = project.jobs[j].setups[s];
            const ManifestSetup& ms = mj.setups[s];
            EXPECT_EQ(setup.name, ms.name);
            EXPECT_EQ(setup.uuid, std::vector<uint8_t>(ms.uuid.bytes, ms.uuid.bytes + 16));
            EXPECT_EQ(setup.creationTime, ms.creationTime);
            EXPECT_EQ(setup.scanResolution, ms.scanResolution);
            EXPECT_EQ(setup.hasImages, ms.has_images());
        }
    }
    // The loop only compares with the manifest; these two fixed values make sure that both answers
    // occur.
    EXPECT_TRUE(project.jobs[0].setups[0].hasImages);
    EXPECT_FALSE(project.jobs[0].setups[1].hasImages);
    EXPECT_NE(log.infos().find("RTC360 API: hardware acceleration (enabled)\n"), std::string::npos);
    // The total runs over all jobs: 2 + 0 + 1.
    EXPECT_NE(log.infos().find("RTC360 API: read project with 3 setups\n"), std::string::npos) << log.text();
}

TEST_F(Rtc360Projects, AProjectWithoutJobsHasNoSetups)
{
    Manifest m;
    m.hardwareAcceleration = false;
    const ProjectFolder folder(m);
    Noxa::Test::LogCapture log;
    Rtc360Import::Project project;
    ASSERT_TRUE(Rtc360Import().readProject(folder.path(), project));
    // A project without jobs is still a project: the call returns true with an empty list, where a
    // missing path returns false.
    EXPECT_TRUE(project.jobs.empty());
    EXPECT_NE(log.infos().find("RTC360 API: hardware acceleration (disabled)\n"), std::string::npos);
    EXPECT_NE(log.infos().find("RTC360 API: read project with 0 setups\n"), std::string::npos);
}
