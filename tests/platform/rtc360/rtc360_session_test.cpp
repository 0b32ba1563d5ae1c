// Sessions of the RTC360 library stand-in: lifecycle, threads, handles, mounting and the job and
// setup queries.

#include "support/Rtc360SimSession.h"

#include "platform/rtc360/Rtc360SimulatedProject.h"
#include "platform/rtc360/Rtc360Uuid.h"

#include <QDir>

#include <algorithm>
#include <thread>

using namespace Noxa::Rtc360;
using namespace Noxa::Rtc360::Test;

namespace {

// Three jobs: one with two setups, one without any and one with a single setup. Setup 12 has a
// value for each optional query, and Setup 13 has none of them.
Manifest two_job_project()
{
    Manifest m;
    m.hardwareAcceleration = false;
    ManifestJob& a = add_job(m, "Site A", 1);
    ManifestSetup& s12 = add_setup(a, "Setup 12", 11, {30.0, 0.4, -0.2, {2.0, 3.0, 1.5}});
    s12.scanResolution = 1;
    s12.altitude = 312.25;
    s12.gnss = Rtc360_GnssMetadata{47.5, 9.25, 400.5, 1.5};
    s12.compass = Rtc360_CompassMeasurement{0.75, 1, 0};
    // 200 columns mean 200 circles, which the thread test counts when it reads this scan.
    s12.raster = {200, 90};
    s12.whitePoint.firstFlag = true;
    s12.whitePoint.values[1] = {0.5f, 1.0f, 2.0f, 4100.0f};
    s12.images = image_ring(3, 0.0);
    ManifestSetup& s13 = add_setup(a, "Setup 13", 12, {});
    // add_setup() provides tilt and pose, so both have to be taken away for the queries to find
    // them missing.
    s13.tilt.reset();
    s13.pose.reset();
    add_job(m, "Empty job", 2);
    ManifestJob& b = add_job(m, "Site B", 3);
    add_setup(b, "North", 31, {});
    return m;
}

class Rtc360Session : public SimulatorTest
{
protected:
    const Manifest manifest = two_job_project();
    // Written from `manifest`, so it has to be declared after it: members are initialised in the
    // order of their declaration. Each test gets a fixture, and with it a project folder, of its
    // own.
    ProjectFolder folder{manifest};
};

} // namespace

TEST_F(Rtc360Session, ReadingAProjectListsItsJobsAndSetupsInOrder)
{
    SimSession s(folder.path());
    ASSERT_EQ(s.mount_error, 0);
    const std::vector<Rtc360_Uuid> jobs = take_uuids(Rtc360_ImportWorkflow_GetAllJobs(s.workflow));
    ASSERT_EQ(jobs.size(), 3u);
    // Jobs and their setups go into one flat list, setups indented by two spaces. A single
    // comparison then checks names, order and which setup belongs to which job.
    std::vector<std::string> seen;
    for (size_t j = 0; j < jobs.size(); ++j) {
        EXPECT_EQ(jobs[j], manifest.jobs[j].uuid);
        EXPECT_EQ(take_string(Rtc360_Uuid_ToString(&jobs[j])), uuid_to_text(manifest.jobs[j].uuid));
        seen.push_back(take_string(Rtc360_ImportWorkflow_GetJobName(s.workflow, &jobs[j])));
        for (const Rtc360_Uuid& u : take_uuids(Rtc360_ImportWorkflow_GetSetups(s.workflow, &jobs[j]))) {
            // A setup becomes its name, creation time, scan resolution and image flag, as in "
            // Setup 12 1700000011 1 1".
            seen.push_back("  " + take_string(Rtc360_ImportWorkflow_GetSetupName(s.workflow, &u)) + " " +
                           std::to_string(Rtc360_ImportWorkflow_GetSetupCreationTime(s.workflow, &u)) + " " +
                           std::to_string(Rtc360_ImportWorkflow_GetScanResolution(s.workflow, &u)) + " " +
                           std::to_string(Rtc360_ImportWorkflow_HasImages(s.workflow, &u)));
            ASSERT_EQ(Rtc360_Api_GetLastError(), 0);
        }
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"Site A", "  Setup 12 1700000011 1 1", "  Setup 13 1700000012 0 0",
                                        "Empty job", "Site B", "  North 1700000031 0 0"}));
    EXPECT_FALSE(Rtc360_ImportWorkflow_IsHardwareAccelerationSupported(s.workflow));
    // The manifest says that acceleration is not supported, so switching it on fails and is not
    // silently ignored.
    Rtc360_ImportWorkflow_SetHardwareAcceleration(s.workflow, true);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_NotAvailable);
}

