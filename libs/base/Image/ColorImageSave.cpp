// Saving a ColorImage through Qt's image writers; the "y16uv8" format is in ColorImageY16uv8.cpp.
#include "base/Image/ColorImage.h"

#include "base/File/FileReplace.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <iostream>

namespace Noxa {

namespace {

void print_supported_formats()
{
    std::cout << "Supported formates of QImage: ";
    for (const QByteArray& f : QImageWriter::supportedImageFormats())
        std::cout << f.toStdString() << " ";
    std::cout << std::endl;
}

} // namespace

bool ColorImage::save(const QString& path, bool verbose, int variant, const QString& folder) const
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == "tif" || suffix == "tiff") {
        std::cerr << "libtiff not supported" << std::endl;
        return false;
    }
    if (suffix == "exr") {
        std::cerr << "OpenEXR not supported" << std::endl;
        return false;
    }
    if (suffix == "y16uv8")
        return save_y16uv8(path, verbose, variant, folder);
    if (suffix == "jpg")
        return save_qt(path, "JPG", 90, folder);
    return save_qt(path, nullptr, -1, folder);
}

// Writes through a temporary file that replaces the target only when the image was written whole.
bool ColorImage::save_qt(const QString& path, const char* format, int quality, const QString& folder) const
{
    QImage image;
    to_qimage(image);
    const QByteArray fmt = format ? QByteArray(format) : QFileInfo(path).suffix().toLower().toLatin1();
    bool ok = false;
    if (!fmt.isEmpty() && QImageWriter::supportedImageFormats().contains(fmt.toLower())) {
        bool refused = true; // the writer never ran: the file's name or place was refused
        ok = replace_file_through_device(
            path.toStdString(),
            [&](QIODevice& file) {
                refused = false;
                QImageWriter writer(&file, fmt);
                writer.setQuality(quality);
                return writer.write(image);
            },
            folder.toStdString());
        if (refused)
            return false;
    }
    if (!ok)
        print_supported_formats();
    return ok;
}

} // namespace Noxa
