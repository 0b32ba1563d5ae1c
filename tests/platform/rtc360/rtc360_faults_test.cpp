// Faults of the RTC360 library stand-in: error codes from the manifest's fault blocks (per project,
// job and setup, after a number of successes) and from the simulator (any call, also before the
// mount), always read through the last error; failing releases still free their objects.

#include "support/Rtc360SimSession.h"

#include "platform/rtc360/Rtc360SimulatedProject.h"

#include <map>

using namespace Noxa::Rtc360;
using namespace Noxa::Rtc360::Test;

namespace {

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class Rtc360Faults : public SimulatorTest
{
};

// Two jobs, A with setups 1 and 2 (with images), B with setup 3.
Manifest two_jobs()
{
    Manifest m;
    // `a` is not used after job B is added below, so it does not matter if adding a job moves the
    // ones already there.
    ManifestJob& a = add_job(m, "A", 1);
    for (uint64_t i : {1, 2}) {
        ManifestSetup& s = add_setup(a, "S" + std::to_string(i), 10 + i, {});
        // Eight circles of six points. Tests below count on the eight.
        s.raster = {8, 6};
        ManifestImage im;
        im.width = 40;
        im.height = 30;
        im.focalLength = 30;
        s.images = {im};
    }
    ManifestJob& b = add_job(m, "B", 2);
    // Setup 3 gets no images, so FirstImage is of use only with setups 1 and 2.
    add_setup(b, "S3", 13, {}).raster = {8, 6};
    return m;
}

// The first circle of a setup's scan, with its enumerator; both released on destruction.
struct FirstCircle
{
    // The constructor checks no errors. A test that needs a live circle has to look at the handle
    // itself.
    Rtc360_Handle enumerator = 0, circle = 0;
    FirstCircle(const SimSession& s, const Rtc360_Uuid& setup)
    {
        enumerator = Rtc360_ImportWorkflow_GetScan(s.workflow, &setup);
        // Current has nothing to give until the enumerator has been moved once.
        Rtc360_ScanCircleEnumerator_MoveNext(enumerator);
        circle = Rtc360_ScanCircleEnumerator_Current(enumerator);
    }
    ~FirstCircle()
    {
        // Both releases are library calls and replace the last error, so a test must read the
        // error it wants before this object goes out of scope.
        Rtc360_ScannedCircle_Release(circle);
        Rtc360_ScanCircleEnumerator_Release(enumerator);
    }
};

// The first image of a setup, with its enumerator.
struct FirstImage
{
    Rtc360_Handle enumerator = 0, image = 0;
    FirstImage(const SimSession& s, const Rtc360_Uuid& setup)
    {
        // The image call takes a white point by address; these tests look only at errors, so a
        // plain one will do.
        const Rtc360_WhitePoint wp{1, 1, 1, 5000};
        enumerator = Rtc360_ImportWorkflow_GetImages(s.workflow, &setup, &wp);
        Rtc360_ImageEnumerator_MoveNext(enumerator);
        image = Rtc360_ImageEnumerator_Current(enumerator);
    }
    ~FirstImage()
    {
        Rtc360_Image_Release(image);
        Rtc360_ImageEnumerator_Release(enumerator);
    }
};

} // namespace