TEST_F(Rtc360Session, SetupQueriesAnswerFromTheManifestAndMissingValuesFail)
{
    SimSession s(folder.path());
    // The two setups of the first job: one answers the optional queries with values, the other
    // with errors.
    const Rtc360_Uuid& with = manifest.jobs[0].setups[0].uuid;
    const Rtc360_Uuid& without = manifest.jobs[0].setups[1].uuid;

    EXPECT_EQ(to_matrix(Rtc360_ImportWorkflow_GetTiltMatrix(s.workflow, &with)),
              *manifest.jobs[0].setups[0].tilt);
    EXPECT_EQ(Rtc360_Api_GetLastError(), 0);
    EXPECT_EQ(to_matrix(Rtc360_ImportWorkflow_GetSetupPose(s.workflow, &with)),
              *manifest.jobs[0].setups[0].pose);
    EXPECT_EQ(Rtc360_ImportWorkflow_GetAltitudeInMeters(s.workflow, &with), 312.25);
    const Rtc360_GnssMetadata g = Rtc360_ImportWorkflow_GetGnssMetadata(s.workflow, &with);
    EXPECT_EQ(g.latitude, 47.5);
    EXPECT_EQ(g.longitude, 9.25);
    EXPECT_EQ(g.altitude, 400.5);
    EXPECT_EQ(g.hdop, 1.5);
    const Rtc360_CompassMeasurement c = Rtc360_ImportWorkflow_GetCompassMeasurement(s.workflow, &with);
    EXPECT_EQ(c.angleInRad, 0.75);
    EXPECT_EQ(c.accuracy, 1);
    const Rtc360_ScanRaster r = Rtc360_ImportWorkflow_GetScanRaster(s.workflow, &with);
    EXPECT_EQ(r.width, 200u);
    EXPECT_EQ(r.height, 90u);
    const Rtc360_ScanWindow w = Rtc360_ImportWorkflow_GetScanWindow(s.workflow, &with);
    EXPECT_EQ(w.horizontalExtentInRad, 2 * M_PI);
    // The window was not set, so this is its default of 150 degrees. The tolerance allows for a
    // different order of multiplication and division.
    EXPECT_NEAR(w.verticalExtentInRad, 150 * M_PI / 180, 1e-15);
    const Rtc360_WhitePointInformation wp =
        Rtc360_ImportWorkflow_GetSetupWhitePointInformation(s.workflow, &with);
    EXPECT_TRUE(wp.firstFlag);
    EXPECT_FALSE(wp.secondFlag);
    EXPECT_EQ(wp.values[1].blue, 2.0f);
    EXPECT_EQ(Rtc360_Api_GetLastError(), 0);

    struct Missing
    {
        const char* what;
        std::function<void()> query;
    };
    // Each query runs for its error code alone, and the returned value is dropped.
    const Missing missing[] = {
        {"tilt", [&] { Rtc360_ImportWorkflow_GetTiltMatrix(s.workflow, &without); }},
        {"pose", [&] { Rtc360_ImportWorkflow_GetSetupPose(s.workflow, &without); }},
        {"altitude", [&] { Rtc360_ImportWorkflow_GetAltitudeInMeters(s.workflow, &without); }},
        {"gnss", [&] { Rtc360_ImportWorkflow_GetGnssMetadata(s.workflow, &without); }},
        {"compass", [&] { Rtc360_ImportWorkflow_GetCompassMeasurement(s.workflow, &without); }},
    };
    for (const Missing& m : missing) {
        m.query();
        EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_NotAvailable) << m.what;
    }
    // No job or setup of the project was made from seed 999, so the uuid is well formed but
    // unknown.
    const Rtc360_Uuid stranger = uuid_from_seed(999);
    // A failed query still returns a structure, with a width of 0, so the error code is what tells
    // failure from an answer.
    EXPECT_EQ(Rtc360_ImportWorkflow_GetScanRaster(s.workflow, &stranger).width, 0u);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_UnknownUuid);
    // Job and setup uuids are looked up separately: the uuid is in the project, but not as a job.
    EXPECT_EQ(Rtc360_ImportWorkflow_GetSetups(s.workflow, &with), 0u); // a setup is no job
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_UnknownUuid);
    // A null uuid is an argument error and is told apart from an unknown one.
    Rtc360_ImportWorkflow_GetScanRaster(s.workflow, nullptr);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_InvalidArgument);
}

