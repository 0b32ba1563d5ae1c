#pragma once
// The events each activity of a device produces, in order, with the configured faults applied
// (silence, an error event, extra and foreign chunks).

#include "platform/blk360/detail/Library.h"

#include <memory>

namespace Noxa {
namespace Blk360 {
namespace detail {

// Discovery errors, then one device-found event per device. Source: the queue.
std::shared_ptr<Stream> discovery_stream(const Library& lib, Blk360_Handle queue);
// One progress event per raw image (each marks its image downloaded). Source: the workflow.
std::shared_ptr<Stream> panorama_stream(const std::shared_ptr<MeasurementState>& m, Blk360_Handle workflow);
// Point-cloud download progress in four steps. Source: the workflow.
std::shared_ptr<Stream> download_stream(const std::shared_ptr<MeasurementState>& m, Blk360_Handle workflow);
// Chunks in scanline order with the processing progress, mixed with another scan's chunks and
// progress every `foreign_every` chunks. Source: the processing workflow.
std::shared_ptr<Stream> processing_stream(const std::shared_ptr<MeasurementState>& m, Blk360_Handle workflow,
                                          uint32_t foreign_every);

} // namespace detail
} // namespace Blk360
} // namespace Noxa
