// A BLK360 measurement's point cloud, downloaded and processed on the device library and received
// chunk by chunk into a structured scan, optionally coloured from the panorama images.

#include "scan/Scanner/BLK/Blk360Import.h"

#include "base/Utils/ColorConversion.h"
#include "platform/log/Log.h"
#include "scan/Scanner/BLK/Blk360Handles.h"

#include <cmath>
#include <iostream>

namespace Noxa {

using namespace Blk360;
using namespace Blk360Calls;

namespace {

// Downloads one point cloud and fills a structured scan with it, cell by cell in the order the
// points arrive. getPointCloud() sizes the scan from the measurement's grid, prepares a colorizer
// if images are given, then runs a download workflow and a processing workflow that report into
// one event queue. Events are told apart by the ids kept from subscribing; each chunk goes to the
// Receiver, whose position carries over from chunk to chunk. Only a processing progress of 100
// percent for this scan ends the loop with success.
constexpr double kPi = 3.141592653589793;
// Tolerance below which a point's value counts as zero.
constexpr float kZero = 1.1920929e-7f;

// Describes the grid in the scan's header: a scanline is a column, so its size is the number of
// rows. Angles and steps are in radians, as measured, apart from the two entries ending in Deg.
void set_grid_header(const Blk360Import::MeasurementInfo& m, RangeData& scan)
{
    const double h0 = m.hAngleBegin, h1 = m.hAngleEnd, v0 = m.vAngleBegin, v1 = m.vAngleEnd;
    VariantEntryMap& h = scan.header;
    h.setString("scanner", "BLK360");
    h.setInt("numRows", int64_t(m.scanlineSize));
    h.setInt("numColumns", int64_t(m.scanlineCount));
    // The range is divided by the number of scanlines, not by the gaps between them: 360 scanlines
    // over a full turn give a step of 1 degree, stored as about 0.01745.
    h.setDouble("dAzimuth", (h1 - h0) / double(m.scanlineCount));
    h.setDouble("dElevation", (v1 - v0) / double(m.scanlineSize));
    h.setDouble("hAngleBegin", h0);
    h.setDouble("hAngleEnd", h1);
    h.setDouble("vAngleBegin", v0);
    h.setDouble("vAngleEnd", v1);
    h.setDouble("fieldOfViewWidthDeg", (h1 - h0) * 180.0 / kPi);
    h.setDouble("fieldOfViewHeightDeg", (v1 - v0) * 180.0 / kPi);
    h.setInt("GroupedBy", 1);
}

// Where the points of a download go: the scan's grid, filled in delivery order.
struct Receiver
{
    RangeData& scan;
    bool ldr = false;
    bool colours = false;
    size_t next = 0;     // the next point's cell
    uint64_t beyond = 0; // points delivered past the grid, dropped

    // Converts and copies a chunk into the next free cells. Nothing keeps a pointer into the
    // chunk, so the caller may release it afterwards.
    void add(const Blk360_ChunkPoint* points, size_t n, const Blk360_ChunkColor* colors, size_t n_colors)
    {
        const size_t cells = size_t(scan.num_points());
        for (size_t i = 0; i < n; ++i) {
            if (next >= cells) {
                // Counts the current point and the rest of this chunk. With 10 cells, 8 of them
                // filled, and a chunk of 5, two points are stored and 3 are counted here.
                beyond += n - i;
                return;
            }
            const Blk360_ChunkPoint& p = points[i];
            // A point whose four values are all zero is marked invalid but still takes its cell;
            // skipping it would shift each later point to a wrong grid position.
            const bool zero = std::fabs(p.horizontalAngle) <= kZero && std::fabs(p.verticalAngle) <= kZero &&
                              std::fabs(p.range) <= kZero && std::fabs(p.intensity) <= kZero;
            RangeData::set_status_bit(scan.status_bits()[next], RangeData::kStatusInvalid, zero);
            // Stored as range, horizontal angle and 180 minus the vertical angle, in degrees: a
            // vertical angle of pi/4 becomes 135, and pi/2 stays 90.
            scan.spherical_coords()[next] = Vec3f(p.range, float(double(p.horizontalAngle) * 180.0 / kPi),
                                                  float(180.0 - double(p.verticalAngle) * 180.0 / kPi));
            scan.intensities()[next] = p.intensity;
            // A colour chunk may be shorter than the point chunk; points past its end keep the
            // colour value already in their cell.
            if (colours && i < n_colors) {
                const Vec3f c(colors[i].red, colors[i].green, colors[i].blue);
                // LDR colours are converted from sRGB to linear, HDR colours are stored as they
                // come, so the channel is filled the same way for both kinds.
                scan.rgb32()[next] = ldr ? srgb_to_linear(c) : c;
            }
            ++next;
        }
    }
};

// The ids returned by the subscriptions, compared with each event's id to find out what it
// reports.
struct DownloadIds
{
    Blk360_EventId download_error = 0, download_progress = 0, chunk = 0, progress = 0, process_error = 0;
};

} // namespace

bool Blk360Import::getPointCloud(const MeasurementInfo& m, RangeData& scan, const PanoramaImages* images)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    beginOperation();
    std::cout << std::endl;
    // Checked before the scan is cleared, so a refusal here leaves the caller's data alone. After
    // any later failure the scan is already replaced and may be partly filled.
    if (m.pointCloudState > 1)
        return failLogged("Point cloud data not usable. ScanId: " + std::to_string(m.scanId));
    scan.clear();
    // Each factor is widened before multiplying: 100000 scanlines of 50000 points need 5000000000
    // cells, more than 32 bits can hold.
    scan.resize(size_t(m.scanlineCount) * size_t(m.scanlineSize));
    set_grid_header(m, scan);
    if (!scan.has(RangeData::kSphericalCoords))
        scan.add_standard(RangeData::kSphericalCoords);
    if (!scan.has(RangeData::kIntensities))
        scan.add_standard(RangeData::kIntensities);
    if (!checkSessionLocked())
        return false;

