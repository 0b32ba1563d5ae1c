// The "y16uv8" image file: linear high-dynamic-range pixels as a 16-bit logarithmic luminance plane
// and a plane of 8-bit blue and red shares, both stored as snappy-compressed byte arrays.
#include "base/Image/ColorImage.h"

#include "base/File/ByteArray.h"
#include "base/Utils/ColorConversion.h"
#include "platform/system/HighResTimer.h"

#include <QCoreApplication>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <vector>

namespace Noxa {

namespace {

void put_i32(std::ostream& out, int32_t v)
{
    const uint32_t u = uint32_t(v);
    const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char((u >> 24) & 0xFF)};
    out.write(b, 4);
}

} // namespace

bool ColorImage::save_y16uv8(const QString& path, bool verbose, int variant) const
{
    Platform::Stopwatch timer;
    if (verbose) {
        std::cout << "y16uv8 write" << std::endl;
        std::cout << "\tfile       : " << path.toStdString() << std::endl;
    }
    if (bits != 32) {
        std::cerr << "Error: should be 32 bit float image" << std::endl;
        return false;
    }
    if (color_space != LINEAR)
        std::cerr << "WARNING: y16uv8 should be saved in linear color space." << std::endl;
    // Refuse an unknown variant before the target is touched.
    if (variant != 0) {
        std::cerr << (variant == 1 ? "TurboJPEG not supported." : "Unsupported filetype y16uv8") << std::endl;
        return false;
    }
    const size_t n = size_t(int64_t(width) * int64_t(height));
    if (colors_32.size() != n) {
        std::cerr << "Error: image holds " << colors_32.size() << " pixels instead of " << n << std::endl;
        return false;
    }

    // Luminance codes as little-endian 16-bit values, then (bb, rr) byte pairs, pixel by pixel.
    std::vector<char> luminance(2 * n, 0);
    std::vector<char> chroma(2 * n, 0);
    const int w = width, h = height;
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            // The three codes of the packed word: luminance, bb, rr.
            const uint32_t word = encode_y16uv8(colors_32[i]);
            luminance[2 * i] = char((word >> 16) & 0xFF);
            luminance[2 * i + 1] = char((word >> 24) & 0xFF);
            chroma[2 * i] = char((word >> 8) & 0xFF);
            chroma[2 * i + 1] = char(word & 0xFF);
        }
    }

    // Written beside the target and renamed over it only when complete.
    const std::filesystem::path target = std::filesystem::u8path(path.toStdString());
    std::filesystem::path temp = target;
    temp += ".tmp" + std::to_string(QCoreApplication::applicationPid());
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        std::cerr << "Cannot open file: " << path.toStdString() << "\n";
        return false;
    }
    put_i32(out, variant);
    if (verbose)
        std::cout << "\ttype       : " << variant << std::endl;
    put_i32(out, width);
    put_i32(out, height);
    bool ok = bool(out);
    ok = ok && write_byte_array(out, luminance.data(), luminance.size(), true) != 0;
    ok = ok && write_byte_array(out, chroma.data(), chroma.size(), true) != 0;
    out.flush();
    ok = ok && bool(out);
    out.close();
    ok = ok && !out.fail();
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temp, target, ec);
        if (ec) {
            std::cerr << "Cannot write file: " << path.toStdString() << ": " << ec.message() << std::endl;
            ok = false;
        }
    } else {
        std::cerr << "Cannot write file: " << path.toStdString() << std::endl;
    }
    if (!ok) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    if (verbose)
        std::cout << "\ttime       : " << timer.elapsed_s() << "s" << std::endl;
    return true;
}

} // namespace Noxa
