#pragma once
// Tools for the scans of scanner imports.

#include "base/Image/ColorImage.h"
#include "base/SplatCloud/RangeData.h"
#include "scan/Project/ScanProjectData.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Noxa {
namespace ScanDataTools {

// Colours every point of `scan` from the images of scan position `scanpos` of the record: the
// point ("CartesianCoords", scan frame) is projected into every image that faces it, sampled
// there, and the samples are blended with weights that fall to 0 within 5% of the image width of
// the border, so that seams fade. `images` holds the position's images in its image order. The
// colour property follows the largest bit depth of the images: "RGB8", "RGB16" or "RGB32" (an
// existing property of that name and type is overwritten). Points no image sees keep their colour
// and get status bit 0x8. False, with the scan unchanged, without Cartesian coordinates, with a
// list of the wrong length, without images, or for a position or image camera that is missing.
bool colorize(const ScanProjectData& record, const std::vector<std::shared_ptr<ColorImage>>& images,
              uint64_t scanpos, RangeData& scan);

} // namespace ScanDataTools
} // namespace Noxa
