// The log folder is the user's own data folder, private to them; run logs are named by start time.

#include "app/Startup/LogFolder.h"

#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Noxa;

namespace {

// Checks where run logs are kept, who may enter that folder, how the log files are named and
// listed, and what an opened run log holds. This helper reads a path's permission bits for the
// folder tests. All files and folders the tests create lie in temporary folders that vanish with
// each test, while the default folder path is only compared and not created.
mode_t mode_of(const QString& path)
{
    // Zeroed first, so a path that cannot be read yields mode 0, which never equals the expected
    // 0700.
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

TEST(LogFolder, IsTheUsersApplicationDataFolderNotATemporaryOne)
{
    // The path is derived from these two application-wide names, so they must be set before it is
    // asked for.
    QCoreApplication::setOrganizationName("Holvane");
    QCoreApplication::setApplicationName("Tarnell");
    const QString folder = logFolderPath();
    EXPECT_TRUE(folder.endsWith("/Holvane/Tarnell")) << folder.toStdString();
    EXPECT_EQ(folder,
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Holvane/Tarnell");
    EXPECT_FALSE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::TempLocation)));
}

TEST(LogFolder, IsMadePrivate)
{
    QTemporaryDir dir;
    const QString nested = dir.filePath("a/b/logs");
    ASSERT_TRUE(ensurePrivateFolder(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_EQ(mode_of(nested), 0700u);

    // An existing folder open to others is closed.
    const QString open = dir.filePath("open");
    // mkpath is subject to the umask, hence the explicit chmod that follows to make the folder
    // open to all.
    ASSERT_TRUE(QDir().mkpath(open));
    ::chmod(QFile::encodeName(open).constData(), 0777);
    ASSERT_TRUE(ensurePrivateFolder(open));
    EXPECT_EQ(mode_of(open), 0700u);

    // A file of that name is no folder.
    QFile file(dir.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(ensurePrivateFolder(dir.filePath("plain")));
    // An empty path is refused as well, not taken for the working folder.
    EXPECT_FALSE(ensurePrivateFolder(QString()));
}

TEST(LogFolder, RunLogNamesSortByStartTime)
{
    const QDateTime start(QDate(2024, 3, 7), QTime(9, 5, 2));
    EXPECT_EQ(runLogFileName(start, "TarnellRegister"), "2024-03-07_09-05-02_TarnellRegister.log");

    QTemporaryDir dir;
    // The newer log is created before the older one, and the other three differ in program name or
    // ending, so both order and filter are put to the test.
    for (const char* name :
         {"2024-03-07_09-05-02_TarnellRegister.log", "2023-12-31_23-59-59_TarnellRegister.log",
          "2024-03-07_09-05-02_Other.log", "notes.txt", "2024-01-01_00-00-00_TarnellRegister.txt"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(
        runLogFiles(dir.path(), "TarnellRegister"),
        QStringList({"2023-12-31_23-59-59_TarnellRegister.log", "2024-03-07_09-05-02_TarnellRegister.log"}));
}

TEST(LogFolder, RunLogIsOpenedTruncatedAtInfo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("2024-03-07_09-05-02_TarnellRegister.log");
    {
        // The inner block closes this handle before the log opens the same path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an older run with the same second\n");
    }
    ASSERT_TRUE(openRunLogFile(path));
    NOXA_LOG_F(INFO, "info line");
    NOXA_VLOG_F(1, "detail line");
    // Ends logging to the file before it is read; the file itself stays on disk, as it is opened
    // again below.
    ASSERT_TRUE(Log::remove_file(path.toStdString()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("older run"));
    EXPECT_TRUE(text.contains("info line"));
    // Verbosity 1 is more detailed than INFO, so the line must not reach the file.
    EXPECT_FALSE(text.contains("detail line"));
}

} // namespace
