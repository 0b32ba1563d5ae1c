// Saving images: Qt's writers by suffix and the y16uv8 file, byte for byte.
#include "base/Image/ColorImage.h"
#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

using namespace Noxa;

namespace {

// Turns the QString path into a std::string, which is what the shared helper takes, so tests can
// compare whole files.
std::string read_file(const QString& p)
{
    return Noxa::Test::read_file(p.toStdString());
}

bool exists(const QString& p)
{
    return std::ifstream(p.toStdString()).good();
}

size_t file_count(const QTemporaryDir& dir)
{
    // Counts plain files directly in the directory, so a temporary file left beside a target shows
    // up as an extra one.
    return size_t(QDir(dir.path()).entryList(QDir::Files).size());
}

// One white and one black linear pixel: the smallest image whose luminance and chroma bytes can
// still be written out by hand and whose pixel order shows.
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
    std::string s;
    // Casting to char keeps the bit pattern, so 0x80 stays byte 0x80 even where char is signed.
    // Appending one by one also keeps zero bytes, at which a string built from a C literal would
    // end.
    for (int v : values)
        s.push_back(char(v));
    return s;
}

// Each test gets a fixture of its own and so a fresh, empty directory. That is why the tests can
// compare file_count with fixed numbers.
class ImageSave : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ImageSave, QtWritersBySuffix)
{
    ColorImage img(8, 0);
    img.resize(3, 2);
    // The image is 3 by 2 and the marked pixel is its last one, so swapped axes or flipped rows
    // would put the red somewhere else.
    img.set_color_8(2, 1, Vec3uc(255, 0, 0));

    ASSERT_TRUE(img.save(path("a.png")));
    QImage back(path("a.png"));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(3, 2));
    EXPECT_EQ(back.pixel(2, 1), qRgb(255, 0, 0));

    // JPEG is lossy, so the test asks only that the file decodes and does not compare pixels.
    ASSERT_TRUE(img.save(path("a.jpg")));
    EXPECT_FALSE(QImage(path("a.jpg"), "JPG").isNull());

    // Floats are clamped to 8 bits with a warning.
    ColorImage hdr(32, 1);
    hdr.resize(1, 1);
    // One channel for each case: 2.0 is clamped to 255, 0.5 * 255 = 127.5 becomes 128, and -1.0 is
    // clamped to 0.
    hdr.set_color_32(0, 0, Vec3f(2.0f, 0.5f, -1.0f));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(hdr.save(path("h.png")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Loosing precision"), std::string::npos);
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
        // The whole text is compared, so an additional message would fail too. Fetching it also
        // ends the capture, which must happen before the next round starts one, since gtest allows
        // a single stderr capture at a time.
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
        // Whether Qt can write a.TIF depends on its installed image plugins, so the format list is
        // required only when the save was refused.
        if (!ok) {
            // rfind with start position 0 can match only at the beginning, so a result of 0 means
            // that the output starts with this text.
            EXPECT_EQ(out.rfind("Supported formates of QImage: ", 0), 0u) << out;
            EXPECT_FALSE(exists(path(name)));
        }
    }
    EXPECT_FALSE(exists(path("a.unknownformat")));

    // A failed write leaves an existing file as it was.
    std::ofstream(path("keep.png").toStdString()) << "old";
    // This image was not given a size, so there is nothing for the PNG writer to encode and the
    // save fails although the suffix is supported.
    ColorImage empty(8, 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(empty.save(path("keep.png")));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(path("keep.png")), "old");
    EXPECT_EQ(file_count(m_dir), 1u);
}

