// The "y16uv8" image file: linear high-dynamic-range pixels as a 16-bit logarithmic luminance plane
// and a plane of 8-bit blue and red shares, both stored as snappy-compressed byte arrays.
#include "base/Image/ColorImage.h"

#include "base/File/BinaryIO.h"
#include "base/File/ByteArray.h"
#include "base/File/FileReplace.h"
#include "base/Utils/ColorConversion.h"
#include "platform/log/Log.h"
#include "platform/system/HighResTimer.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

namespace Noxa {

namespace {

void put_i32(std::ostream& out, int32_t v)
{
    const uint32_t u = uint32_t(v);
    const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char((u >> 24) & 0xFF)};
    out.write(b, 4);
}

// Refuses what cannot be stored (with its message on standard error) before any file is touched.
bool y16uv8_storable(const ColorImage& image, int variant)
{
    if (image.bits != 32) {
        std::cerr << "Error: should be 32 bit float image" << std::endl;
        return false;
    }
    if (image.color_space != ColorImage::LINEAR)
        std::cerr << "WARNING: y16uv8 should be saved in linear color space." << std::endl;
    if (variant != 0) {
        std::cerr << (variant == 1 ? "TurboJPEG not supported." : "Unsupported filetype y16uv8") << std::endl;
        return false;
    }
    const size_t n = size_t(int64_t(image.width) * int64_t(image.height));
    if (image.colors_32.size() != n) {
        std::cerr << "Error: image holds " << image.colors_32.size() << " pixels instead of " << n
                  << std::endl;
        return false;
    }
    return true;
}

// The two planes of the file: luminance codes as little-endian 16-bit values, then (bb, rr) byte
// pairs, pixel by pixel.
void encode_y16uv8_planes(const ColorImage& image, std::vector<char>& luminance, std::vector<char>& chroma)
{
    const int w = image.width, h = image.height;
    luminance.assign(2 * size_t(w) * size_t(h), 0);
    chroma.assign(2 * size_t(w) * size_t(h), 0);
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            // The three codes of the packed word: luminance, bb, rr.
            const uint32_t word = encode_y16uv8(image.colors_32[i]);
            luminance[2 * i] = char((word >> 16) & 0xFF);
            luminance[2 * i + 1] = char((word >> 24) & 0xFF);
            chroma[2 * i] = char((word >> 8) & 0xFF);
            chroma[2 * i + 1] = char(word & 0xFF);
        }
    }
}

} // namespace

bool ColorImage::save_y16uv8(const QString& path, bool verbose, int variant, const QString& folder,
                             std::string& why) const
{
    Platform::Stopwatch timer;
    if (verbose) {
        std::cout << "y16uv8 write" << std::endl;
        std::cout << "\tfile       : " << path.toStdString() << std::endl;
    }
    if (!y16uv8_storable(*this, variant)) {
        why = "the image cannot be stored as y16uv8 (see the standard error)";
        return false;
    }
    std::vector<char> luminance, chroma;
    encode_y16uv8_planes(*this, luminance, chroma);

    const std::string target = path.toStdString();
    const bool ok = replace_file_through_stream(
        target,
        [&](std::ostream& out) {
            put_i32(out, variant);
            if (verbose)
                std::cout << "\ttype       : " << variant << std::endl;
            put_i32(out, width);
            put_i32(out, height);
            const bool written =
                bool(out) && write_byte_array(out, luminance.data(), luminance.size(), true) != 0 &&
                write_byte_array(out, chroma.data(), chroma.size(), true) != 0 && out.flush();
            if (!written) {
                why = std::strerror(errno);
                NOXA_LOG_S(ERROR) << "Could not write " << target << ": " << why;
            }
            return written;
        },
        folder.toStdString());
    if (ok && verbose)
        std::cout << "\ttime       : " << timer.elapsed_s() << "s" << std::endl;
    return ok;
}

} // namespace Noxa
