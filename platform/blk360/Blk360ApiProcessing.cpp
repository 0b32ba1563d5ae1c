// The processing workflow, the colouriser, images and point-cloud chunks.

#include "platform/blk360/Blk360Api.h"

#include "platform/blk360/detail/Call.h"
#include "platform/blk360/detail/Streams.h"

namespace Noxa {
namespace Blk360 {

using namespace detail;

namespace {

// Turns downloaded data into pixels, point chunks and point colours. Raw LDR images are rendered
// in place, HDR images become new image objects, and point clouds are handled by a stream that can
// follow a running download. A colorizer must be given a measurement and then processed images
// before Colorize accepts a chunk. Rendering and colouring run with the library's lock released,
// so handles may vanish meanwhile and are looked up again where the result needs them. The GetData
// functions return addresses inside the objects' own buffers, not copies.
constexpr uint32_t kMaxColorizerResolution = 1u << 16;

// Looked up first in each workflow function below, so a bad workflow handle ends the call before
// the other handles are examined.
std::shared_ptr<WorkflowObject> processing_workflow(Call& c, Blk360_Handle workflow)
{
    return c.failed() ? nullptr : c.workflow(workflow, Kind::ProcessingWorkflow);
}

// Renders an image's pixels outside the library's lock.
std::shared_ptr<const ImageData> render_unlocked(Call& c, const std::shared_ptr<MeasurementState>& m,
                                                 const ImageGeometry& g, bool hdr)
{
    // The lock must be held on entry and is held again on return. In between, other calls can
    // release handles or change objects, so callers keep what they need in shared pointers and
    // must not rely on earlier handle lookups afterwards.
    c.lock.unlock();
    std::shared_ptr<const ImageData> pixels = render_image(*m, g, hdr);
    c.lock.lock();
    return pixels;
}

// The values of a chunk or colour chunk: their address (null when there are none) and byte size.
template <class Object, class Value>
const void* chunk_data(const char* name, Blk360_Handle h, Kind kind, std::vector<Value> Object::*values)
{
    Call c(name);
    const auto k = c.failed() ? nullptr : c.get<Object>(h, kind);
    // Points into the object's own vector, so the client must keep the chunk unreleased while it
    // reads. Emptiness is tested separately because data() of an empty vector need not be null.
    return k && !((*k).*values).empty() ? ((*k).*values).data() : nullptr;
}

// The size in bytes, not in values: 3 values of 16 bytes give 48. An empty chunk and a failed
// lookup both give 0.
template <class Object, class Value>
uint64_t chunk_bytes(const char* name, Blk360_Handle h, Kind kind, std::vector<Value> Object::*values)
{
    Call c(name);
    const auto k = c.failed() ? nullptr : c.get<Object>(h, kind);
    return k ? ((*k).*values).size() * sizeof(Value) : 0;
}

// Needs a measurement, at least one image and a configuration without the colorizerNeverReady
// fault. Initialize clears the images, so a ready colorizer is not ready again until another
// AddImage.
bool colorizer_ready(const ColorizerObject& z)
{
    return z.measurement && !z.images.empty() && !z.measurement->config.faults.colorizerNeverReady;
}

} // namespace

Blk360_Handle Blk360_ProcessingWorkflow_Create(Blk360_Handle session)
{
    return create_workflow("Blk360_ProcessingWorkflow_Create", session, Kind::ProcessingWorkflow);
}

void Blk360_ProcessingWorkflow_ProcessImage(Blk360_Handle workflow, Blk360_Handle image)
{
    Call c("Blk360_ProcessingWorkflow_ProcessImage");
    if (!processing_workflow(c, workflow))
        return;
    const auto i = c.get<ImageObject>(image, Kind::Image);
    // An image that has its pixels is left alone, so a second call does nothing and raises no
    // error. Images from ProcessHDRImage also end here.
    if (!i || i->pixels)
        return;
    // raw is tested first: GetImageAtIndex sets it only on measurements with a panorama, which
    // makes the dereference after it valid.
    if (!i->raw || i->measurement->config.panorama->hdr)
        return c.fail(Blk360_Error_InvalidArgument,
                      "only raw images of LDR panoramas are processed in place");
    const auto pixels = render_unlocked(c, i->measurement, i->geometry, false);
    // i keeps the object alive during rendering, but its handle may have been released; then the
    // result is dropped and the call fails.
    if (!c.lib.find<ImageObject>(image, Kind::Image))
        return c.fail(Blk360_Error_InvalidHandle, "the image was released while it was processed");
    i->pixels = pixels;
}

// Makes a new image from a group of raw images and leaves the raw image handles untouched.
Blk360_Handle Blk360_ProcessingWorkflow_ProcessHDRImage(Blk360_Handle workflow, Blk360_Handle measurement,
                                                        uint32_t index)
{
    Call c("Blk360_ProcessingWorkflow_ProcessHDRImage");
    if (!processing_workflow(c, workflow))
        return 0;
    const auto mo = c.measurement(measurement, Kind::Measurement);
    if (!mo)
        return 0;
    const std::shared_ptr<MeasurementState> m = mo->measurement;
    if (!m->config.panorama || !m->config.panorama->hdr)
        return c.fail(Blk360_Error_InvalidArgument, "the measurement has no HDR panorama", 0);
    const uint32_t divisor = m->config.panorama->rawPerHdr;
    // Checked before the index is used, since a divisor of 0 would make the download test below
    // pass with nothing downloaded.
    if (divisor == 0)
        return c.fail(Blk360_Error_InvalidArgument, "the panorama has 0 raw images per HDR image", 0);
    if (index >= m->config.image_count())
        return c.fail(Blk360_Error_InvalidArgument,
                      "HDR image index " + std::to_string(index) + " out of range", 0);
    // The whole group must have arrived: with 5 raw images per HDR image, index 1 needs (1 + 1) *
    // 5 = 10. The product is formed in 64 bits so that it cannot wrap.
    if (uint64_t(index + 1) * divisor > m->downloaded_raw)
        return c.fail(Blk360_Error_NotAvailable,
                      "the raw images of HDR image " + std::to_string(index) + " are not downloaded", 0);
    auto image = std::make_shared<ImageObject>();
    image->measurement = m;
    image->geometry = image_geometry(m->config, index);
    // Needs no second lookup after rendering: the image has no handle yet, so no other call can
    // release it, and m is held here.
    image->pixels = render_unlocked(c, m, image->geometry, true);
    return c.lib.add(Kind::Image, image);
}

void Blk360_ProcessingWorkflow_ProcessPointCloud(Blk360_Handle workflow, Blk360_Handle pointCloud)
{
    Call c("Blk360_ProcessingWorkflow_ProcessPointCloud");
    if (!processing_workflow(c, workflow))
        return;
    const auto pc = c.measurement(pointCloud, Kind::PointCloud);
    if (!pc)
        return;
    const std::shared_ptr<MeasurementState> m = pc->measurement;
    if (m->info.pointCloudState > 1)
        return c.fail(Blk360_Error_NotAvailable, "the point cloud is not usable");
    // Processing may be asked for while the download is still running, but not before
    // DownloadPointCloud has been called.
    if (!m->download_started)
        return c.fail(Blk360_Error_NotAvailable, "the point cloud's download was not started");
    std::shared_ptr<Stream> s = processing_stream(m, workflow, c.lib.config.foreignChunkEvery);
    // Places processing behind a download that is still running on this measurement. The search
    // goes by the shared state's address, so it does not matter which handle started the download.
    // It is set before start() so that the stream does not begin without it.
    s->after = c.lib.running_stream(m.get(), EventKind::DownloadProgress);
    c.lib.start(s);
}

// Chunks, progress and errors are registered separately, so a client may send them to different
// queues.
Blk360_EventId Blk360_ProcessingWorkflow_OnPointCloudChunkAvailable(Blk360_Handle workflow,
                                                                    Blk360_Handle queue)
{
    return register_events("Blk360_ProcessingWorkflow_OnPointCloudChunkAvailable", workflow,
                           Kind::ProcessingWorkflow, queue, EventKind::ChunkAvailable);
}

Blk360_EventId Blk360_ProcessingWorkflow_OnPointCloudProcessProgress(Blk360_Handle workflow,
                                                                     Blk360_Handle queue)
{
    return register_events("Blk360_ProcessingWorkflow_OnPointCloudProcessProgress", workflow,
                           Kind::ProcessingWorkflow, queue, EventKind::ProcessProgress);
}

Blk360_EventId Blk360_ProcessingWorkflow_OnPointCloudProcessError(Blk360_Handle workflow, Blk360_Handle queue)
{
    return register_events("Blk360_ProcessingWorkflow_OnPointCloudProcessError", workflow,
                           Kind::ProcessingWorkflow, queue, EventKind::ProcessError);
}

// Ties the colorizer to a measurement; calling it again starts over with a new one.
void Blk360_ProcessingWorkflow_PointCloudColorizer_Initialize(Blk360_Handle workflow, Blk360_Handle colorizer,
                                                              Blk360_Handle measurement)
{
    Call c("Blk360_ProcessingWorkflow_PointCloudColorizer_Initialize");
    if (!processing_workflow(c, workflow))
        return;
    const auto z = c.get<ColorizerObject>(colorizer, Kind::Colorizer);
    // The measurement is looked up only once the colorizer is found, so a single null test covers
    // both.
    const auto m = z ? c.measurement(measurement, Kind::Measurement) : nullptr;
    if (!m)
        return;
    z->measurement = m->measurement;
    // Images of the earlier measurement must go, or Colorize would mix them with the new one's.
    z->images.clear();
}

void Blk360_ProcessingWorkflow_PointCloudColorizer_AddImage(Blk360_Handle workflow, Blk360_Handle colorizer,
                                                            Blk360_Handle image)
{
    Call c("Blk360_ProcessingWorkflow_PointCloudColorizer_AddImage");
    if (!processing_workflow(c, workflow))
        return;
    const auto z = c.get<ColorizerObject>(colorizer, Kind::Colorizer);
    const auto i = z ? c.get<ImageObject>(image, Kind::Image) : nullptr;
    if (!i)
        return;
    if (!z->measurement)
        return c.fail(Blk360_Error_NotReady, "the colorizer is not initialised");
    // A raw image has to go through ProcessImage first; HDR images already carry their pixels.
    if (!i->pixels)
        return c.fail(Blk360_Error_NotReady, "the image is not processed");
    // Compares the shared states, so images fetched through different handles of one measurement
    // are accepted together.
    if (i->measurement != z->measurement)
        return c.fail(Blk360_Error_InvalidArgument, "the image belongs to another measurement");
    // Shares the pixels and not the image object, so the image handle can be released after this.
    // Adding an image twice stores it twice.
    z->images.push_back(i->pixels);
}

// Returns a new colour chunk owned by the workflow; the point chunk is not changed.
Blk360_Handle Blk360_ProcessingWorkflow_PointCloudColorizer_Colorize(Blk360_Handle workflow,
                                                                     Blk360_Handle colorizer,
                                                                     Blk360_Handle chunk)
{
    Call c("Blk360_ProcessingWorkflow_PointCloudColorizer_Colorize");
    if (!processing_workflow(c, workflow))
        return 0;
    const auto z = c.get<ColorizerObject>(colorizer, Kind::Colorizer);
    const auto k = z ? c.get<ChunkObject>(chunk, Kind::Chunk) : nullptr;
    if (!k)
        return 0;
    if (!colorizer_ready(*z))
        return c.fail(Blk360_Error_NotReady, "the colorizer is not ready", 0);
    // The list and the fault setting are read while the lock is held, because Initialize or
    // AddImage may change the colorizer once it is released. k keeps the points alive in the same
    // way.
    const auto images = z->images;
    const auto short_by = z->measurement->config.faults.colorChunkShortBy;
    auto colors = std::make_shared<ColorChunkObject>();
    c.lock.unlock();
    colors->colors = colorize_points(k->points, images);
    // Simulates a colour chunk with too few entries: 100 colours short by 3 leave 97. The min()
    // stops at 0 when the shortfall is larger than the chunk, where a plain unsigned subtraction
    // would wrap to a huge size.
    colors->colors.resize(colors->colors.size() - std::min<size_t>(short_by, colors->colors.size()));
    c.lock.lock();
    // The result is to be owned by the workflow, which may have been released while the lock was
    // down.
    if (!c.lib.find<WorkflowObject>(workflow, Kind::ProcessingWorkflow))
        return c.fail(Blk360_Error_InvalidHandle, "the workflow was released while colouring", 0);
    return c.lib.add(Kind::ColorChunk, colors, workflow);
}

void Blk360_ProcessingWorkflow_Release(Blk360_Handle workflow)
{
    release_handle("Blk360_ProcessingWorkflow_Release", workflow, Kind::ProcessingWorkflow);
}

Blk360_Handle Blk360_PointCloudColorizer_New(uint32_t resolution)
{
    Call c("Blk360_PointCloudColorizer_New");
    if (c.failed())
        return 0;
    // Accepts 1 to 65536. The new colorizer has no measurement or images, so it is not ready yet.
    if (resolution == 0 || resolution > kMaxColorizerResolution)
        return c.fail(Blk360_Error_InvalidArgument,
                      "resolution " + std::to_string(resolution) + " out of range", 0);
    return c.lib.add(Kind::Colorizer, std::make_shared<ColorizerObject>());
}

// Makes the same test as Colorize. A failed lookup also gives false.
bool Blk360_PointCloudColorizer_IsReady(Blk360_Handle colorizer)
{
    Call c("Blk360_PointCloudColorizer_IsReady");
    const auto z = c.failed() ? nullptr : c.get<ColorizerObject>(colorizer, Kind::Colorizer);
    return z && colorizer_ready(*z);
}

void Blk360_PointCloudColorizer_Release(Blk360_Handle colorizer)
{
    release_handle("Blk360_PointCloudColorizer_Release", colorizer, Kind::Colorizer);
}

const void* Blk360_Image_GetData(Blk360_Handle image)
{
    Call c("Blk360_Image_GetData");
    const auto i = c.failed() ? nullptr : c.get<ImageObject>(image, Kind::Image);
    if (!i)
        return nullptr;
    // Pixels not yet rendered are an error, while rendered but empty pixels give null without one.
    // The address stays valid only while something still holds the pixels, so the image should be
    // released after reading.
    if (!i->pixels)
        return c.fail(Blk360_Error_NotReady, "the image is not processed", nullptr);
    return i->pixels->bytes.empty() ? nullptr : i->pixels->bytes.data();
}

uint64_t Blk360_Image_GetDataSizeInBytes(Blk360_Handle image)
{
    Call c("Blk360_Image_GetDataSizeInBytes");
    const auto i = c.failed() ? nullptr : c.get<ImageObject>(image, Kind::Image);
    if (!i)
        return 0;
    // Fails in the same case as GetData, so a 0 from here can be an error or an empty image.
    if (!i->pixels)
        return c.fail(Blk360_Error_NotReady, "the image is not processed", 0);
    return i->pixels->bytes.size();
}

Blk360_ImageProperties Blk360_Image_GetProperties(Blk360_Handle image)
{
    Call c("Blk360_Image_GetProperties");
    const auto i = c.failed() ? nullptr : c.get<ImageObject>(image, Kind::Image);
    // Derived from the geometry alone, so it works before the image is processed.
    return i ? image_properties(i->geometry) : Blk360_ImageProperties{};
}

void Blk360_Image_Release(Blk360_Handle image)
{
    release_handle("Blk360_Image_Release", image, Kind::Image);
}

const void* Blk360_PointCloudChunk_GetData(Blk360_Handle chunk)
{
    // The member pointer selects the vector, which lets points and colours share one template.
    return chunk_data("Blk360_PointCloudChunk_GetData", chunk, Kind::Chunk, &ChunkObject::points);
}

uint64_t Blk360_PointCloudChunk_GetDataSizeInBytes(Blk360_Handle chunk)
{
    return chunk_bytes("Blk360_PointCloudChunk_GetDataSizeInBytes", chunk, Kind::Chunk, &ChunkObject::points);
}

void Blk360_PointCloudChunk_Release(Blk360_Handle chunk)
{
    release_handle("Blk360_PointCloudChunk_Release", chunk, Kind::Chunk);
}

const void* Blk360_PointCloudColorChunk_GetData(Blk360_Handle colorChunk)
{
    return chunk_data("Blk360_PointCloudColorChunk_GetData", colorChunk, Kind::ColorChunk,
                      &ColorChunkObject::colors);
}

uint64_t Blk360_PointCloudColorChunk_GetDataSizeInBytes(Blk360_Handle colorChunk)
{
    return chunk_bytes("Blk360_PointCloudColorChunk_GetDataSizeInBytes", colorChunk, Kind::ColorChunk,
                       &ColorChunkObject::colors);
}

void Blk360_PointCloudColorChunk_Release(Blk360_Handle colorChunk)
{
    release_handle("Blk360_PointCloudColorChunk_Release", colorChunk, Kind::ColorChunk);
}

} // namespace Blk360
} // namespace Noxa
