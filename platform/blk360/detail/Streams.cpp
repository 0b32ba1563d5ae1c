/*
 * Writes out the full event sequence of an activity in advance, as a Stream for the producer
 * thread to deliver in order. The builders first lay down the undisturbed sequence of typed
 * records packed into generic steps, then apply_faults shortens it or ends it with an error
 * according to the measurement's configuration. Discovery has no measurement and skips that stage.
 * Nothing is started or delivered here, and chunk steps carry only a point range, not the points.
 */
#include "platform/blk360/detail/Streams.h"

#include "platform/blk360/detail/Call.h"

#include <cstring>

namespace Noxa {
namespace Blk360 {
namespace detail {

namespace {

// Packs a typed event into the generic record by copying its bytes, which relies on the equal
// sizes asserted below. Callers zero-initialise their records so that unset fields go out as zero.
template <class Record> Step step_of(EventKind kind, const Record& record)
{
    static_assert(sizeof(Record) == sizeof(Blk360_Event), "event records are 256 bytes");
    Step s;
    s.kind = kind;
    std::memcpy(&s.record, &record, sizeof(record));
    return s;
}

Step progress_step(EventKind kind, uint64_t scan_id, uint32_t current, uint32_t total)
{
    Blk360_ProgressEvent e{};
    e.scanId = scan_id;
    e.current = current;
    e.total = total;
    return step_of(kind, e);
}

Step processing_progress_step(uint64_t scan_id, int32_t percent)
{
    Blk360_ProcessingProgressEvent e{};
    e.scanId = scan_id;
    e.percent = percent;
    return step_of(EventKind::ProcessProgress, e);
}

Step chunk_step(uint64_t scan_id, uint32_t number, uint32_t count, uint64_t first, uint32_t points,
                bool foreign)
{
    Blk360_ChunkAvailableEvent e{};
    e.scanId = scan_id;
    e.chunkNumber = number;
    e.chunkCount = count;
    Step s = step_of(EventKind::ChunkAvailable, e);
    s.chunk = true;
    s.foreign = foreign;
    s.first_point = first;
    s.point_count = points;
    return s;
}

// The index just after the n-th step that `counts`; the end when there are fewer.
template <class Counts> size_t after_counted(const std::vector<Step>& steps, int64_t n, Counts counts)
{
    // Stops directly behind the counted step. For chunk, progress, chunk, progress and n = 1
    // counting chunks, the result is 1, so the first chunk's progress falls after the cut. n = 0
    // gives 0.
    size_t i = 0;
    for (int64_t seen = 0; i < steps.size() && seen < n; ++i)
        if (counts(steps[i]))
            ++seen;
    return i;
}

// Applies the measurement's silence and error-event faults of one activity.
template <class Counts>
void apply_faults(std::vector<Step>& steps, const MeasurementFaults& f, const char* activity,
                  int64_t silence_after, EventKind error_kind, Counts counts)
{
    // The error replaces everything after the counted steps and becomes the last event. With
    // `after` 0 it is the only one; with `after` beyond the end it follows the complete sequence.
    if (f.errorEvent && f.errorEvent->during == activity) {
        const size_t at = after_counted(steps, f.errorEvent->after, counts);
        steps.resize(at);
        Blk360_WorkflowErrorEvent e{};
        e.code = f.errorEvent->code;
        copy_text(e.message, sizeof(e.message), f.errorEvent->message);
        steps.push_back(step_of(error_kind, e));
    }
    // Runs after the error was appended and can therefore cut it off again: if both faults count 2
    // of four steps, the stream goes silent without the error. A negative value means no silence.
    if (silence_after >= 0)
        steps.resize(std::min(steps.size(), after_counted(steps, silence_after, counts)));
}

std::shared_ptr<Stream> stream_for(const std::shared_ptr<MeasurementState>& m, Blk360_Handle source)
{
    auto s = std::make_shared<Stream>();
    s->source = source;
    s->measurement = m;
    return s;
}

} // namespace

// Reads the library's configuration and device list, so the caller must hold Library::mutex. The
// queue itself serves as the source, because discovery belongs to no workflow.
std::shared_ptr<Stream> discovery_stream(const Library& lib, Blk360_Handle queue)
{
    auto s = stream_for(nullptr, queue);
    for (const std::string& message : lib.config.discoveryErrors) {
        Blk360_DiscoveryErrorEvent e{};
        copy_text(e.message, sizeof(e.message), message);
        s->steps.push_back(step_of(EventKind::DiscoveryError, e));
    }
    for (const auto& device : lib.devices) {
        const DeviceConfig& d = device->config;
        Blk360_DeviceFoundEvent e{};
        copy_text(e.name, sizeof(e.name), d.name);
        copy_text(e.serial, sizeof(e.serial), d.serial);
        copy_text(e.ipv4, sizeof(e.ipv4), d.ipv4);
        copy_text(e.ipv6, sizeof(e.ipv6), d.ipv6);
        e.port = d.port;
        s->steps.push_back(step_of(EventKind::DeviceFound, e));
    }
    return s;
}

std::shared_ptr<Stream> panorama_stream(const std::shared_ptr<MeasurementState>& m, Blk360_Handle workflow)
{
    auto s = stream_for(m, workflow);
    const uint32_t total = m->config.panorama ? m->config.panorama->rawImages : 0;
    MeasurementState* state = m.get();
    for (uint32_t c = 1; c <= total; ++c) {
        Step step = progress_step(EventKind::PanoramaProgress, m->config.scanId, c, total);
        // The count moves with delivery, not when the stream is built, so images cut off by a
        // fault are not counted: silence after 2 of 6 leaves it at 2. The raw pointer stays valid
        // because the stream holds a shared pointer to the measurement.
        step.on_deliver = [state, c] { state->downloaded_raw = c; };
        s->steps.push_back(step);
    }
    const auto counts = [](const Step& st) { return st.kind == EventKind::PanoramaProgress; };
    apply_faults(s->steps, m->config.faults, "panorama", m->config.faults.silenceAfterImages,
                 EventKind::DataError, counts);
    return s;
}

std::shared_ptr<Stream> download_stream(const std::shared_ptr<MeasurementState>& m, Blk360_Handle workflow)
{
    auto s = stream_for(m, workflow);
    // Four events, at 25, 50, 75 and 100 percent, so a download error configured after 2 follows
    // the 50 percent event.
    for (uint32_t percent = 25; percent <= 100; percent += 25)
        s->steps.push_back(progress_step(EventKind::DownloadProgress, m->config.scanId, percent, 100));
    const auto counts = [](const Step& st) { return st.kind == EventKind::DownloadProgress; };
    apply_faults(s->steps, m->config.faults, "download", -1, EventKind::DataError, counts);
    return s;
}

// Needs a measurement with a point cloud and a non-zero number of scanlines per chunk. A
// foreign_every of 0 turns foreign chunks off.
std::shared_ptr<Stream> processing_stream(const std::shared_ptr<MeasurementState>& m, Blk360_Handle workflow,
                                          uint32_t foreign_every)
{
    auto s = stream_for(m, workflow);
    const PointCloudConfig& p = *m->config.pointCloud;
    const uint64_t scan_id = m->config.scanId;
    // Rounds up so a partial chunk counts: 10 scanlines at 4 per chunk make 3 chunks of 4, 4 and 2
    // lines.
    const uint32_t n = (p.scanlineCount + p.scanlinesPerChunk - 1) / p.scanlinesPerChunk;
    // Uses n - 1 because no foreign chunk follows the last own one. With 6 chunks and
    // foreign_every 2 there are two, after chunks 2 and 4, matching the condition in the loop.
    const uint32_t foreign_count = foreign_every ? (n - 1) / foreign_every : 0;
    const uint32_t chunk_points = p.scanlinesPerChunk * p.scanlineSize;
    uint32_t foreign = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t first_line = k * p.scanlinesPerChunk;
        const uint32_t lines = std::min(p.scanlinesPerChunk, p.scanlineCount - first_line);
        // Points beyond the declared grid arrive with the last chunk.
        const uint32_t points = lines * p.scanlineSize + (k + 1 == n ? m->config.faults.extraPoints : 0);
        // Chunk numbers start at 1. The first point is widened to 64 bits before multiplying, so
        // large grids do not overflow.
        s->steps.push_back(
            chunk_step(scan_id, k + 1, n, uint64_t(first_line) * p.scanlineSize, points, false));
        // Integer division rounds down, so three chunks report 33, 66 and 100 percent.
        s->steps.push_back(processing_progress_step(scan_id, int32_t(uint64_t(k + 1) * 100 / n)));
        if (foreign_every && (k + 1) % foreign_every == 0 && k + 1 < n) {
            ++foreign;
            s->steps.push_back(chunk_step(m->foreign_scan_id, foreign, foreign_count, 0, chunk_points, true));
            // Foreign progress runs on its own count under the foreign scan id. The divisor is at
            // least 1 whenever this branch is reached.
            s->steps.push_back(processing_progress_step(m->foreign_scan_id,
                                                        int32_t(uint64_t(foreign) * 100 / foreign_count)));
        }
    }
    // Foreign chunks are left out, so the fault settings count this scan's own chunks only.
    const auto counts = [](const Step& st) { return st.chunk && !st.foreign; };
    apply_faults(s->steps, m->config.faults, "processing", m->config.faults.silenceAfterChunks,
                 EventKind::ProcessError, counts);
    // A download that fails leaves nothing to process.
    if (m->config.faults.errorEvent && m->config.faults.errorEvent->during == "download")
        s->steps.clear();
    return s;
}

} // namespace detail
} // namespace Blk360
} // namespace Noxa
