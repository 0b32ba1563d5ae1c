// A setup's identity and pose data in the header of its scan position: the name from job and setup
// name, the uuids and the hash, the tilt and the pose with their fallbacks, and the altitude, GNSS
// and compass readings.

#include "scan/Scanner/RTC/Rtc360Import.h"
#include "support/Rtc360SimSession.h"

#include "platform/rtc360/Rtc360Uuid.h"

#include <Eigen/LU>

#include <cmath>
#include <optional>

using namespace Noxa;
using namespace Noxa::Rtc360;
using namespace Noxa::Rtc360::Test;

namespace {

// Adds nothing to SimulatorTest and only names the suite.
class Rtc360SetupPose : public SimulatorTest
{
};

// The expected tilt and pose in TiltAndPoseRules are computed from this station, the same one that
// site_a gives its setup.
const Station kStation{30.0, 0.4, -0.2, {2.0, 3.0, 1.5}};

// "Site A" / "Setup 12" with a uuid whose text begins with 0a1b2c3d, shaped by `shape`.
Manifest site_a(const std::function<void(ManifestSetup&)>& shape)
{
    Manifest m;
    ManifestSetup& s = add_setup(add_job(m, "Site A", 1), "Setup 12", 7, kStation);
    // Replaces the uuid that add_setup assigned with a known one, so that the uuid text and the
    // hash can be compared with literals.
    EXPECT_TRUE(uuid_from_text("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3", s.uuid));
    shape(s);
    return m;
}

// Lists the project first, as readSetupPose takes its job and setup by index from that list. Both
// calls must return true, so a failed tilt or altitude query in the tests below must not fail the
// whole operation.
ScanProjectData::ScanPosPtr read_pose(const Manifest& m)
{
    const ProjectFolder folder(m);
    Rtc360Import::Project project;
    EXPECT_TRUE(Rtc360Import().readProject(folder.path(), project));
    auto position = std::make_shared<ScanProjectData::ScanPos>();
    // A matrix of sevens matches no expected tilt or pose, so finding it afterwards proves that
    // "sop" was not written.
    position->header.setMatrix("sop", Eigen::Matrix4d::Constant(7.0)); // an earlier value
    EXPECT_TRUE(Rtc360Import().readSetupPose(project, 0, 0, position, false));
    return position;
}

// An empty result means that the key is missing, which a test can then tell apart from a wrong
// matrix.
std::optional<Eigen::Matrix4d> matrix(const ScanProjectData::ScanPosPtr& p, const char* key)
{
    Eigen::Matrix4d m;
    if (!p->header.getMatrix(key, m))
        return std::nullopt;
    return m;
}

double number(const ScanProjectData::ScanPosPtr& p, const char* key)
{
    // Starting from NaN, a missing key also fails the caller's comparison.
    double v = std::nan("");
    EXPECT_TRUE(p->header.getDouble(key, v)) << key;
    return v;
}

} // namespace

