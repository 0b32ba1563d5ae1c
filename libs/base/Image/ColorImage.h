#pragma once
// An RGB image of 8, 16 or 32 (float) bits per channel, pixels stored row by row.
// Only the vector that matches `bits` holds pixels; the other two are empty.

#include "base/Image/ImageBase.h"
#include "base/Utils/VectorTypes.h"

#include <QString>

#include <string>
#include <vector>

class QImage;

namespace Noxa {

class ColorImage : public ImageBase
{
public:
    enum ColorSpace { SRGB = 0, LINEAR = 1 };

    explicit ColorImage(int bits = 8, int color_space = SRGB);
    ColorImage(const ColorImage&) = default;
    ColorImage& operator=(const ColorImage&) = default;
    ~ColorImage() override = default;

    // New pixels are zero; existing values keep their storage order. Negative sizes count as 0.
    void resize(int width, int height) override;

    // Each setter writes its own depth's vector only; a pixel outside the image (or an image of
    // another depth, whose vector is empty) is reported on standard output and left alone.
    void set_color_8(int x, int y, const Vec3uc& c);
    void set_color_16(int x, int y, const Vec3us& c);
    void set_color_32(int x, int y, const Vec3f& c);

    // Pixel in [0, 1] units (floats unchanged), coordinates clamped to the image; black for an
    // image without pixels.
    Vec3f get_color(int x, int y) const;

    // Bilinear sample; 8- and 16-bit results are truncated to the image's integer codes.
    Vec3f sample_bilinear(double x, double y) const;

    // 8-bit RGB32 copy (16/32-bit images lose precision, with a warning on standard error).
    void to_qimage(QImage& out) const;

    // Writes the image to a file whose format follows the suffix ("y16uv8", "jpg", Qt's formats),
    // through a temporary file and a rename (with a `folder`, only inside it; see FileReplace.h).
    // A failure is logged naming the file and the system's reason, which goes to `why` when given
    // (e.g. "No space left on device").
    bool save(const QString& path, bool verbose = false, int variant = 0, const QString& folder = QString(),
              std::string* why = nullptr) const;

    std::vector<Vec3f> colors_32;
    std::vector<Vec3us> colors_16;
    std::vector<Vec3uc> colors_8;
    int32_t bits = 8;
    int32_t color_space = SRGB;

private:
    int depth() const { return bits == 32 ? 32 : (bits == 16 ? 16 : 8); }
    size_t pixel_count() const;
    // Index of pixel (x, y) when it lies inside the image and in a vector of n pixels, else -1.
    long long index_of(int x, int y, size_t n) const;
    Vec3f clamped_pixel(int x, int y) const;
    bool save_y16uv8(const QString& path, bool verbose, int variant, const QString& folder,
                     std::string& why) const;
    bool save_qt(const QString& path, const char* format, int quality, const QString& folder,
                 std::string& why) const;
};

} // namespace Noxa
