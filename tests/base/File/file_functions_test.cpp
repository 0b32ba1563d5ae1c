/*
 * Checks path tests, directory creation, copying, removal and line reading on real files in a
 * temporary folder that each test makes for itself and that vanishes with it. Results are read
 * back through Qt's own classes where a return value alone would not show what happened on disk.
 */
#include "base/File/FileFunctions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Noxa;

namespace {

void write_all(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(FileFunctions, PathsAndDirectories)
{
    QTemporaryDir dir;
    EXPECT_FALSE(pathExists(""));
    EXPECT_TRUE(pathExists(dir.path()));
    EXPECT_FALSE(pathExists(dir.path() + "/a"));
    EXPECT_TRUE(createDirectoryPath(dir.path() + "/a/b/c"));
    EXPECT_TRUE(QDir(dir.path() + "/a/b/c").exists());
    EXPECT_TRUE(createPathForFile(dir.path() + "/x/y/file.txt"));
    EXPECT_TRUE(QDir(dir.path() + "/x/y").exists());
    EXPECT_FALSE(QFile::exists(dir.path() + "/x/y/file.txt"));
}

TEST(FileFunctions, CopyAndRemove)
{
    QTemporaryDir dir;
    const QString a = dir.path() + "/a.txt", b = dir.path() + "/b.txt";
    write_all(a, "first");
    write_all(b, "second");
    EXPECT_FALSE(copyFile("", b, true, false));
    EXPECT_FALSE(copyFile(dir.path() + "/missing", b, true, false));
    // With the third argument false an existing b refuses the copy; the read below shows that its
    // bytes stayed.
    EXPECT_FALSE(copyFile(a, b, false, false));
    QFile fb(b);
    fb.open(QIODevice::ReadOnly);
    EXPECT_EQ(fb.readAll(), "second");
    // An open QFile cannot be opened again, so it is closed before the copy and reopened to see
    // the new content.
    fb.close();
    EXPECT_TRUE(copyFile(a, b, true, false));
    fb.open(QIODevice::ReadOnly);
    EXPECT_EQ(fb.readAll(), "first");
    EXPECT_TRUE(removeFile(a));
    EXPECT_FALSE(removeFile(a));
}

TEST(FileFunctions, ReadTextLines)
{
    QTemporaryDir dir;
    struct Case
    {
        QByteArray content;
        std::vector<std::string> lines;
    };
    // A final newline opens one more, empty line: "a\nb\n" gives three entries, and an empty file
    // gives one.
    const Case cases[] = {{"", {""}}, {"a\nb", {"a", "b"}}, {"a\nb\n", {"a", "b", ""}}};
    for (const Case& c : cases) {
        const QString p = dir.path() + "/t.txt";
        write_all(p, c.content);
        // The old entry has to be gone after a successful read: lines are replaced, not appended.
        std::vector<std::string> lines{"old"};
        ASSERT_TRUE(readTextLines(p, lines));
        EXPECT_EQ(lines, c.lines) << c.content.toStdString();
    }
    std::vector<std::string> lines{"old"};
    EXPECT_FALSE(readTextLines(dir.path() + "/missing.txt", lines));
    EXPECT_EQ(lines, std::vector<std::string>{"old"});
}
