// Every reader of the project's files meets a FIFO, a folder and a character device where it
// expects a file: each refuses it at once with a reason. Opening a FIFO for reading would block
// until something writes to it, so a reader that still did would hang the program.
#include "base/File/CleanupFile.h"
#include "base/File/FileFunctions.h"
#include "base/File/JsonStore.h"
#include "base/File/TextLines.h"
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SpacePartition.h"
#include "base/SplatCloud/SplatData.h"
#include "base/Utils/INIFile.h"
#include "e57/E57Exception.h"
#include "e57/PagedFile.h"
#include "platform/blk360/Blk360Config.h"
#include "platform/recap/RecapProjectFiles.h"
#include "platform/rtc360/Rtc360Manifest.h"
#include "platform/system/RegularFile.h"
#include "scan/Project/ScanProjectData.h"
#include "support/FifoWatchdog.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Noxa;

namespace {

// Gives readers with different interfaces one common call, so that the test can run each of them
// against each special file.
struct Reader
{
    const char* name;
    const char* file_name; // the name the reader expects inside the folder under test
    // True when the reader accepted the file; `why` receives its reason where it gives one.
    std::function<bool(const std::string& folder, const std::string& path, std::string& why)> read;
};

// A reader added here is tested against all of kSpecials without further code. Its file_name
// matters where a reader looks at the name or searches the folder; with an unsuitable name it
// could refuse for that reason and never reach the special file.
const Reader kReaders[] = {
    {"text lines", "scan.xyz",
     [](const std::string&, const std::string& path, std::string& why) {
         TextLines lines;
         return lines.read_file(path, why);
     }},
    {"JSON/CBOR document", "Project.tgx",
     [](const std::string&, const std::string& path, std::string&) {
         QJsonObject root;
         return loadJsonRoot(QString::fromStdString(path), root);
     }},
    {"scan project record", "ScanProject.json",
     [](const std::string&, const std::string& path, std::string&) {
         ScanProjectData data;
         return data.load(path);
     }},
    {"cleanup file", "AbCdE1234.3dedit",
     [](const std::string&, const std::string& path, std::string&) {
         CleanupFile file;
         return file.load(QString::fromStdString(path), {});
     }},
    {"E57 paged file", "scan.e57",
     [](const std::string&, const std::string& path, std::string& why) {
         // This reader reports failure by throwing from its constructor, so the exception is
         // turned into false and a reason. Another type of exception would pass through and come
         // out of result.get() in the test.
         try {
             E57::PagedFile file(path, E57::PagedFile::Mode::Read);
             return true;
         } catch (const E57::E57Exception& e) {
             why = e.what();
             return false;
         }
     }},
    {"RTC360 manifest", "site.rtc360",
     [](const std::string& folder, const std::string&, std::string& why) {
         // Takes the folder and finds the manifest in it by itself, so the path goes unused.
         Rtc360::Manifest manifest;
         return Rtc360::read_manifest_folder(folder, manifest, why);
     }},
    {"BLK360 configuration", "device.json",
     [](const std::string&, const std::string& path, std::string& why) {
         Blk360::Config config;
         return Blk360::read_config_file(path, config, why);
     }},
    {"point-cloud file", "scan_thumb.bin",
     [](const std::string&, const std::string& path, std::string&) {
         SplatData cloud;
         return cloud.open_binary_file(path.c_str());
     }},
    {"range-data file", "scan.rbin",
     [](const std::string&, const std::string& path, std::string&) {
         RangeData scan;
         return scan.read_binary_file(path, false);
     }},
    {"space partition", "scan_thumb.spt",
     [](const std::string&, const std::string& path, std::string&) {
         SpacePartition partition;
         return partition.read_file(QString::fromStdString(path));
     }},
    {"text file by lines", "notes.txt",
     [](const std::string&, const std::string& path, std::string&) {
         std::vector<std::string> lines;
         return readTextLines(QString::fromStdString(path), lines);
     }},
    {"INI file", "settings.ini",
     [](const std::string&, const std::string& path, std::string&) {
         INIFile ini(true);
         return ini.open(path);
     }},
    {"ReCap manifest", "site.rcp",
     [](const std::string&, const std::string& path, std::string& why) {
         Recap::RCProject project;
         return Recap::read_manifest(path, project, why);
     }},
    {"ReCap scan file", "scan.rcscan",
     [](const std::string&, const std::string& path, std::string& why) {
         Recap::RCPointBuffer points;
         return Recap::read_scan_file(path, points, why);
     }},
};

enum class Kind { Fifo, Folder, CharDevice };

struct Special
{
    const char* name;
    Kind kind;
};

const Special kSpecials[] = {
    {"FIFO", Kind::Fifo}, {"folder", Kind::Folder}, {"character device", Kind::CharDevice}};

// Puts the special file at `path`; false when this machine cannot make it.
bool make_special(Kind kind, const std::string& path)
{
    switch (kind) {
    case Kind::Fifo:
        // The owner may read and write, so a refusal cannot be put down to missing permissions.
        // mkfifo() fails if the path already exists.
        return ::mkfifo(path.c_str(), 0600) == 0;
    case Kind::Folder:
        return ::mkdir(path.c_str(), 0700) == 0;
    case Kind::CharDevice:
        // Creating a device node of one's own normally needs root, so a link to an existing device
        // is used.
        return ::symlink("/dev/null", path.c_str()) == 0; // readers follow links to their target
    }
    // Not reached for the three kinds above; it gives the function a result for any other value.
    return false;
}

} // namespace