// A fault in a block fails its call with its code for what the block is about, and nothing else.
TEST_F(Rtc360Faults, ManifestFaultsFailTheirCallInTheirScopeOnly)
{
    Manifest m = two_jobs();
    // Each entry is {error code, number of calls that succeed first}; 0 makes the very first call
    // fail. The codes differ from one another, so a result shows which block it came from.
    m.faults.calls["Rtc360_ImportWorkflow_GetAllJobs"] = {41, 0};
    // The same call is given a fault for the whole project and another for setup 1. Setup 1 must
    // report its own 51, while setup 3, which has none, falls back to the project's 50.
    m.faults.calls["Rtc360_ImportWorkflow_GetScanRaster"] = {50, 0};
    ManifestJob& a = m.jobs[0];
    a.faults.calls["Rtc360_ImportWorkflow_GetSetups"] = {42, 0};
    // Negative codes must come through unchanged too.
    a.faults.calls["Rtc360_ImportWorkflow_GetJobName"] = {-43, 0};
    ManifestSetup& s1 = a.setups[0];
    s1.faults.calls["Rtc360_ImportWorkflow_GetTiltMatrix"] = {44, 0};
    s1.faults.calls["Rtc360_ImportWorkflow_GetScanRaster"] = {51, 0};
    s1.faults.calls["Rtc360_ScannedCircle_FlagPacks"] = {45, 0};
    s1.faults.calls["Rtc360_Image_PixelFormat"] = {46, 0};
    s1.faults.calls["Rtc360_ImportWorkflow_GetSetupName"] = {47, 0};
    ProjectFolder folder(m);
    SimSession s(folder.path());
    ASSERT_EQ(s.mount_error, 0);
    const Rtc360_Uuid &u1 = m.jobs[0].setups[0].uuid, &u2 = m.jobs[0].setups[1].uuid,
                      &u3 = m.jobs[1].setups[0].uuid;

    struct Case
    {
        const char* what;
        std::function<bool()> call; // true when the result is the empty one; keeps the last error
        int32_t code;
    };
    // Keeps the call's last error past the releases that follow it.
    auto kept = [](bool empty) {
        // The tested call runs while the argument is evaluated, so this reads its error before
        // anything else can replace it.
        const int32_t e = Rtc360_Api_GetLastError();
        return std::make_pair(empty, e);
    };
    // Carries the error out of a lambda whose local FirstCircle or FirstImage is released on
    // return, which would otherwise hide it.
    int32_t error = 0;
    auto report = [&](std::pair<bool, int32_t> r) {
        error = r.second;
        return r.first;
    };
    const Case cases[] = {
        {"all jobs", [&] { return Rtc360_ImportWorkflow_GetAllJobs(s.workflow) == 0; }, 41},
        {"setups of A", [&] { return Rtc360_ImportWorkflow_GetSetups(s.workflow, &m.jobs[0].uuid) == 0; },
         42},
        {"name of A", [&] { return Rtc360_ImportWorkflow_GetJobName(s.workflow, &m.jobs[0].uuid) == 0; },
         -43},
        {"tilt of 1", [&] { return Rtc360_ImportWorkflow_GetTiltMatrix(s.workflow, &u1).m[0] == 0.0; }, 44},
        {"name of 1", [&] { return Rtc360_ImportWorkflow_GetSetupName(s.workflow, &u1) == 0; }, 47},
        {"raster of 1: its own fault first",
         [&] { return Rtc360_ImportWorkflow_GetScanRaster(s.workflow, &u1).width == 0; }, 51},
        {"raster of 3: the project's",
         [&] { return Rtc360_ImportWorkflow_GetScanRaster(s.workflow, &u3).width == 0; }, 50},
        {"flag packs of 1",
         [&] {
             // `report` and `kept` finish before `c` is destroyed, so the saved code belongs to
             // FlagPacks and not to a release.
             FirstCircle c(s, u1);
             return report(kept(Rtc360_ScannedCircle_FlagPacks(c.circle) == nullptr));
         },
         45},
        {"pixel format of 1",
         [&] {
             FirstImage i(s, u1);
             return report(kept(Rtc360_Image_PixelFormat(i.image) == 0));
         },
         46},
    };
    for (const Case& c : cases) {
        // -1 means that the case saved no error itself, and the last error is then read directly.
        // No fault here may therefore use -1 as its code.
        error = -1;
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(error == -1 ? Rtc360_Api_GetLastError() : error, c.code) << c.what;
    }
    // The same calls about other jobs and setups succeed.
    const Case fine[] = {
        {"setups of B",
         [&] { return take_uuids(Rtc360_ImportWorkflow_GetSetups(s.workflow, &m.jobs[1].uuid)).empty(); }, 0},
        {"tilt of 2",
         [&] { return report(kept(Rtc360_ImportWorkflow_GetTiltMatrix(s.workflow, &u2).m[0] == 0.0)); }, 0},
        {"flag packs of 2",
         [&] {
             FirstCircle c(s, u2);
             return report(kept(Rtc360_ScannedCircle_FlagPacks(c.circle) == nullptr));
         },
         0},
        {"pixel format of 2",
         [&] {
             FirstImage i(s, u2);
             return report(kept(Rtc360_Image_PixelFormat(i.image) == 0));
         },
         0},
    };
    // Success needs both a result that is not empty and a last error of 0.
    for (const Case& c : fine) {
        error = -1;
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(error == -1 ? Rtc360_Api_GetLastError() : error, 0) << c.what;
    }
}

