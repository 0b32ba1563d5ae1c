// The data-manipulation workflow: measurements, their records and downloads.

#include "platform/blk360/Blk360Api.h"

#include "platform/blk360/detail/Call.h"
#include "platform/blk360/detail/Streams.h"

namespace Noxa {
namespace Blk360 {

using namespace detail;

namespace {

// Lets a client list a device's measurements, read their records and start downloads of panoramas
// and point clouds. Measurement and point-cloud handles are thin wrappers around a shared
// MeasurementState, so download progress recorded through one handle shows through the others on
// the same measurement. A client gets a workflow from a session, walks an enumerator or looks up a
// scan id, then starts a download whose stream is given the workflow's handle. A raw image can be
// fetched once downloaded_raw has passed its index, and a point cloud is reached through its
// measurement's handle.
std::shared_ptr<WorkflowObject> data_workflow(Call& c, Blk360_Handle workflow)
{
    return c.failed() ? nullptr : c.workflow(workflow, Kind::DataWorkflow);
}

// Unwraps a measurement handle to the state it shares with other handles. Null means the call has
// failed or the lookup found nothing, and callers then return their empty value. Point-cloud
// handles are looked up separately, with Kind::PointCloud.
std::shared_ptr<MeasurementState> measurement_of(Call& c, Blk360_Handle measurement)
{
    const auto m = c.failed() ? nullptr : c.measurement(measurement, Kind::Measurement);
    return m ? m->measurement : nullptr;
}

// A new measurement or point-cloud handle, freed with its workflow.
Blk360_Handle add_measurement(Library& lib, Kind kind, const std::shared_ptr<MeasurementState>& m,
                              const std::shared_ptr<SessionObject>& session, Blk360_Handle workflow)
{
    // Adds a new handle on each call, even for a measurement that already has one; the state
    // behind them stays the same object.
    return lib.add(kind, std::make_shared<MeasurementObject>(MeasurementObject{m, session}), workflow);
}

} // namespace

Blk360_Handle Blk360_DataManipulationWorkflow_Create(Blk360_Handle session)
{
    return create_workflow("Blk360_DataManipulationWorkflow_Create", session, Kind::DataWorkflow);
}

Blk360_Handle Blk360_DataManipulationWorkflow_GetMeasurements(Blk360_Handle workflow)
{
    Call c("Blk360_DataManipulationWorkflow_GetMeasurements");
    const auto w = data_workflow(c, workflow);
    if (!w)
        return 0;
    auto e = std::make_shared<EnumeratorObject>();
    e->workflow = workflow;
    e->session = w->session;
    // Copies the list, so the enumerator's size and order stay fixed while the client walks it.
    // The workflow is remembered by handle and checked again in GetCurrent.
    e->measurements = w->session->device->measurements;
    return c.lib.add(Kind::Enumerator, e);
}

// Searches in device order, so the first of two measurements with the same scan id wins. An
// unknown id gives 0 without calling fail().
Blk360_Handle Blk360_DataManipulationWorkflow_GetMeasurementByScanId(Blk360_Handle workflow, uint64_t scanId)
{
    Call c("Blk360_DataManipulationWorkflow_GetMeasurementByScanId");
    const auto w = data_workflow(c, workflow);
    if (!w)
        return 0;
    for (const auto& m : w->session->device->measurements)
        if (m->config.scanId == scanId)
            return add_measurement(c.lib, Kind::Measurement, m, w->session, workflow);
    return 0;
}

void Blk360_DataManipulationWorkflow_RefreshMeasurement(Blk360_Handle workflow, Blk360_Handle measurement)
{
    Call c("Blk360_DataManipulationWorkflow_RefreshMeasurement");
    // The measurement is looked up only when the workflow was found, and the result is dropped.
    if (data_workflow(c, workflow))
        measurement_of(c, measurement); // the simulated records never change
}

Blk360_EventId Blk360_DataManipulationWorkflow_OnProgress(Blk360_Handle workflow, Blk360_Handle queue)
{
    return register_events("Blk360_DataManipulationWorkflow_OnProgress", workflow, Kind::DataWorkflow, queue,
                           EventKind::PanoramaProgress);
}

Blk360_EventId Blk360_DataManipulationWorkflow_OnError(Blk360_Handle workflow, Blk360_Handle queue)
{
    return register_events("Blk360_DataManipulationWorkflow_OnError", workflow, Kind::DataWorkflow, queue,
                           EventKind::DataError);
}

Blk360_EventId Blk360_DataManipulationWorkflow_OnPointCloudDownloadProgress(Blk360_Handle workflow,
                                                                            Blk360_Handle queue)
{
    return register_events("Blk360_DataManipulationWorkflow_OnPointCloudDownloadProgress", workflow,
                           Kind::DataWorkflow, queue, EventKind::DownloadProgress);
}

// Starts the panorama's stream and returns without waiting for it; progress arrives through queues
// registered with OnProgress.
void Blk360_DataManipulationWorkflow_DownloadPanorama(Blk360_Handle workflow, Blk360_Handle measurement)
{
    Call c("Blk360_DataManipulationWorkflow_DownloadPanorama");
    if (!data_workflow(c, workflow))
        return;
    const auto m = measurement_of(c, measurement);
    if (!m)
        return;
    if (!m->config.panorama)
        return c.fail(Blk360_Error_NotAvailable, "the measurement has no panorama");
    // Restarting hides the raw images from GetImageAtIndex and ProcessHDRImage until the count
    // rises again, for other handles on this measurement too. It must be cleared before the new
    // stream starts, or the old count would let images through.
    m->downloaded_raw = 0;
    c.lib.start(panorama_stream(m, workflow));
}

void Blk360_DataManipulationWorkflow_DownloadPointCloud(Blk360_Handle workflow, Blk360_Handle pointCloud)
{
    Call c("Blk360_DataManipulationWorkflow_DownloadPointCloud");
    if (!data_workflow(c, workflow))
        return;
    const auto pc = c.measurement(pointCloud, Kind::PointCloud);
    if (!pc)
        return;
    // States 0 and 1 can be downloaded; 2 and above are refused here, and ProcessPointCloud
    // applies the same test.
    if (pc->measurement->info.pointCloudState > 1)
        return c.fail(Blk360_Error_NotAvailable, "the point cloud is not usable (state " +
                                                     std::to_string(pc->measurement->info.pointCloudState) +
                                                     ")");
    // ProcessPointCloud refuses to run until this flag is set. It lives in the shared state, so
    // processing may use a different handle to the same point cloud.
    pc->measurement->download_started = true;
    c.lib.start(download_stream(pc->measurement, workflow));
}

void Blk360_DataManipulationWorkflow_Release(Blk360_Handle workflow)
{
    release_handle("Blk360_DataManipulationWorkflow_Release", workflow, Kind::DataWorkflow);
}

// Steps first and then reports whether a current item exists, so it must be called before the
// first GetCurrent.
bool Blk360_MeasurementEnumerator_MoveNext(Blk360_Handle enumerator)
{
    Call c("Blk360_MeasurementEnumerator_MoveNext");
    const auto e = c.failed() ? nullptr : c.get<EnumeratorObject>(enumerator, Kind::Enumerator);
    if (!e)
        return false;
    // The position stops one past the end: with 2 measurements it goes from 1 to 2, returns false,
    // and stays at 2 on further calls. The size is cast to signed because the position can be
    // negative, and an unsigned comparison would turn that into a huge number.
    if (e->position < int64_t(e->measurements.size()))
        ++e->position;
    return e->position < int64_t(e->measurements.size());
}

Blk360_Handle Blk360_MeasurementEnumerator_GetCurrent(Blk360_Handle enumerator)
{
    Call c("Blk360_MeasurementEnumerator_GetCurrent");
    const auto e = c.failed() ? nullptr : c.get<EnumeratorObject>(enumerator, Kind::Enumerator);
    if (!e)
        return 0;
    if (e->position < 0 || e->position >= int64_t(e->measurements.size()))
        return c.fail(Blk360_Error_NoCurrentItem, "no current measurement", 0);
    // The new handle is to be owned by this workflow, so the workflow must still be live even
    // though the enumerator itself has outlasted it.
    if (!c.lib.find<WorkflowObject>(e->workflow, Kind::DataWorkflow))
        return c.fail(Blk360_Error_InvalidHandle, "the enumerator's workflow was released", 0);
    return add_measurement(c.lib, Kind::Measurement, e->measurements[size_t(e->position)], e->session,
                           e->workflow);
}

void Blk360_MeasurementEnumerator_Release(Blk360_Handle enumerator)
{
    release_handle("Blk360_MeasurementEnumerator_Release", enumerator, Kind::Enumerator);
}

Blk360_MeasurementInfo Blk360_Measurement_GetInfo(Blk360_Handle measurement)
{
    Call c("Blk360_Measurement_GetInfo");
    const auto m = measurement_of(c, measurement);
    return m ? m->info : Blk360_MeasurementInfo{};
}

Blk360_MeasurementName Blk360_Measurement_GetName(Blk360_Handle measurement)
{
    Call c("Blk360_Measurement_GetName");
    Blk360_MeasurementName name{};
    // The size passed is that of the fixed text buffer, which bounds the copy. On failure the name
    // stays zeroed.
    if (const auto m = measurement_of(c, measurement))
        copy_text(name.text, sizeof(name.text), m->config.name);
    return name;
}

Blk360_InertialData Blk360_Measurement_GetInertial(Blk360_Handle measurement)
{
    Call c("Blk360_Measurement_GetInertial");
    const auto m = measurement_of(c, measurement);
    if (!m)
        return Blk360_InertialData{};
    if (!m->config.inertial)
        return c.fail(Blk360_Error_NotAvailable, "the measurement has no inertial data",
                      Blk360_InertialData{});
    // Degrees to radians: a tilt of 90 becomes about 1.5708. The product is formed in double and
    // narrowed to float last. tiltY fills the first field and tiltX the second, so the order of
    // the initialisers matters.
    const double k = M_PI / 180.0;
    return Blk360_InertialData{float(m->config.station.tiltY * k), float(m->config.station.tiltX * k)};
}

Blk360_Handle Blk360_Measurement_GetImageAtIndex(Blk360_Handle measurement, uint32_t index)
{
    Call c("Blk360_Measurement_GetImageAtIndex");
    const auto m = measurement_of(c, measurement);
    if (!m)
        return 0;
    if (!m->config.panorama)
        return c.fail(Blk360_Error_NotAvailable, "the measurement has no panorama", 0);
    const PanoramaConfig& p = *m->config.panorama;
    // An index beyond the panorama can never succeed and is an invalid argument; one that is
    // merely not downloaded yet is reported as not available, and may work later.
    if (index >= p.rawImages)
        return c.fail(Blk360_Error_InvalidArgument,
                      "raw image index " + std::to_string(index) + " out of range", 0);
    if (index >= m->downloaded_raw)
        return c.fail(Blk360_Error_NotAvailable, "raw image " + std::to_string(index) + " is not downloaded",
                      0);
    // The image starts without pixels. For an LDR panorama ProcessImage fills them in; for HDR,
    // ProcessHDRImage makes a separate image.
    auto image = std::make_shared<ImageObject>();
    image->measurement = m;
    image->raw = true;
    // Raw shots of one HDR image share its geometry: with 5 per HDR image, raw index 7 gives 7 / 5
    // = 1. A divisor of 0 falls back to geometry 0 instead of dividing by zero.
    const uint32_t divisor = p.hdr ? p.rawPerHdr : 1;
    image->geometry = image_geometry(m->config, divisor ? index / divisor : 0);
    return c.lib.add(Kind::Image, image);
}

Blk360_Handle Blk360_Measurement_GetPointCloud(Blk360_Handle measurement)
{
    Call c("Blk360_Measurement_GetPointCloud");
    const auto m = c.failed() ? nullptr : c.measurement(measurement, Kind::Measurement);
    if (!m)
        return 0;
    if (!m->measurement->config.pointCloud)
        return c.fail(Blk360_Error_NotAvailable, "the measurement has no point cloud", 0);
    // The point cloud is owned by the measurement's workflow and not by the measurement handle.
    // at() finds its entry because the lookup above succeeded under the same lock.
    const Blk360_Handle workflow = c.lib.handles.at(measurement).owner;
    return add_measurement(c.lib, Kind::PointCloud, m->measurement, m->session, workflow);
}

} // namespace Blk360
} // namespace Noxa
