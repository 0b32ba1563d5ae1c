// A BLK360 measurement's panorama, downloaded and processed on the device library into image
// handles: LDR images processed in place, HDR images made from several raw exposures each.

#include "scan/Scanner/BLK/Blk360Import.h"

#include "platform/log/Log.h"
#include "scan/Scanner/BLK/Blk360Handles.h"

#include <iostream>

namespace Noxa {

using namespace Blk360;
using namespace Blk360Calls;

// Downloads a panorama and turns it into processed image handles while the transfer is still
// running. downloadPanorama() holds the lock, resets the failure reason and empties the list on
// failure; receivePanorama() does the work in between and relies on that. It subscribes to
// progress and error events, starts the download, then handles one event at a time: each progress
// count that completes an image triggers the processing of that image. The images are appended in
// the order they complete, and the loop ends when the progress count equals its total.
bool Blk360Import::downloadPanorama(const MeasurementInfo& m, PanoramaImages& images)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    beginOperation();
    std::cout << std::endl;
    printMeasurement(m);
    // Releases the images of an earlier download, even if this one then fails.
    images.clear();
    if (!m.hasPanorama)
        return noteFailure("the measurement has no panorama");
    // a failed download keeps none of its images: they would colour only a part of the scan
    if (receivePanorama(m, images))
        return true;
    images.clear();
    return false;
}

// Must be called with m_mutex held. It may return false with some images already in the list; the
// caller clears them.
bool Blk360Import::receivePanorama(const MeasurementInfo& m, PanoramaImages& images)
{
    if (!checkSessionLocked())
        return false;
    const bool ldr = m.panoramaKind == Blk360_PanoramaKind_LDR;
    uint32_t count = 0, divisor = 0;
    if (!blk360_panorama_layout(m, count, divisor))
        return failLogged("HDR panorama of scan id " + std::to_string(m.scanId) +
                          " reports 0 raw images per HDR image");

    Scoped data(Blk360_DataManipulationWorkflow_Create(m_session), Blk360_DataManipulationWorkflow_Release);
    if (checkError())
        return false;
    const Blk360_Handle measurement =
        findMeasurement(data.get(), m.scanId, "Could not find measurement with given id.");
    if (!measurement)
        return false;
    Scoped queue(Blk360_EventQueue_New(100), Blk360_EventQueue_Release);
    if (checkError())
        return false;
    // Both subscriptions come before the download starts, so that no early progress or error event
    // is missed.
    const Blk360_EventId progressId = Blk360_DataManipulationWorkflow_OnProgress(data.get(), queue.get());
    if (checkError())
        return false;
    const Blk360_EventId errorId = Blk360_DataManipulationWorkflow_OnError(data.get(), queue.get());
    if (checkError())
        return false;
    Blk360_DataManipulationWorkflow_DownloadPanorama(data.get(), measurement);
    if (checkError())
        return false;
    Scoped processing(Blk360_ProcessingWorkflow_Create(m_session), Blk360_ProcessingWorkflow_Release);
    if (checkError())
        return false;
    // Room for the expected number only; the loop ends by the progress events, not by this count.
    images.reserve(count);
    std::cout << "Reserve images: " << count << std::endl;

    for (;;) {
        // The limit is for the gap between two events, so a long download may take longer overall.
        // A false result can be a timeout or a library error, and the check below separates them.
        if (!Blk360_EventQueue_Wait(queue.get(), kPanoramaWaitMs)) {
            if (checkError())
                return false;
            // a device that falls silent before the last image is a failed download
            return failLogged("Panorama of scan id " + std::to_string(m.scanId) + " went silent after " +
                              std::to_string(images.size()) + " of " + std::to_string(count) + " images");
        }
        const Blk360_Event e = Blk360_EventQueue_Pop(queue.get());
        if (checkError())
            return false;
        if (e.id == errorId) {
            const auto w = as<Blk360_WorkflowErrorEvent>(e);
            std::cerr << "Error code: " << w.code << "\nError message: " << field_text(w.message)
                      << std::endl;
            return noteFailure("device error " + std::to_string(w.code) + ": " + field_text(w.message));
        }
        if (e.id != progressId)
            return fail("Unexpected event.");
        const auto p = as<Blk360_ProgressEvent>(e);
        // Progress counts raw images from 1, while image indexes start at 0. With a divisor of 5,
        // a count of 5 gives index 0 and 10 gives index 1, while 7 completes nothing. For LDR the
        // divisor is 1, so a count of 3 gives index 2. A count of 0 has to be excluded, since 0 %
        // divisor is 0 and the index would wrap around.
        if (p.current != 0 && p.current % divisor == 0) {
            const uint32_t index = ldr ? p.current - 1 : p.current / divisor - 1;
            std::cout << "Processing image index: " << index << std::endl;
            // The owner is put in the list first and then given the handle, so whatever the
            // library returned is released if a later step fails.
            images.emplace_back();
            if (ldr) {
                images.back().reset(Blk360_Measurement_GetImageAtIndex(measurement, index));
                if (checkError())
                    return false;
                // Processes the image behind the handle already stored, whereas the HDR call below
                // returns a new handle made from the raw exposures.
                Blk360_ProcessingWorkflow_ProcessImage(processing.get(), images.back().handle());
            } else {
                images.back().reset(
                    Blk360_ProcessingWorkflow_ProcessHDRImage(processing.get(), measurement, index));
            }
            if (checkError())
                return false;
        }
        // Tested after the image step, so the event that completes the last image is still
        // processed before the loop ends.
        if (p.current == p.total) {
            std::cout << "Downloading panorama done.\nDownload done" << std::endl;
            break;
        }
    }
    // Released before the final check instead of at the scope's end, so that the check comes after
    // the releases.
    queue.reset();
    processing.reset();
    data.reset();
    return !checkError();
}

} // namespace Noxa