TEST_F(Rtc360Faults, AFaultAfterSuccessesStartsOverInTheNextSession)
{
    Manifest m = two_jobs();
    // Three calls succeed, then each further one fails with 9. With eight circles that gives 0, 0,
    // 0 and five times 9.
    m.jobs[0].setups[0].faults.calls["Rtc360_ScanCircleEnumerator_Current"] = {9, 3};
    ProjectFolder folder(m);
    for (int session = 0; session < 2; ++session) {
        // Both sessions mount the same folder. If the count of successes were carried over, the
        // second would report 9 from its first circle on.
        SimSession s(folder.path());
        const Rtc360_Handle e = Rtc360_ImportWorkflow_GetScan(s.workflow, &m.jobs[0].setups[0].uuid);
        std::vector<int32_t> errors;
        // A failing Current does not end the enumeration: MoveNext still steps through all eight
        // circles.
        while (Rtc360_ScanCircleEnumerator_MoveNext(e)) {
            const Rtc360_Handle c = Rtc360_ScanCircleEnumerator_Current(e);
            // Read before the release below, which sets the last error anew.
            errors.push_back(Rtc360_Api_GetLastError());
            Rtc360_ScannedCircle_Release(c);
        }
        Rtc360_ScanCircleEnumerator_Release(e);
        EXPECT_EQ(errors, (std::vector<int32_t>{0, 0, 0, 9, 9, 9, 9, 9})) << "session " << session;
    }
}

TEST_F(Rtc360Faults, AManifestFaultOnTheMountLeavesTheWorkflowUnmounted)
{
    Manifest m = two_jobs();
    m.faults.calls["Rtc360_ImportWorkflow_AttachMount"] = {77, 0};
    ProjectFolder folder(m);
    SimSession s(folder.path());
    EXPECT_EQ(s.mount_error, 77);
    // The error is now NotMounted and no longer 77, since the last error tells of the latest call
    // only.
    Rtc360_ImportWorkflow_GetAllJobs(s.workflow);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_NotMounted);
}

