// Saving images: Qt's writers by suffix and the y16uv8 file, byte for byte.
#include "base/Image/ColorImage.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

using namespace Noxa;

namespace {

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string.
std::string read_file(const QString& p)
{
    std::ifstream in(p.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Tests by opening for reading, so an unreadable file counts as absent too.
bool exists(const QString& p)
{
    return std::ifstream(p.toStdString()).good();
}

// Counts all files that are not hidden, so that leftovers of a failed save show up under whatever
// name.
size_t file_count(const QTemporaryDir& dir)
{
    return size_t(QDir(dir.path()).entryList(QDir::Files).size());
}

ColorImage hdr_2x1()
{
    ColorImage img(32, ColorImage::LINEAR);
    img.resize(2, 1);
    img.set_color_32(0, 0, Vec3f(1, 1, 1));
    img.set_color_32(1, 0, Vec3f(0, 0, 0));
    return img;
}

// Bytes from a list of small integers.
std::string bytes(std::initializer_list<int> values)
{
    // Appending byte by byte keeps zero bytes, at which a string built from a C literal would end.
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

// GoogleTest creates a new fixture object for each test, so each gets its own empty directory,
// which is removed with the object.
class ImageSave : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(ImageSave, QtWritersBySuffix)
{
    ColorImage img(8, 0);
    img.resize(3, 2);
    // One red pixel in the far corner of an image that is not square would expose swapped axes or
    // a flipped image.
    img.set_color_8(2, 1, Vec3uc(255, 0, 0));

    ASSERT_TRUE(img.save(path("a.png")));
    QImage back(path("a.png"));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(3, 2));
    EXPECT_EQ(back.pixel(2, 1), qRgb(255, 0, 0));

    ASSERT_TRUE(img.save(path("a.jpg")));
    // JPEG is lossy, so only successful decoding is checked, not pixel values.
    EXPECT_FALSE(QImage(path("a.jpg"), "JPG").isNull());

    // Floats are clamped to 8 bits with a warning.
    ColorImage hdr(32, 1);
    hdr.resize(1, 1);
    hdr.set_color_32(0, 0, Vec3f(2.0f, 0.5f, -1.0f));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(hdr.save(path("h.png")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Loosing precision"), std::string::npos);
    // 2.0 is clamped to 255 and -1.0 to 0, while 0.5 * 255 = 127.5 must come out as 128, so the
    // conversion rounds instead of truncating.
    EXPECT_EQ(QImage(path("h.png")).pixel(0, 0), qRgb(255, 128, 0));
}

TEST_F(ImageSave, RefusedFormats)
{
    ColorImage img(8, 0);
    img.resize(2, 2);
    struct Case
    {
        const char* name;
        const char* err;
    };
    for (const Case& c : {Case{"a.tif", "libtiff not supported\n"}, Case{"a.tiff", "libtiff not supported\n"},
                          Case{"a.exr", "OpenEXR not supported\n"}}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(img.save(path(c.name)));
        // The message is compared as a whole, and a refusal must not leave an empty file behind.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_FALSE(exists(path(c.name)));
    }

    // An unknown suffix lists the writers; an upper-case TIF goes to Qt, not to the refusal.
    for (const char* name : {"a.unknownformat", "a.TIF"}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = img.save(path(name));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Whether Qt can write "a.TIF" depends on its installed plugins, so both outcomes are
        // allowed; the list of formats is expected only after a failure.
        if (!ok) {
            EXPECT_EQ(out.rfind("Supported formates of QImage: ", 0), 0u) << out;
            EXPECT_FALSE(exists(path(name)));
        }
    }
    EXPECT_FALSE(exists(path("a.unknownformat")));

    // A failed write leaves an existing file as it was.
    std::ofstream(path("keep.png").toStdString()) << "old";
    // The image is never given a size, so it has no pixels to write and the save must fail.
    ColorImage empty(8, 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(empty.save(path("keep.png")));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(path("keep.png")), "old");
    // Only keep.png may remain, so a temporary file left by the failed write would be noticed.
    EXPECT_EQ(file_count(m_dir), 1u);
}
