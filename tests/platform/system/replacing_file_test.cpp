#include "platform/system/ReplacingFile.h"

#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utility>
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

// A write killed before its rename, in an earlier run, left "<name>.<6 characters>.tmp" beside its
// target; the next replacement of that target removes it, whatever the file's durability. Only
// regular files of exactly that form older than the program go: the temporary file of a write
// still going on in this program, links, folders and the temporary files of other names stay.
TEST(ReplacingFile, ReplacingAFileRemovesTheTemporaryFilesAnEarlierRunLeftOfIt)
{
    enum Kind { File, Link, Folder };
    const struct
    {
        const char* what;
        std::string name; // relative to the target's folder; "@" stands for the target's name
        Kind kind;
        bool old; // last written before the program started
        bool removed;
    } cases[] = {
        {"left by a killed write", "@.Ly2uyC.tmp", File, true, true},
        {"another one of the same file", "@.0aZ9zA.tmp", File, true, true},
        {"of a write going on in this program", "@.Abc123.tmp", File, false, false},
        {"a link of that form", "@.Lnk123.tmp", Link, true, false},
        {"a folder of that form", "@.Dir123.tmp", Folder, true, false},
        {"five characters", "@.Ly2uy.tmp", File, true, false},
        {"seven characters", "@.Ly2uyCC.tmp", File, true, false},
        {"not a letter or digit", "@.Ly2u-C.tmp", File, true, false},
        {"another suffix", "@.Ly2uyC.tmpx", File, true, false},
        {"of a longer name", "@.bak.Ly2uyC.tmp", File, true, false},
        {"of a name ending in it", "x@.Ly2uyC.tmp", File, true, false},
        {"of another file", "other.e57.Ly2uyC.tmp", File, true, false},
    };
    for (const Platform::Durability durability :
         {Platform::Durability::Durable, Platform::Durability::Cache}) {
        SCOPED_TRACE(durability == Platform::Durability::Durable ? "durable" : "cache");
        Place place;
        const std::string folder = place.root + "/in/";
        const std::string target_name = fs::path(place.target).filename().string();
        const auto path_of = [&](std::string name) {
            const size_t at = name.find('@');
            if (at != std::string::npos)
                name.replace(at, 1, target_name);
            return folder + name;
        };
        Noxa::Test::write_file(place.target, "old");
        const timespec hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        for (const auto& c : cases) {
            const std::string path = path_of(c.name);
            if (c.kind == File)
                Noxa::Test::write_file(path, std::string(1000, 'x'));
            else if (c.kind == Link)
                fs::create_symlink(place.outside, path);
            else
                fs::create_directory(path);
            if (c.old)
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), hour_ago, AT_SYMLINK_NOFOLLOW), 0) << path;
        }
        ReplacingFile file(place.target, durability);
        ASSERT_TRUE(write_whole(file, "new")) << file.error();
        EXPECT_EQ(Noxa::Test::read_file(place.target), "new");
        for (const auto& c : cases)
            EXPECT_EQ(fs::exists(fs::symlink_status(path_of(c.name))), !c.removed) << c.what;
        EXPECT_EQ(Noxa::Test::read_file(place.outside), "outside");
    }
}

// The names the writer gives its temporary files, as every clean-up recognises them.
TEST(ReplacingFile, TemporaryFileNames)
{
    const std::string made = Platform::temporary_file_name("/data/scan.bin");
    const std::string name = fs::path(made).filename().string();
    EXPECT_TRUE(Platform::is_temporary_file_name(name));
    EXPECT_TRUE(Platform::is_temporary_file_name(name, "scan.bin"));
    EXPECT_FALSE(Platform::is_temporary_file_name(name, "scan"));
    EXPECT_FALSE(Platform::is_temporary_file_name(name, "can.bin"));
    EXPECT_FALSE(Platform::is_temporary_file_name(".abcdef.tmp")) << "no target name";
    EXPECT_FALSE(Platform::is_temporary_file_name("scan.bin.abcdef.tmp", "scan.bin.abcdef"));
}

// A durable file waits for the disk: its bytes before the rename, its folder after it, or once per
// folder for the files of one batch. A cache is only renamed.
TEST(ReplacingFile, OnlyDurableFilesWaitForTheDisk)
{
    using Platform::Durability;
    using Syncs = std::pair<uint64_t, uint64_t>; // files, folders
    const auto syncs_of = [](const std::function<void()>& step) {
        const Platform::SyncCounts before = Platform::sync_counts();
        step();
        const Platform::SyncCounts after = Platform::sync_counts();
        return Syncs(after.files - before.files, after.folders - before.folders);
    };
    Place place;
    fs::create_directories(place.root + "/other");
    const auto write = [](const std::string& path, Durability durability) {
        std::string error;
        EXPECT_TRUE(Platform::replace_file(path, "bytes", 5, &error, durability)) << error;
    };
    EXPECT_EQ(syncs_of([&] { write(place.target, Durability::Durable); }), Syncs(1, 1));
    EXPECT_EQ(syncs_of([&] { write(place.target, Durability::Cache); }), Syncs(0, 0));
    EXPECT_EQ(syncs_of([&] {
                  ReplacingFile file(place.target, Durability::Cache);
                  EXPECT_TRUE(write_whole(file, "cache")) << file.error();
              }),
              Syncs(0, 0));
    EXPECT_EQ(Noxa::Test::read_file(place.target), "cache");

    // three files in one folder and one in another: two folder syncs, after the last file
    EXPECT_EQ(syncs_of([&] {
                  Platform::FolderSyncBatch batch;
                  EXPECT_EQ(
                      syncs_of([&] {
                          for (const char* name : {"/in/a.jpg", "/in/b.jpg", "/in/c.jpg", "/other/d.bin"})
                              write(place.root + name, Durability::Durable);
                          write(place.root + "/in/e.thumb", Durability::Cache);
                      }),
                      Syncs(4, 0));
                  EXPECT_EQ(syncs_of([&] { batch.finish(); }), Syncs(0, 2));
              }),
              Syncs(4, 2));
    EXPECT_EQ(Noxa::Test::read_file(place.root + "/other/d.bin"), "bytes");
}