TEST_F(Rtc360SetupPose, NameUuidsAndHashComeFromTheLibrary)
{
    const Manifest m = site_a([](ManifestSetup&) {});
    const ScanProjectData::ScanPosPtr p = read_pose(m);
    std::string name, job_uuid, setup_uuid, hash;
    EXPECT_TRUE(p->header.getString("name", name));
    // Job and setup name are joined by a hyphen, and the spaces inside them become hyphens as
    // well.
    EXPECT_EQ(name, "Site-A-Setup-12");
    EXPECT_TRUE(p->header.getString("RTCJobUuid", job_uuid));
    EXPECT_EQ(job_uuid, uuid_to_text(m.jobs[0].uuid));
    EXPECT_TRUE(p->header.getString("RTCSetupUuid", setup_uuid));
    EXPECT_EQ(setup_uuid, "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
    EXPECT_TRUE(p->header.getString("hash", hash));
    // The hash is the first eight characters of the setup's uuid text, up to its first hyphen.
    EXPECT_EQ(hash, "0a1b2c3d");
}

// "sop" is the levelling inverse of the tilt, replaced by the setup pose when that is usable (its
// norm above 0.01); without either the record keeps what it had.
TEST_F(Rtc360SetupPose, TiltAndPoseRules)
{
    const Eigen::Matrix4d tilt = station_tilt(kStation);
    const Eigen::Matrix4d pose = station_pose(kStation);
    // With a single non-zero element the norm is that element's size. 0.01 is not above the limit
    // and 0.0101 is, so the two matrices stand on either side of it.
    Eigen::Matrix4d norm_001 = Eigen::Matrix4d::Zero();
    norm_001(0, 0) = 0.01;
    Eigen::Matrix4d above_001 = Eigen::Matrix4d::Zero();
    // This matrix is no rigid transform, yet the table expects it unchanged in "sop": the norm
    // alone decides.
    above_001(1, 2) = 0.0101;
    struct Case
    {
        const char* what;
        std::optional<Eigen::Matrix4d> tilt, pose;
        bool tilt_fault;
        std::optional<Eigen::Matrix4d> expected_sop;
    };
    const Case cases[] = {
        {"tilt and pose", tilt, pose, false, pose},
        {"pose all zeros", tilt, Eigen::Matrix4d::Zero().eval(), false, tilt.inverse().eval()},
        {"pose of norm 0.01", tilt, norm_001, false, tilt.inverse().eval()},
        {"pose of norm above 0.01", tilt, above_001, false, above_001},
        {"no tilt", std::nullopt, pose, false, pose},
        {"tilt query fails", tilt, pose, true, pose},
        {"neither", std::nullopt, std::nullopt, false, Eigen::Matrix4d::Constant(7.0).eval()},
    };
    for (const Case& c : cases) {
        const ScanProjectData::ScanPosPtr p = read_pose(site_a([&](ManifestSetup& s) {
            // Both are set in every case, so an empty optional takes away the matrix that the
            // setup might otherwise have.
            s.tilt = c.tilt;
            s.pose = c.pose;
            if (c.tilt_fault)
                s.faults.calls["Rtc360_ImportWorkflow_GetTiltMatrix"] = {17, 0};
        }));
        const auto written_tilt = matrix(p, "tilt");
        // "tilt" is written only when the setup has one and the query succeeds. A failing query
        // counts as having no tilt, and the pose is still used.
        EXPECT_EQ(written_tilt.has_value(), c.tilt && !c.tilt_fault) << c.what;
        if (written_tilt)
            EXPECT_TRUE(written_tilt->isApprox(*c.tilt, 1e-15)) << c.what;
        const auto sop = matrix(p, "sop");
        ASSERT_TRUE(sop) << c.what;
        // Wider than the tolerance for the tilt, which is only copied, while "sop" may be a
        // computed inverse.
        EXPECT_TRUE(sop->isApprox(*c.expected_sop, 1e-12)) << c.what << "\n" << *sop;
    }
}

TEST_F(Rtc360SetupPose, AltitudeGnssAndCompassReadings)
{
    const ScanProjectData::ScanPosPtr p = read_pose(site_a([](ManifestSetup& s) {
        s.altitude = 312.5;
        s.gnss = Rtc360_GnssMetadata{47.1234567, 8.7654321, 415.25, 0.9};
        // The angle 0.5 is in radians and is stored in degrees. The accuracy of 1 is converted
        // likewise, which gives the 57.29577951308232 expected below.
        s.compass = Rtc360_CompassMeasurement{0.5, 1, 0};
    }));
    EXPECT_EQ(number(p, "poseAltitude"), 312.5);
    EXPECT_EQ(number(p, "poseGnssLatitude"), 47.1234567);
    EXPECT_EQ(number(p, "poseGnssLongitude"), 8.7654321);
    EXPECT_EQ(number(p, "poseGnssAltitude"), 415.25);
    EXPECT_EQ(number(p, "poseGnssHdop"), 0.9);
    EXPECT_EQ(number(p, "poseCompassAccuracy"), 57.29577951308232);
    EXPECT_DOUBLE_EQ(number(p, "poseCompassAngle"), 0.5 * 180.0 / M_PI);

    // readings the setup does not have, or whose query fails, leave their keys out
    const ScanProjectData::ScanPosPtr q = read_pose(site_a([](ManifestSetup& s) {
        s.altitude = 312.5;
        // The altitude is present here, so its missing key is due to the failed query; GNSS and
        // compass are not set at all.
        s.faults.calls["Rtc360_ImportWorkflow_GetAltitudeInMeters"] = {9, 0};
    }));
    for (const char* key :
         {"poseAltitude", "poseGnssLatitude", "poseGnssHdop", "poseCompassAngle", "poseCompassAccuracy"})
        EXPECT_FALSE(q->header.contains(key)) << key;
}

TEST_F(Rtc360SetupPose, IndicesOutsideTheProjectAreRefusedWithoutALibraryCall)
{
    const ProjectFolder folder(site_a([](ManifestSetup&) {}));
    Rtc360Import::Project project;
    ASSERT_TRUE(Rtc360Import().readProject(folder.path(), project));
    // Listing the project has made library calls of its own, which must not count in the final
    // check.
    Simulator::clear_calls();
    auto position = std::make_shared<ScanProjectData::ScanPos>();
    // The project has one job with one setup, so 1 is the first index outside and -1 the nearest
    // below. Each pair has just one bad index, so both have to be checked.
    for (const auto& js : std::vector<std::pair<int, int>>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}})
        EXPECT_THROW(Rtc360Import().readSetupPose(project, js.first, js.second, position, false),
                     std::out_of_range);
    EXPECT_TRUE(Simulator::calls().empty());
}
