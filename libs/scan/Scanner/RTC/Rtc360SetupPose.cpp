// A setup's identity and pose data into the header of its new scan position.

#include "scan/Scanner/RTC/Rtc360Import.h"

#include "base/Utils/MatrixUtilsEigen.h"
#include "platform/rtc360/Rtc360Api.h"
#include "scan/Scanner/RTC/Rtc360Calls.h"
#include "scan/Scanner/RTC/Rtc360Session.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace Noxa {

using namespace Rtc360;
using namespace Rtc360Calls;

namespace {

// The record is read row by row: element 7 goes to row 1, column 3.
Eigen::Matrix4d to_matrix(const Rtc360_Matrix4x4& record)
{
    Eigen::Matrix4d m;
    for (int i = 0; i < 16; ++i)
        m(i / 4, i % 4) = record.m[i];
    return m;
}

// A titled matrix and a blank line on standard output.
void print_titled(const char* title, const Eigen::Matrix4d& m)
{
    std::cout << title;
    print_matrix(std::cout, m);
    std::cout << "\n" << std::endl;
}

std::string blanks_to_dashes(std::string text)
{
    std::replace(text.begin(), text.end(), ' ', '-');
    return text;
}

// Reads the error state left by the latest library call, so it must be asked before another call
// is made.
bool ok()
{
    return Rtc360_Api_GetLastError() == 0;
}

// The setup pose replaces the levelling from the tilt only when it is not (nearly) all zeros.
bool usable_pose(const Eigen::Matrix4d& pose)
{
    return pose.norm() > 0.01;
}

// Each quantity is optional: when its call fails, its header entries stay as they were and reading
// goes on with the next one. The order matters for "sop", which is written first from the tilt and
// then, if there is a usable setup pose, overwritten by it.
void read_tilt_and_pose(Rtc360_Handle workflow, const Rtc360_Uuid& setup, VariantEntryMap& header,
                        bool verbose)
{
    const Eigen::Matrix4d tilt = to_matrix(Rtc360_ImportWorkflow_GetTiltMatrix(workflow, &setup));
    if (ok()) {
        header.setMatrix("tilt", tilt);
        // Levelling fallback: the inverse of the tilt stands as "sop" unless the setup pose below
        // replaces it.
        header.setMatrix("sop", tilt.inverse());
        if (verbose)
            print_titled("tiltMatrix:\n", tilt);
    }
    const double altitude = Rtc360_ImportWorkflow_GetAltitudeInMeters(workflow, &setup);
    if (ok()) {
        header.setDouble("poseAltitude", altitude);
        if (verbose)
            std::cout << "altitude: " << altitude << std::endl;
    }
    const Rtc360_GnssMetadata gnss = Rtc360_ImportWorkflow_GetGnssMetadata(workflow, &setup);
    if (ok()) {
        header.setDouble("poseGnssAltitude", gnss.altitude);
        header.setDouble("poseGnssHdop", gnss.hdop);
        header.setDouble("poseGnssLatitude", gnss.latitude);
        header.setDouble("poseGnssLongitude", gnss.longitude);
        if (verbose)
            std::cout << "gnssdata: " << gnss.altitude << ", " << gnss.hdop << ", " << gnss.latitude << ", "
                      << gnss.longitude << std::endl;
    }
    const Rtc360_CompassMeasurement compass = Rtc360_ImportWorkflow_GetCompassMeasurement(workflow, &setup);
    if (ok()) {
        // The header holds degrees: an angle of pi/2 is stored as 90.
        const double to_degrees = 180.0 / M_PI;
        header.setDouble("poseCompassAccuracy", double(compass.accuracy) * to_degrees);
        header.setDouble("poseCompassAngle", compass.angleInRad * to_degrees);
        if (verbose)
            std::cout << "compassMeasure: " << compass.accuracy << ", " << compass.angleInRad * to_degrees
                      << std::endl;
    }
    const Eigen::Matrix4d pose = to_matrix(Rtc360_ImportWorkflow_GetSetupPose(workflow, &setup));
    // A call can succeed and still give an empty pose. An all-zero matrix has norm 0 and is
    // refused, while the identity has norm 2 and passes.
    if (ok() && usable_pose(pose)) {
        header.setMatrix("sop", pose);
        if (verbose)
            print_titled("sop:\n", pose);
    }
}

} // namespace

// Returns true or throws, never false. The header is filled step by step, so an exception can
// leave it partly written.
bool Rtc360Import::readSetupPose(const Project& project, int job, int setup,
                                 const ScanProjectData::ScanPosPtr& position, bool verbose)
{
    const SetupRef ref = find_setup(project, job, setup);
    // Checked before the session is opened, so a missing position costs no library start and no
    // pool threads.
    if (!position)
        throw std::invalid_argument("readSetupPose: no scan position");
    // From here on, a throw closes the session through its destructor.
    Rtc360Session session(project.dir);
    const Rtc360_Handle workflow = session.workflow();
    VariantEntryMap& header = position->header;

    const std::string setup_name = take_string(Rtc360_ImportWorkflow_GetSetupName(workflow, &ref.setup_uuid));
    const std::string job_name = take_string(Rtc360_ImportWorkflow_GetJobName(workflow, &ref.job_uuid));
    // Job "Site A" with setup "Scan 1" becomes "Site-A-Scan-1".
    const std::string name = blanks_to_dashes(job_name) + "-" + blanks_to_dashes(setup_name);
    header.setString("name", name);
    const std::string setup_text = uuid_text(ref.setup_uuid);
    header.setString("RTCJobUuid", uuid_text(ref.job_uuid));
    header.setString("RTCSetupUuid", setup_text);
    // The hash is the first 8 characters of the setup's UUID text, so it stays the same when the
    // setup is read again.
    header.setString("hash", setup_text.substr(0, 8));
    if (verbose)
        std::cout << "Get pose for scan pos: " << name << std::endl;

    read_tilt_and_pose(workflow, ref.setup_uuid, header, verbose);
    // Closed explicitly because the destructor reports nothing: here a failing workflow,
    // cancellation or policy step reaches the caller as an exception, with the header already
    // filled.
    session.close();
    return true;
}

} // namespace Noxa
