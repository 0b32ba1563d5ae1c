#include "platform/system/ReplacingFile.h"

#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Noxa;
using Noxa::Platform::ReplacingFile;
namespace fs = std::filesystem;

namespace {

// A folder with a target beside a file outside that links may point at.
struct Place
{
    Place() : root(dir.path().toStdString()), target(root + "/in/scan.bin"), outside(root + "/outside.bin")
    {
        fs::create_directories(root + "/in");
        Noxa::Test::write_file(outside, "outside");
    }
    std::vector<std::string> temporaries() const { return Noxa::Test::temporaries_beside(target); }

    QTemporaryDir dir;
    std::string root, target, outside;
};

bool write_whole(ReplacingFile& file, const std::string& text)
{
    return file.open() && file.write(text.data(), text.size()) && file.commit();
}

} // namespace

// The target holds the old or the new bytes, never part of them, and no temporary file stays.
TEST(ReplacingFile, OnlyACommitReplacesTheTarget)
{
    const struct
    {
        const char* name;
        std::function<void(ReplacingFile&)> end; // after the new bytes are written
        std::string want;
    } cases[] = {
        {"committed", [](ReplacingFile& f) { EXPECT_TRUE(f.commit()); }, "new bytes"},
        {"cancelled", [](ReplacingFile& f) { f.cancel(); }, "old"},
        {"dropped", [](ReplacingFile&) {}, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place place;
        Noxa::Test::write_file(place.target, "old");
        {
            ReplacingFile file(place.target);
            ASSERT_TRUE(file.open()) << file.error();
            EXPECT_EQ(place.temporaries().size(), 1u);
            ASSERT_TRUE(file.write("new bytes", 9));
            EXPECT_EQ(Noxa::Test::read_file(place.target), "old") << "untouched while writing";
            c.end(file);
        }
        EXPECT_EQ(Noxa::Test::read_file(place.target), c.want);
        EXPECT_TRUE(place.temporaries().empty());
        EXPECT_EQ(Noxa::Test::read_file(place.outside), "outside");
    }
}

// A new file gets 0666 less the umask; a replaced one keeps its own permissions.
TEST(ReplacingFile, PermissionsOfNewAndReplacedFiles)
{
    Place place;
    const auto mode_after_write = [&] {
        const mode_t mask = ::umask(022);
        ReplacingFile file(place.target);
        const bool written = write_whole(file, "x");
        ::umask(mask);
        EXPECT_TRUE(written) << file.error();
        struct stat st;
        EXPECT_EQ(::stat(place.target.c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode_after_write(), 0644u);
    ASSERT_EQ(::chmod(place.target.c_str(), 0600), 0);
    EXPECT_EQ(mode_after_write(), 0600u);
}

// A link at the target, made before the file is opened or while it is written, is left as it is
// and nothing reaches what it points at; links at temporary-looking names beside it are never used.
TEST(ReplacingFile, NothingIsWrittenThroughALink)
{
    const struct
    {
        const char* name;
        std::string link;        // relative to the target
        bool dangling;           // points at a file that does not exist
        bool planted_after_open; // the link appears while the file is written
        bool written;
    } cases[] = {
        {"at the target", "", false, false, false},
        {"dangling at the target", "", true, false, false},
        {"at the target while writing", "", false, true, false},
        {"at the old temporary name", ".tmp", false, false, true},
        {"at a temporary-looking name", ".a1B2c3.tmp", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place place;
        const std::string link = place.target + c.link;
        const std::string pointed = c.dangling ? place.root + "/nothing.bin" : place.outside;
        if (!c.link.empty())
            Noxa::Test::write_file(place.target, "old");
        if (!c.planted_after_open)
            fs::create_symlink(pointed, link);
        ReplacingFile file(place.target);
        bool ok = file.open();
        if (c.planted_after_open) {
            ASSERT_TRUE(ok) << file.error();
            fs::create_symlink(pointed, link);
        }
        ok = ok && file.write("new", 3) && file.commit();
        EXPECT_EQ(ok, c.written) << file.error();
        if (!c.written) {
            EXPECT_NE(file.error().find(place.target), std::string::npos) << file.error();
            EXPECT_NE(file.error().find("symbolic link"), std::string::npos) << file.error();
        }
        EXPECT_TRUE(fs::is_symlink(link)) << "the link itself stays";
        EXPECT_EQ(fs::read_symlink(link), pointed);
        EXPECT_EQ(Noxa::Test::read_file(place.outside), "outside");
        EXPECT_FALSE(fs::exists(place.root + "/nothing.bin"));
        if (c.written)
            EXPECT_EQ(Noxa::Test::read_file(place.target), "new");
        std::vector<std::string> left = place.temporaries();
        left.erase(std::remove(left.begin(), left.end(), fs::path(link).filename().string()), left.end());
        EXPECT_TRUE(left.empty()) << "a temporary file stayed";
    }
}

TEST(ReplacingFile, OneCallForWholeBytesSaysWhyItFailed)
{
    Place place;
    std::string error;
    EXPECT_TRUE(Platform::replace_file(place.target, "abc", 3, &error)) << error;
    EXPECT_EQ(Noxa::Test::read_file(place.target), "abc");
    const std::string missing = place.root + "/no-such-folder/x.bin";
    EXPECT_FALSE(Platform::replace_file(missing, "abc", 3, &error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}
