// Saving a ColorImage through Qt's image writers; the "y16uv8" format is in ColorImageY16uv8.cpp.
#include "base/Image/ColorImage.h"

#include "base/File/FileReplace.h"
#include "platform/log/Log.h"
#include "platform/system/ReplacingFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <iostream>

namespace Noxa {

namespace {

// The list comes from Qt at run time and so depends on the image plugins installed.
void print_supported_formats()
{
    std::cout << "Supported formates of QImage: ";
    for (const QByteArray& f : QImageWriter::supportedImageFormats())
        std::cout << f.toStdString() << " ";
    std::cout << std::endl;
}

} // namespace

// Chooses the writer by suffix and gathers the reason of a failure in one place. The comparison is
// case-sensitive: "jpg" is written at quality 90, whereas "JPG" falls through to the last branch
// and gets Qt's default quality.
bool ColorImage::save(const QString& path, bool verbose, int variant, const QString& folder,
                      std::string* why) const
{
    std::string reason;
    const QString suffix = QFileInfo(path).suffix();
    bool ok = false;
    if (suffix == "tif" || suffix == "tiff") {
        std::cerr << "libtiff not supported" << std::endl;
        reason = "the image format \"" + suffix.toStdString() + "\" is not supported";
    } else if (suffix == "exr") {
        std::cerr << "OpenEXR not supported" << std::endl;
        reason = "the image format \"exr\" is not supported";
    } else if (suffix == "y16uv8") {
        ok = save_y16uv8(path, verbose, variant, folder, reason);
    } else if (suffix == "jpg") {
        ok = save_qt(path, "JPG", 90, folder, reason);
    } else {
        ok = save_qt(path, nullptr, -1, folder, reason);
    }
    // `why` is touched only on failure, so a caller's string keeps its old content after a
    // success. The fallback text covers a writer that failed without giving a reason.
    if (!ok && why)
        *why = reason.empty() ? std::string("see the log") : reason;
    return ok;
}

// Encodes in memory, then writes through a temporary file that replaces the target only when the
// image was written whole (the file's own writes keep the system's reason of a failure).
bool ColorImage::save_qt(const QString& path, const char* format, int quality, const QString& folder,
                         std::string& why) const
{
    // Without a given format the suffix decides, lowercased because Qt lists its format names in
    // lower case.
    const QByteArray fmt = format ? QByteArray(format) : QFileInfo(path).suffix().toLower().toLatin1();
    if (fmt.isEmpty() || !QImageWriter::supportedImageFormats().contains(fmt.toLower())) {
        print_supported_formats();
        why = "the image format \"" + fmt.toStdString() + "\" is not supported";
        return false;
    }
    const std::string target = path.toStdString();
    // Asked before encoding, so a refused target costs no conversion and no file is opened.
    if (!file_may_be_replaced(target, folder.toStdString())) {
        why = "it may not be written there (a link, or outside its folder)";
        return false;
    }
    QImage image;
    to_qimage(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, fmt);
    // A quality of -1 leaves the choice to Qt's format handler.
    writer.setQuality(quality);
    // An encoder failure ends here, before the temporary file exists, so the target keeps its old
    // content.
    if (!writer.write(image)) {
        why = writer.errorString().toStdString();
        NOXA_LOG_S(ERROR) << "Could not write " << target << ": " << why;
        return false;
    }
    Platform::ReplacingFile file(target);
    // The chain stops at the first failure, so commit is reached only after the whole buffer was
    // written.
    if (file.open() && file.write(bytes.constData(), size_t(bytes.size())) && file.commit())
        return true;
    why = file.cause().empty() ? file.error() : file.cause();
    NOXA_LOG_S(ERROR) << "Could not write " << file.error();
    return false;
}

} // namespace Noxa