TEST(SpecialFiles, EveryReaderRefusesThemWithoutBlocking)
{
    for (const Reader& reader : kReaders) {
        for (const Special& special : kSpecials) {
            SCOPED_TRACE(std::string(reader.name) + " / " + special.name);
            // A new folder for each pair, so the special file is the only entry in it and its path
            // is always free.
            QTemporaryDir dir;
            const std::string folder = dir.path().toStdString();
            const std::string path = folder + "/" + reader.file_name;
            if (!make_special(special.kind, path)) {
                ADD_FAILURE() << "cannot make the special file here";
                continue;
            }
            std::string why;
            // The read runs on its own thread so that the test can stop waiting for it.
            // std::launch::async is needed: a deferred call would not start until asked for its
            // result, and wait_for() would never report it ready. The thread writes to why through
            // a reference, so why may be read only after the thread has finished.
            auto result = std::async(std::launch::async, [&]() { return reader.read(folder, path, why); });
            // Only an upper limit: a reader that refuses at once is ready at once, so the wait
            // costs nothing in the normal case.
            if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                // Woken, the blocked reader ends: the test fails instead of hanging.
                Noxa::Test::FifoWatchdog::wake(path);
                ADD_FAILURE() << "the reader blocked on the special file";
                // The thread still refers to this round's folder, path and why, so it has to end
                // before they are destroyed. Waking it comes first, or this wait might not return.
                result.wait();
                continue;
            }
            // get() also rethrows whatever the reader threw, so an unexpected exception fails the
            // test instead of being lost.
            EXPECT_FALSE(result.get()) << why;
        }
    }
}

TEST(SpecialFiles, RegularFileCheckNamesWhatItFound)
{
    QTemporaryDir dir;
    const std::string fifo = dir.path().toStdString() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        std::string path;
        const char* reason;
    };
    // The texts are compared in full. The last one covers a path that does not exist, where the
    // reason ends with the system's own error text.
    const Case cases[] = {{fifo, "not a regular file (a FIFO)"},
                          {dir.path().toStdString(), "not a regular file (a folder)"},
                          {"/dev/null", "not a regular file (a character device)"},
                          {dir.path().toStdString() + "/missing", "cannot open: No such file or directory"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        // A negative value means refusal, as with open(), so there is no descriptor to close here.
        EXPECT_LT(Platform::open_regular_file(c.path, &why), 0);
        EXPECT_EQ(why, c.reason);
        // Emptied so that the second comparison cannot succeed on the text left by the first call.
        why.clear();
        EXPECT_FALSE(Platform::is_regular_file(c.path, &why));
        EXPECT_EQ(why, c.reason);
    }
    // A regular file opens for blocking reads.
    const std::string file = dir.path().toStdString() + "/plain";
    std::string bytes;
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "abc", 3), 3);
        ::close(fd);
    }
    const int fd = Platform::open_regular_file(file);
    ASSERT_GE(fd, 0);
    // O_NONBLOCK is the usual way to open a FIFO without waiting. Whatever flags the open used,
    // the descriptor handed to the caller must not carry it.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    // The limit is inclusive: three bytes pass with a limit of 3.
    EXPECT_TRUE(Platform::read_regular_file(file, 3, bytes));
    EXPECT_EQ(bytes, "abc");
    std::string why;
    // With a limit of 2 the three-byte file is refused with a reason, not cut to its first two
    // bytes.
    EXPECT_FALSE(Platform::read_regular_file(file, 2, bytes, &why));
    EXPECT_EQ(why, "larger than 2 bytes");
}