TEST_F(ImageSave, Y16uv8MatchesHandBuiltBytes)
{
    ASSERT_TRUE(hdr_2x1().save(path("p.y16uv8")));
    // The first twelve bytes are three little-endian ints: 0, width 2, height 1. Each array
    // follows as an eight-byte length and a snappy block. Here the block has 6 bytes: the raw
    // length 4, the literal tag (4 - 1) << 2 = 0x0C, and four data bytes. Code 32768 is stored low
    // byte first, as 0x00 0x80.
    const std::string expected = bytes({0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                                        // luminance codes 32768 and 0: snappy length 4, one literal
                                        6, 0, 0, 0, 0, 0, 0, 0, 4, 0x0C, 0x00, 0x80, 0x00, 0x00,
                                        // chroma bb, rr of each pixel: 29, 76, 0, 0
                                        6, 0, 0, 0, 0, 0, 0, 0, 4, 0x0C, 29, 76, 0, 0});
    EXPECT_EQ(read_file(path("p.y16uv8")), expected);
    EXPECT_EQ(file_count(m_dir), 1u); // no temporary file left

    // An image without pixels is still a valid file: width and height are 0, and each array is a
    // one-byte snappy block holding just the raw length 0. That makes 12 + 9 + 9 = 30 bytes.
    ColorImage empty(32, 1);
    ASSERT_TRUE(empty.save(path("e.y16uv8")));
    EXPECT_EQ(read_file(path("e.y16uv8")), bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ImageSave, Y16uv8VerboseAndColourSpaceWarning)
{
    ColorImage img = hdr_2x1();
    // Changing the tag after the pixels are set leaves their values alone. The mismatch gives a
    // warning, yet the save must still succeed.
    img.color_space = ColorImage::SRGB;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(img.save(path("v.y16uv8"), true, 0));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: y16uv8 should be saved in linear color space.\n");
    EXPECT_EQ(
        out.rfind("y16uv8 write\n\tfile       : " + path("v.y16uv8").toStdString() + "\n\ttype       : 0\n",
                  0),
        0u)
        << out;
    // The duration differs from run to run, so only its label is looked for.
    EXPECT_NE(out.find("\ttime       : "), std::string::npos);
}

TEST_F(ImageSave, Y16uv8RefusalsLeaveTargetUntouched)
{
    struct Case
    {
        const char* name;
        int bits;
        int variant;
        const char* err;
    };
    // The first two cases use variant 0, so the bit depth alone causes the refusal; the last two
    // use 32 bits, so the variant does.
    const Case cases[] = {
        {"8-bit image", 8, 0, "Error: should be 32 bit float image\n"},
        {"16-bit image", 16, 0, "Error: should be 32 bit float image\n"},
        {"variant 1", 32, 1, "TurboJPEG not supported.\n"},
        {"variant 7", 32, 7, "Unsupported filetype y16uv8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColorImage img(c.bits, 1);
        img.resize(2, 2);
        // Bits and variant together give each case its own file name, so the check that nothing
        // was created cannot be disturbed by an earlier case.
        const QString fresh = path(QString("fresh_%1_%2.y16uv8").arg(c.bits).arg(c.variant));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(img.save(fresh, false, c.variant));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_FALSE(exists(fresh));

        const QString old = path("old.y16uv8");
        std::ofstream(old.toStdString()) << "previous";
        testing::internal::CaptureStderr();
        EXPECT_FALSE(img.save(old, false, c.variant));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(old), "previous");
    }

    // A valid image and variant get past the checks above, so this save fails at the missing
    // directory and must pass on the system's reason.
    ColorImage img = hdr_2x1();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(img.save(path("no/such/dir/x.y16uv8")));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Could not write " + path("no/such/dir/x.y16uv8").toStdString()), std::string::npos)
        << said;
    EXPECT_NE(said.find("No such file or directory"), std::string::npos) << said;
}

// A full disk is named as such, with the file, and not taken for a format problem.
TEST_F(ImageSave, AFullDiskGivesTheSystemsReason)
{
    ColorImage img(8, 0);
    img.resize(256, 256);
    // Three differently varying channels keep the encoded PNG and JPEG above the 1024-byte limit.
    // A plain image could compress to less and be saved without an error.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            img.set_color_8(x, y, Vec3uc(uint8_t(x * 7), uint8_t(y * 13), uint8_t(x ^ y)));
    for (const char* name : {"full.png", "full.jpg"}) {
        SCOPED_TRACE(name);
        const QString target = path(name);
        std::string why;
        Noxa::Test::LogCapture log;
        testing::internal::CaptureStdout();
        bool ok = true;
        {
            // A file size limit stands in for the full disk, so the expected reason is "File too
            // large". The inner block confines the limit to the save.
            Noxa::Test::FileSizeLimit full(1024);
            ok = img.save(target, false, 0, QString(), &why);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_EQ(why, "File too large");
        EXPECT_EQ(out.find("Supported formates"), std::string::npos) << out;
        // The name of the file that could not be written is left open: one search covers the text
        // before it, the next the reason that ends the line.
        EXPECT_NE(log.errors().find("Could not write " + target.toStdString() + ": cannot write "),
                  std::string::npos)
            << log.errors();
        EXPECT_NE(log.errors().find(": File too large\n"), std::string::npos) << log.errors();
        EXPECT_EQ(file_count(m_dir), 0u);
    }
}

TEST_F(ImageSave, Y16uv8FailedArrayWriteReportsFailure)
{
    // Limit the file size so the header fits and the arrays do not.
    ColorImage img(32, 1);
    img.resize(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            img.set_color_32(x, y, Vec3f(x * 0.37f, y * 1.3f, (x ^ y) * 0.11f));
    const QString target = path("full.y16uv8");
    std::ofstream(target.toStdString()) << "previous";

    // Start the OpenMP runtime first: some runtimes create a file of their own at start-up, which
    // the lowered limit would refuse.
#pragma omp parallel
    {
    }
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Only the soft limit drops, because an unprivileged process could not raise a lowered hard
    // limit again. The 12-byte header fits into 64 bytes; 4096 two-byte luminance codes with
    // varied values do not.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    const bool ok = img.save(target);
    const std::string err = testing::internal::GetCapturedStderr();
    // The limit applies to the whole process, so it is lifted before the results are checked and
    // before later tests write files. The captured stderr is itself a file under that limit, which
    // is why the message is only required not to be empty.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);

    EXPECT_FALSE(ok);
    EXPECT_NE(err, "");
    EXPECT_EQ(read_file(target), "previous");
    EXPECT_EQ(file_count(m_dir), 1u);
}