TEST_F(Rtc360Session, AFailedMountSaysWhyAndLeavesTheWorkflowUnmounted)
{
    QTemporaryDir empty;
    QTemporaryDir broken;
    {
        // The inner block closes the file, which writes out its buffer before the library reads
        // the folder.
        QFile f(broken.filePath("Project.rtc360"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Valid JSON with a malformed uuid, so the mount fails in the manifest check and not in
        // the JSON parser.
        f.write("{\"jobs\": [{\"uuid\": \"x\"}]}");
    }
    const struct
    {
        std::string folder;
        std::string reason;
    } cases[] = {
        {folder.path() + "/nowhere", "no project folder"},
        {empty.path().toStdString(), "no *.rtc360 manifest"},
        {broken.path().toStdString(), "jobs[0].uuid: expected the form"},
    };
    for (const auto& c : cases) {
        // Clears what earlier sessions reported, so that the single line expected below belongs to
        // this mount.
        Simulator::clear_debugger_output();
        // The session mounts the folder as it is constructed and keeps the resulting code in
        // mount_error.
        SimSession s(c.folder);
        EXPECT_EQ(s.mount_error, Rtc360_Error_MountFailed) << c.folder;
        const std::vector<std::string> out = Simulator::debugger_output();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NE(out[0].find("ERROR: Mount failed: "), std::string::npos) << out[0];
        EXPECT_NE(out[0].find(c.reason), std::string::npos) << out[0];
        // The workflow handle itself is still valid after the failed mount, so the answer is
        // NotMounted and not InvalidHandle.
        Rtc360_ImportWorkflow_GetAllJobs(s.workflow);
        EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_NotMounted);
    }

    SimSession s(folder.path());
    ASSERT_EQ(s.mount_error, 0);
    EXPECT_NE(Simulator::debugger_output().back().find("INFO: Mounted"), std::string::npos);
    // A workflow takes one mount. Attaching again is refused, and the project mounted first can
    // still be read.
    Rtc360_ImportWorkflow_AttachMount(s.workflow, s.mount);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_InvalidArgument);
    EXPECT_EQ(take_uuids(Rtc360_ImportWorkflow_GetAllJobs(s.workflow)).size(), 3u) << "the first mount stays";
}

TEST_F(Rtc360Session, HandlesAreCheckedNotTrusted)
{
    SimSession s(folder.path());
    // The text holds a letter outside ASCII, so it checks that UTF-8 bytes pass through unchanged.
    // The handle value is kept after its release, to be used as a stale handle below.
    const Rtc360_Handle text = Rtc360_Utf8String_New("Süd-Ost");
    EXPECT_STREQ(Rtc360_Utf8String_Data(text), "Süd-Ost");
    Rtc360_Utf8String_Release(text);
    EXPECT_EQ(Rtc360_Api_GetLastError(), 0);

    // Covers handles that are released, null, never issued, or alive but of another kind. All of
    // them have to end in the same error code, without a crash.
    const struct
    {
        const char* what;
        std::function<void()> call;
    } misuse[] = {
        {"released string", [&] { EXPECT_EQ(Rtc360_Utf8String_Data(text), nullptr); }},
        {"release twice", [&] { Rtc360_Utf8String_Release(text); }},
        {"null handle", [&] { Rtc360_ImportWorkflow_GetAllJobs(Rtc360_Handle_Null()); }},
        {"wrong kind", [&] { Rtc360_ImportWorkflow_GetAllJobs(s.api); }},
        {"policy as workflow", [&] { Rtc360_ImportWorkflow_Release(s.policy); }},
        {"never made", [&] { Rtc360_ScannedCircle_PointCount(0xDEADBEEF); }},
        {"cancel a sink", [&] { Rtc360_Cancellation_Cancel(s.sink); }},
        {"register a policy as sink", [&] { Rtc360_Api_DIRegisterLogSink(s.api, s.policy); }},
    };
    for (const auto& m : misuse) {
        m.call();
        EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_InvalidHandle) << m.what;
    }
    // A null text is an argument error, since no handle is involved in this call.
    Rtc360_Utf8String_New(nullptr);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_InvalidArgument);
    // The policy survived being named as a workflow.
    Rtc360_Policy_Release(s.policy);
    EXPECT_EQ(Rtc360_Api_GetLastError(), 0);
    // The session gets a live policy again in place of the one released above.
    s.policy = Rtc360_ThirdPartySystemPolicy_New();
}