    // Stays empty without images, and its handle is then the switch for all the colour steps
    // below.
    Scoped colorizer(0, Blk360_PointCloudColorizer_Release);
    if (images && !images->empty()) {
        std::cout << "Generating point cloud colorizer" << std::endl;
        colorizer.reset(Blk360_PointCloudColorizer_New(1024));
        if (checkError())
            return false;
        if (!scan.has(RangeData::kRGB32))
            scan.add_standard(RangeData::kRGB32);
    }
    Scoped processing(Blk360_ProcessingWorkflow_Create(m_session), Blk360_ProcessingWorkflow_Release);
    if (checkError())
        return false;
    Scoped data(Blk360_DataManipulationWorkflow_Create(m_session), Blk360_DataManipulationWorkflow_Release);
    if (checkError())
        return false;
    const Blk360_Handle measurement = findMeasurement(
        data.get(), m.scanId, "Could not find measurement with given id: " + std::to_string(m.scanId));
    if (!measurement)
        return false;
    // The colorizer must know the measurement and have all its images before the first chunk is
    // coloured, so this is finished before the download starts.
    if (colorizer.get()) {
        std::cout << "Initializing point cloud colorizer" << std::endl;
        Blk360_ProcessingWorkflow_PointCloudColorizer_Initialize(processing.get(), colorizer.get(),
                                                                 measurement);
        if (checkError())
            return false;
        for (size_t i = 0; i < images->size(); ++i) {
            std::cout << "Adding image to colorizer: " << i << std::endl;
            Blk360_ProcessingWorkflow_PointCloudColorizer_AddImage(processing.get(), colorizer.get(),
                                                                   (*images)[i].handle());
            if (checkError())
                return false;
        }
        const bool ready = Blk360_PointCloudColorizer_IsReady(colorizer.get());
        // This text replaces a library message that checkError() may just have noted, because the
        // last reason wins.
        if (checkError() || !ready)
            return fail("Point cloud colorizer is not ready!");
    }

    Blk360_DataManipulationWorkflow_RefreshMeasurement(data.get(), measurement);
    if (checkError())
        return false;
    Scoped queue(Blk360_EventQueue_New(100), Blk360_EventQueue_Release);
    if (checkError())
        return false;
    const Blk360_Handle cloud = Blk360_Measurement_GetPointCloud(measurement);
    if (checkError())
        return false;
    DownloadIds ids;
    // The download's events are subscribed to before it starts, and the processing's before that
    // starts, so that nothing sent at once is lost.
    ids.download_error = Blk360_DataManipulationWorkflow_OnError(data.get(), queue.get());
    if (checkError())
        return false;
    ids.download_progress =
        Blk360_DataManipulationWorkflow_OnPointCloudDownloadProgress(data.get(), queue.get());
    if (checkError())
        return false;
    Blk360_DataManipulationWorkflow_DownloadPointCloud(data.get(), cloud);
    if (checkError())
        return false;
    ids.chunk = Blk360_ProcessingWorkflow_OnPointCloudChunkAvailable(processing.get(), queue.get());
    if (checkError())
        return false;
    ids.progress = Blk360_ProcessingWorkflow_OnPointCloudProcessProgress(processing.get(), queue.get());
    if (checkError())
        return false;
    ids.process_error = Blk360_ProcessingWorkflow_OnPointCloudProcessError(processing.get(), queue.get());
    if (checkError())
        return false;
    // Requested right after the download, without waiting for it to end; events of both then
    // arrive mixed in the one queue.
    Blk360_ProcessingWorkflow_ProcessPointCloud(processing.get(), cloud);
    if (checkError())
        return false;

