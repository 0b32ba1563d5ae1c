#pragma once
// The program's handle on one BLK360 scanner, through the device library (platform/blk360): finds
// a scanner on the network and opens a session with it, reads the device's identity, battery and
// storage, lists its measurements, and downloads a measurement's tilt, point cloud and panorama
// images into the program's records.
//
// One object per connection attempt: the import panel makes it, connects it on a thread of its own,
// fills itself from it on the GUI thread, and hands it to the import job, which keeps it (and its
// session) alive until it ends. Calls into one object are serialised by its own lock, so a call
// from one thread never interleaves with a call from another.
//
// Failures: every operation returns false (an empty name for getMeasurementName) after writing the
// library's message to standard error or logging its own; lastError() keeps the first reason of the
// last failed download or image store. Library handles it made are released on every path.
// Nothing throws.

#include "base/SplatCloud/RangeData.h"
#include "platform/blk360/Blk360Types.h"
#include "scan/Project/ScanProjectData.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Noxa {

class WrittenFiles;

class Blk360Import
{
public:
    // The waits on the library's event queues, in milliseconds.
    static constexpr uint32_t kDiscoveryWaitMs = 10000;
    static constexpr uint32_t kPointCloudWaitMs = 20000;
    static constexpr uint32_t kPanoramaWaitMs = 200000;

    struct DeviceInfo
    {
        std::string name;
        std::string serial_number;
        std::string hardware_version;
        std::string firmware_version;
        uint32_t battery_level = 0; // percent
        uint64_t used_storage = 0;  // bytes
        uint64_t total_storage = 0; // bytes
    };

    // The library's measurement record, kept as the device reported it.
    using MeasurementInfo = Blk360::Blk360_MeasurementInfo;

    // Owns one processed panorama image of the library and releases it when destroyed. Moved,
    // never copied, so that each image is released once.
    class PanoramaImageInfo
    {
    public:
        PanoramaImageInfo() = default;
        explicit PanoramaImageInfo(Blk360::Blk360_Handle image) : m_image(image) {}
        PanoramaImageInfo(PanoramaImageInfo&& other) noexcept : m_image(other.m_image) { other.m_image = 0; }
        PanoramaImageInfo& operator=(PanoramaImageInfo&& other) noexcept;
        PanoramaImageInfo(const PanoramaImageInfo&) = delete;
        PanoramaImageInfo& operator=(const PanoramaImageInfo&) = delete;
        ~PanoramaImageInfo();

        Blk360::Blk360_Handle handle() const { return m_image; }
        void reset(Blk360::Blk360_Handle image = 0);

    private:
        Blk360::Blk360_Handle m_image = 0;
    };
    using PanoramaImages = std::vector<PanoramaImageInfo>;
    using PanoramaImagesPtr = std::shared_ptr<PanoramaImages>;

    // Starts the device library; "Error initializing BLK360 Api" is logged when it cannot start
    // (the object is made all the same, and every later operation fails).
    Blk360Import();
    // Ends the session and releases the library.
    ~Blk360Import();
    Blk360Import(const Blk360Import&) = delete;
    Blk360Import& operator=(const Blk360Import&) = delete;

    // --- connection and device (Blk360Import.cpp) ---

    // True when the library's last call failed, after writing its message to standard error.
    bool checkError();
    // Why the last failed downloadPanorama, getPointCloud or addImagesToProject failed (one line:
    // the library's message or the client's own); empty when it gave no reason.
    std::string lastError();
    // True when there is a session whose connection is up, after one reconnect if it was not.
    bool checkSession();
    // Discovers scanners and opens a session with the first one found ("No device found" when no
    // scanner answers).
    bool connect();
    bool isConnected();
    // Fills `info`; unchanged on failure.
    bool getDeviceInfo(DeviceInfo& info);
    // "x% used" of the storage, or empty when the device reports a total of 0.
    static std::string storagePercentText(uint64_t used, uint64_t total);

    // --- measurements (Blk360Measurements.cpp) ---

    bool getMeasurements(std::vector<MeasurementInfo>& measurements);
    // Empty when it cannot be read.
    std::string getMeasurementName(uint64_t scanId);
    static void printMeasurement(const MeasurementInfo& m);
    // The rotation by the tilt about y times the rotation about x; the identity when false.
    bool getTilt(uint64_t scanId, Eigen::Matrix4d& tilt);
    // The rotation getTilt returns for the inertial angles (radians).
    static Eigen::Matrix4d tiltMatrix(float angleAboutY, float angleAboutX);

    // --- point clouds (Blk360PointCloud.cpp) ---

    // Downloads the measurement's point cloud into `scan` (replaced from the start) with the grid
    // layout in its header; coloured from `images` when they are given and not empty.
    bool getPointCloud(const MeasurementInfo& m, RangeData& scan, const PanoramaImages* images = nullptr);

    // --- panoramas and images (Blk360Panorama.cpp, Blk360Images.cpp) ---

    // Empties `images`, then fills it with the measurement's processed panorama images in order.
    bool downloadPanorama(const MeasurementInfo& m, PanoramaImages& images);
    // Adds every image of the list to scan position `scanpos` of `record`: a camera (shared with
    // an equal one), an image record "BLKImage<i>" (kept when the position has one of that name)
    // and, with `writeFiles`, the image file. The record is left as it was when an image cannot be
    // read or has no pixels. The files written and the folders made for them are noted in
    // `written` when it is given.
    bool addImagesToProject(int scanpos, const PanoramaImages& images, ScanProjectData& record,
                            bool writeFiles, WrittenFiles* written = nullptr);

private:
    bool checkSessionLocked();
    // Starts an operation whose failure lastError() explains.
    void beginOperation();
    // Keeps `why` as the running operation's reason (a later one replaces it: the failure that
    // ends an operation is noted last); returns false.
    bool noteFailure(const std::string& why);
    // The same after writing `why` to standard error, or logging it at ERROR.
    bool fail(const std::string& why);
    bool failLogged(const std::string& why);
    bool receivePanorama(const MeasurementInfo& m, PanoramaImages& images);
    // The measurement of `scanId` in the data-manipulation workflow `workflow`; empty after a
    // library error or, with `missing` on standard error, when the device has none.
    Blk360::Blk360_Handle findMeasurement(Blk360::Blk360_Handle workflow, uint64_t scanId,
                                          const std::string& missing);

    std::recursive_mutex m_mutex;
    Blk360::Blk360_Handle m_session = 0;
    bool m_api = false;
    std::string m_error; // why the running or last operation failed
};

using Blk360ImportPtr = std::shared_ptr<Blk360Import>;

// The image count and the raw images per image of a measurement's panorama: 1 per image for LDR,
// the HDR divisor otherwise. False (with nothing set) for an HDR panorama whose divisor is 0.
bool blk360_panorama_layout(const Blk360Import::MeasurementInfo& m, uint32_t& count, uint32_t& divisor);

} // namespace Noxa
