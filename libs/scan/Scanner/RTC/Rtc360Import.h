#pragma once
// The program's client of the RTC360 library (platform/rtc360): lists the jobs and setups of an
// RTC360 project and reads a setup's pose, scan and images. It holds no state: make one on the
// stack and call its operations. Each operation opens a library session of its own on the
// project folder (Rtc360Session), does its work and closes the session again, also when it is left
// by an exception, so that no library thread outlives the call.
//
// Failures: a failed library call is logged at ERROR and thrown as Rtc360Exception. Job and setup
// indices that do not name a setup of the project throw std::out_of_range. Callers catch every
// exception at their boundary (the import panel, the import job).

#include "base/Image/ColorImage.h"
#include "base/SplatCloud/RangeData.h"
#include "platform/rtc360/Rtc360Types.h"
#include "scan/Project/ScanProjectData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Noxa {

class Rtc360Import
{
public:
    struct Setup
    {
        bool hasImages = false;
        uint32_t scanResolution = 0; // 0 high, 1 medium, else low
        uint64_t creationTime = 0;   // seconds since the epoch
        std::string name;            // UTF-8
        std::vector<uint8_t> uuid;   // 16 bytes
    };

    struct Job
    {
        std::string name; // UTF-8
        std::vector<Setup> setups;
        std::vector<uint8_t> uuid; // 16 bytes
    };

    struct Project
    {
        std::vector<Job> jobs;
        std::string dir; // absolute project folder, mounted by every later session
    };

    // Lists the jobs and setups of the project in `projectDir` (the folder of its "*.rtc360" file).
    // False, with `project` emptied and no library call, when nothing exists at the path.
    bool readProject(const std::string& projectDir, Project& project);

    // Fills the position's header with the setup's identity ("name" = job and setup name with
    // blanks as "-", "RTCJobUuid", "RTCSetupUuid", "hash") and its pose data ("tilt", "sop",
    // "poseAltitude", "poseGnss*", "poseCompass*"); a pose query that fails only leaves its keys out.
    bool readSetupPose(const Project& project, int job, int setup,
                       const ScanProjectData::ScanPosPtr& position, bool verbose);

    // Reads the setup's scan into `scan` (cleared first), keeping every k-th circle and every k-th
    // point of a kept circle; `colourised` asks for the library's coloured scan.
    bool readScanData(const Project& project, int job, int setup, const RangeDataPtr& scan, bool colourised,
                      uint64_t reduction);

    // Receives the circles of `enumerator` into `scan`, which is sized to the reduced grid of W x H
    // at factor k. Releases each circle, not the enumerator. A failure inside one circle costs only
    // that circle; a failing current-circle or release call is thrown.
    void RetrievePoints(Rtc360::Rtc360_Handle enumerator, RangeData& scan, uint64_t W, uint64_t H,
                        uint64_t k);

    // Reads the setup's images, cut to the centre 4256 x 3104 pixels and halved: one camera in
    // `record` (shared with an equal one there), one image record appended to `position` and one
    // image in `images` (emptied first) per image. False when the setup has no images.
    bool readImages(const Project& project, int job, int setup, ScanProjectData& record,
                    const ScanProjectData::ScanPosPtr& position,
                    std::vector<std::shared_ptr<ColorImage>>& images);
};

} // namespace Noxa