TEST_F(Rtc360Session, EnumeratorsStartBeforeTheirFirstItemAndEndQuietly)
{
    SimSession s(folder.path());
    // jobs[1] is the job without setups. It is known, so the enumerator exists but has no items.
    const Rtc360_Handle e = Rtc360_ImportWorkflow_GetSetups(s.workflow, &manifest.jobs[1].uuid);
    // Before the first MoveNext there is no current item, and asking for one gives null and an
    // error.
    EXPECT_EQ(Rtc360_UuidEnumerator_Current(e), nullptr);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_NoCurrentItem);
    EXPECT_FALSE(Rtc360_UuidEnumerator_MoveNext(e)) << "a job without setups";
    // Reaching the end is not an error: the successful call also clears the code left by the early
    // Current.
    EXPECT_EQ(Rtc360_Api_GetLastError(), 0);
    // Moving on past the end stays false, and Current then fails as it did at the start.
    EXPECT_FALSE(Rtc360_UuidEnumerator_MoveNext(e));
    EXPECT_EQ(Rtc360_UuidEnumerator_Current(e), nullptr);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_NoCurrentItem);
    Rtc360_UuidEnumerator_Release(e);
}

TEST_F(Rtc360Session, PoolThreadsLiveUntilTheirCancellationIsCancelled)
{
    // Counts are compared with this starting value, so the test does not depend on threads that
    // already exist.
    const int before = Simulator::live_thread_count();
    {
        // The second argument is the number of pool threads, 6 and 3, hence the 9 expected below.
        SimSession a(folder.path(), 6);
        SimSession b(folder.path(), 3);
        EXPECT_EQ(Simulator::live_thread_count(), before + 9);
        a.close();
        EXPECT_EQ(Simulator::live_thread_count(), before + 3) << "only a's threads stop";
        // b still computes circles on its own threads.
        EXPECT_EQ(read_scan(b, manifest.jobs[0].setups[0].uuid, false).size(), 200u);
    }
    // b was never closed by hand, so the end of its scope has to stop its 3 threads.
    EXPECT_EQ(Simulator::live_thread_count(), before);

    // Threads stay until their cancellation is cancelled: a session that is never closed shows up.
    SimSession left_open(folder.path(), 4);
    EXPECT_EQ(Simulator::live_thread_count(), before + 4);
    // The release order is the point here: with workflow and API object gone, the 4 threads still
    // run until the cancellation is triggered.
    Rtc360_ImportWorkflow_Release(left_open.workflow);
    Rtc360_Api_Release(left_open.api);
    EXPECT_EQ(Simulator::live_thread_count(), before + 4) << "releasing the API object does not stop them";
    Rtc360_Cancellation_Cancel(left_open.cancel);
    // Read right after the cancel, so the threads have to be off the count by the time that call
    // returns.
    EXPECT_EQ(Simulator::live_thread_count(), before);
    left_open.close();
}

TEST_F(Rtc360Session, AThreadCannotJoinACancelledCancellation)
{
    const Rtc360_Handle api = Rtc360_Api_New();
    const Rtc360_Handle cancel = Rtc360_Cancellation_New();
    // Cancelled before the thread is added, so AddThread has to notice the state on entry and
    // start nothing.
    Rtc360_Cancellation_Cancel(cancel);
    Rtc360_ThreadPool_AddThread(Rtc360_Api_DIRetrieveThreadPool(api), cancel);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_Cancelled);
    EXPECT_EQ(Simulator::live_thread_count(), 0);
    Rtc360_Cancellation_Release(cancel);
    Rtc360_Api_Release(api);
}

TEST_F(Rtc360Session, TheLastErrorBelongsToTheCallingThread)
{
    // Leaves an error on this thread, which the other thread must not see.
    Rtc360_ImportWorkflow_GetAllJobs(0);
    ASSERT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_InvalidHandle);
    // Starts at -1 so that the 0 expected later can only come from the call in the thread.
    int32_t other = -1;
    // join() waits for the thread, so `other` is written before it is read.
    std::thread([&] { other = Rtc360_Api_GetLastError(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_InvalidHandle);
    // Asking for the null handle leaves the stored error alone as well, as the next check shows.
    EXPECT_EQ(Rtc360_Handle_Null(), 0u);
    EXPECT_EQ(Rtc360_Api_GetLastError(), Rtc360_Error_InvalidHandle) << "reading it changes nothing";
}