// Opening a session the way the program does, with a fault injected into each call in turn: the call
// reports the code through the last error, and closing what was opened leaves nothing behind.
TEST_F(Rtc360Faults, InjectedFaultsReachTheCallsBeforeTheMount)
{
    ProjectFolder folder(two_jobs());
    // The names stand in the order in which the body below makes the calls, from the API object to
    // the mount.
    const char* calls[] = {
        "Rtc360_Api_New",
        "Rtc360_CompositeLogSink_New",
        "Rtc360_Api_DIRegisterLogSink",
        "Rtc360_CompositeLogSink_AddVisualStudioLogger",
        "Rtc360_ThirdPartySystemPolicy_New",
        "Rtc360_Cancellation_New",
        "Rtc360_Api_DIRetrieveThreadPool",
        "Rtc360_ThreadPool_AddThread",
        "Rtc360_ImportWorkflow_New",
        "Rtc360_Utf8String_New",
        "Rtc360_ImportWorkflow_AttachMount",
    };
    int32_t code = 60;
    for (const char* call : calls) {
        // Only one fault may be active per turn; without this the earlier ones would still fire.
        Simulator::clear_injected_faults();
        ASSERT_TRUE(Simulator::inject_fault(call, ++code));
        // The call count checked below is for this turn alone.
        Simulator::clear_calls();
        std::map<std::string, int32_t> errors;
        // Has to follow its call directly, with no other library call between them.
        auto note = [&](const char* name) { errors[name] = Rtc360_Api_GetLastError(); };
        // The sequence runs to its end even after a failure, so later calls may get the handle of
        // an object that was never made. They may fail with errors of their own; only the error of
        // the chosen call is compared.
        const Rtc360_Handle api = Rtc360_Api_New();
        note("Rtc360_Api_New");
        const Rtc360_Handle sink = Rtc360_CompositeLogSink_New();
        note("Rtc360_CompositeLogSink_New");
        Rtc360_Api_DIRegisterLogSink(api, sink);
        note("Rtc360_Api_DIRegisterLogSink");
        Rtc360_CompositeLogSink_AddVisualStudioLogger(sink);
        note("Rtc360_CompositeLogSink_AddVisualStudioLogger");
        const Rtc360_Handle policy = Rtc360_ThirdPartySystemPolicy_New();
        note("Rtc360_ThirdPartySystemPolicy_New");
        const Rtc360_Handle cancel = Rtc360_Cancellation_New();
        note("Rtc360_Cancellation_New");
        const Rtc360_Handle pool = Rtc360_Api_DIRetrieveThreadPool(api);
        note("Rtc360_Api_DIRetrieveThreadPool");
        // The thread is tied to the cancellation object, which is what stops it in the teardown
        // below.
        Rtc360_ThreadPool_AddThread(pool, cancel);
        note("Rtc360_ThreadPool_AddThread");
        const Rtc360_Handle wf = Rtc360_ImportWorkflow_New(api, policy);
        note("Rtc360_ImportWorkflow_New");
        const Rtc360_Handle mount = Rtc360_Utf8String_New(folder.path().c_str());
        note("Rtc360_Utf8String_New");
        Rtc360_ImportWorkflow_AttachMount(wf, mount);
        note("Rtc360_ImportWorkflow_AttachMount");

        EXPECT_EQ(errors[call], code) << call;
        // A failed call counts as a call, and it is made just once.
        EXPECT_EQ(Simulator::call_count(call), 1u) << call;

        // The workflow goes first, then the threads are cancelled. The sink is unregistered by
        // passing 0 before it is released, and the API object goes last.
        Rtc360_ImportWorkflow_Release(wf);
        Rtc360_Cancellation_Cancel(cancel);
        Rtc360_Cancellation_Release(cancel);
        Rtc360_Policy_Release(policy);
        Rtc360_Utf8String_Release(mount);
        Rtc360_Api_DIRegisterLogSink(api, 0);
        Rtc360_LogSink_Release(sink);
        Rtc360_Api_Release(api);
        // Must hold for each failing call, whichever objects were left unmade. The pool is fetched
        // but never released here, and the handle count still has to reach 0.
        EXPECT_EQ(Simulator::live_thread_count(), 0) << call;
        EXPECT_EQ(Simulator::live_handle_count(), 0u) << call;
    }
    // An unknown call name is refused, and so is code 0, which stands for success.
    EXPECT_FALSE(Simulator::inject_fault("Rtc360_NoSuchCall", 5));
    EXPECT_FALSE(Simulator::inject_fault("Rtc360_Api_New", 0));
}

TEST_F(Rtc360Faults, AddingThreadsFailsAfterTheGivenNumber)
{
    ProjectFolder folder(two_jobs());
    // Code 12 after two successes: of the five threads the session asks for, the first two start
    // and the other three calls fail.
    ASSERT_TRUE(Simulator::inject_fault("Rtc360_ThreadPool_AddThread", 12, 2));
    SimSession s(folder.path(), 5);
    EXPECT_EQ(Simulator::live_thread_count(), 2);
    EXPECT_EQ(Simulator::call_count("Rtc360_ThreadPool_AddThread"), 5u);
    // A sixth attempt fails as well, so the fault stays in force once its successes are used up.
    Rtc360_ThreadPool_AddThread(Rtc360_Api_DIRetrieveThreadPool(s.api), s.cancel);
    EXPECT_EQ(Rtc360_Api_GetLastError(), 12);
    // The session still works on its two threads (and on the reader's).
    EXPECT_EQ(read_scan(s, two_jobs().jobs[0].setups[0].uuid, false).size(), 8u);
}