    // Colours are on only with a colorizer, and the LDR flag decides how they are converted.
    Receiver receiver{scan, m.panoramaKind == Blk360_PanoramaKind_LDR, colorizer.get() != 0};
    bool complete = false;
    while (!complete) {
        // The limit restarts with each event, so it bounds the silence between events and not the
        // total time.
        if (!Blk360_EventQueue_Wait(queue.get(), kPointCloudWaitMs)) {
            if (checkError())
                return false;
            // the device stopped sending before the processing reached 100 percent: the points
            // received are not the scan
            return failLogged("Point cloud of scan id " + std::to_string(m.scanId) + " went silent after " +
                              std::to_string(receiver.next) + " of " + std::to_string(scan.num_points()) +
                              " points");
        }
        const Blk360_Event e = Blk360_EventQueue_Pop(queue.get());
        if (checkError())
            return false;
        if (e.id == ids.download_error || e.id == ids.process_error) {
            const auto w = as<Blk360_WorkflowErrorEvent>(e);
            return failLogged("Blk360 ErrorEvent: " + field_text(w.message) + " (" + std::to_string(w.code) +
                              ")");
        } else if (e.id == ids.download_progress) {
            continue;
        } else if (e.id == ids.chunk) {
            const auto c = as<Blk360_ChunkAvailableEvent>(e);
            if (c.scanId != m.scanId)
                continue; // another scan's chunk
            std::cout << "Chunk " << c.chunkNumber << " / " << c.chunkCount << std::endl;
            // Owns the chunk for this pass of the loop. The data pointer fetched next belongs to
            // it, so the points must be copied before the pass ends.
            Scoped chunk(c.chunk, Blk360_PointCloudChunk_Release);
            const auto* points =
                static_cast<const Blk360_ChunkPoint*>(Blk360_PointCloudChunk_GetData(chunk.get()));
            if (checkError())
                return false;
            const uint64_t point_bytes = Blk360_PointCloudChunk_GetDataSizeInBytes(chunk.get());
            if (checkError())
                return false;
            Scoped colours(0, Blk360_PointCloudColorChunk_Release);
            const Blk360_ChunkColor* colors = nullptr;
            uint64_t color_bytes = 0;
            if (colorizer.get()) {
                // Colours this one chunk; the result is matched to the points by index.
                colours.reset(Blk360_ProcessingWorkflow_PointCloudColorizer_Colorize(
                    processing.get(), colorizer.get(), chunk.get()));
                if (checkError())
                    return false;
                colors =
                    static_cast<const Blk360_ChunkColor*>(Blk360_PointCloudColorChunk_GetData(colours.get()));
                if (checkError())
                    return false;
                color_bytes = Blk360_PointCloudColorChunk_GetDataSizeInBytes(colours.get());
                if (checkError())
                    return false;
            }
            // 16 and 12 are the bytes of one point and one colour record, so 16000 bytes are 1000
            // points. A null data pointer counts as zero records, whatever size was reported.
            receiver.add(points, points ? size_t(point_bytes / 16) : 0, colors,
                         colors ? size_t(color_bytes / 12) : 0);
        } else if (e.id == ids.progress) {
            const auto p = as<Blk360_ProcessingProgressEvent>(e);
            // Both conditions are needed: 100 percent for another scan id, or a lower value for
            // this one, keeps the loop waiting.
            complete = p.scanId == m.scanId && p.percent == 100;
        } else {
            return failLogged("Blk360 Api: Unexpected event.");
        }
    }
    // Surplus points do not fail the download; the filled grid is kept and the loss is only
    // logged.
    if (receiver.beyond > 0)
        NOXA_LOG_F(WARNING, "Scan id %llu: %llu points beyond its %u x %u grid were dropped",
                   static_cast<unsigned long long>(m.scanId),
                   static_cast<unsigned long long>(receiver.beyond), m.scanlineCount, m.scanlineSize);
    // The colorizer is released last, after the processing workflow that used it, and the final
    // check follows all the releases.
    queue.reset();
    data.reset();
    processing.reset();
    colorizer.reset();
    return !checkError();
}

} // namespace Noxa
