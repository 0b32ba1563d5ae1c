#pragma once
// The filters the scanner imports apply to panoramas: a median filter and a median half-size
// reduction, both in luminance/chroma (Y, bb, rr) space, each component's median taken separately.

#include "base/Image/ColorImage.h"

#include <QPixmap>
#include <QString>

#include <cstdint>

namespace Noxa {

// `iterations` passes of a kernel_size x kernel_size median; dst is a copy of src for iterations < 1.
void median_filter(const ColorImage& src, ColorImage& dst, int iterations, int kernel_size);

// dst = src at half the size (integer division); each output pixel takes the upper median of its
// 2 x 2 source block widened by `radius` on every side.
void half_size(const ColorImage& src, ColorImage& dst, int radius);

// base^exp on unsigned 32-bit values, wrapping on overflow.
uint32_t int_pow(uint32_t base, uint32_t exp);

// The image scaled to width - 2 margin_x (aspect kept) on a transparent canvas with the margins,
// colours divided by their alpha.
QPixmap padImage(const QImage& image, int margin_x, int margin_y, int width);
// padImage of the file at path; a transparent 2 margin_x x 2 margin_y pixmap when it cannot load.
QPixmap loadPaddedImage(const QString& path, int margin_x, int margin_y, int width);

} // namespace Noxa