// A release or cancel that reports a fault has still done its work: the threads stop and the
// objects go, so a caller that reacts to the error leaks nothing.
TEST_F(Rtc360Faults, FailingReleasesStillFreeTheirObjects)
{
    Manifest m = two_jobs();
    // Releasing a circle gets its fault from the setup's block in the manifest; the other releases
    // get theirs from the simulator below.
    m.jobs[0].setups[0].faults.calls["Rtc360_ScannedCircle_Release"] = {33, 0};
    ProjectFolder folder(m);
    // The order fixes the codes: the first name gets 21 and the last 27. The loop at the end
    // counts through the same list again.
    const char* calls[] = {"Rtc360_ImportWorkflow_Release",
                           "Rtc360_Cancellation_Cancel",
                           "Rtc360_Cancellation_Release",
                           "Rtc360_Policy_Release",
                           "Rtc360_Utf8String_Release",
                           "Rtc360_LogSink_Release",
                           "Rtc360_Api_Release"};
    int32_t code = 20;
    for (const char* call : calls)
        ASSERT_TRUE(Simulator::inject_fault(call, ++code));
    SimSession s(folder.path(), 3);
    {
        // The block ends the circle and its enumerator before the session is taken down. The
        // circle is already gone when the destructor releases it once more.
        FirstCircle c(s, m.jobs[0].setups[0].uuid);
        ASSERT_NE(c.circle, 0u);
        Rtc360_ScannedCircle_Release(c.circle);
        EXPECT_EQ(Rtc360_Api_GetLastError(), 33);
        Rtc360_ScannedCircle_Release(c.circle);
        // The second release reports the dead handle and not 33 again, which shows that the first
        // one freed the circle in spite of its error.
        EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_InvalidHandle) << "it went the first time";
    }
    // The three threads are still running, so the 0 after the cancel is the cancel's doing.
    EXPECT_EQ(Simulator::live_thread_count(), 3);
    std::map<std::string, int32_t> errors;
    Rtc360_ImportWorkflow_Release(s.workflow);
    errors["Rtc360_ImportWorkflow_Release"] = Rtc360_Api_GetLastError();
    Rtc360_Cancellation_Cancel(s.cancel);
    errors["Rtc360_Cancellation_Cancel"] = Rtc360_Api_GetLastError();
    // Checked right after Cancel, so the threads must have ended by the time that call returns.
    EXPECT_EQ(Simulator::live_thread_count(), 0);
    Rtc360_Cancellation_Release(s.cancel);
    errors["Rtc360_Cancellation_Release"] = Rtc360_Api_GetLastError();
    Rtc360_Policy_Release(s.policy);
    errors["Rtc360_Policy_Release"] = Rtc360_Api_GetLastError();
    Rtc360_Utf8String_Release(s.mount);
    errors["Rtc360_Utf8String_Release"] = Rtc360_Api_GetLastError();
    // Unregisters the sink before its release. No fault was injected here, so its error is not
    // recorded.
    Rtc360_Api_DIRegisterLogSink(s.api, 0);
    Rtc360_LogSink_Release(s.sink);
    errors["Rtc360_LogSink_Release"] = Rtc360_Api_GetLastError();
    Rtc360_Api_Release(s.api);
    errors["Rtc360_Api_Release"] = Rtc360_Api_GetLastError();
    // The session's objects were released by hand above, so it is marked as closed.
    s.closed = true;
    // Starts from the same value as the injection loop, so each name meets its own code again.
    code = 20;
    for (const char* call : calls)
        EXPECT_EQ(errors[call], ++code) << call;
}
