// The files and folders an import notes for one scan position: removed again unless kept, and
// never a folder that was there before or that holds something that was not noted.

#include "base/File/WrittenFiles.h"
#include "support/FolderTree.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace Noxa;

namespace {

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

TEST(WrittenFiles, RemovesWhatItMadeAndNothingElse)
{
    const struct
    {
        const char* what;
        const char* existing; // folder made before, below the root ("" for none)
        bool file_there;      // the file was there before
        bool keep;
        std::function<void(const QString& root)> meanwhile; // after the file was written
        const char* left;
    } cases[] = {
        {"all made", "", false, false, {}, "old/"},
        {"the top was there", "a", false, false, {}, "a/\nold/"},
        {"kept", "", false, true, {}, "a/\na/b/\na/b/c/\na/b/c/f.txt\nold/"},
        {"a foreign file", "", false, false, [](const QString& root) { touch(root + "/a/other.txt"); },
         "a/\na/other.txt\nold/"},
        {"a file that was there", "a/b/c", true, false, {}, "a/\na/b/\na/b/c/\na/b/c/f.txt\nold/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString root = tmp.path();
        ASSERT_TRUE(QDir().mkpath(root + "/old"));
        if (*c.existing)
            ASSERT_TRUE(QDir().mkpath(root + "/" + c.existing));
        if (c.file_there)
            touch(root + "/a/b/c/f.txt");
        const std::string file = (root + "/a/b/c/f.txt").toStdString();
        {
            WrittenFiles written;
            ASSERT_TRUE(written.prepare(file));
            ASSERT_TRUE(QDir(root + "/a/b/c").exists());
            touch(QString::fromStdString(file));
            if (c.meanwhile)
                c.meanwhile(root);
            if (c.keep)
                written.keep();
        }
        EXPECT_EQ(Noxa::Test::folder_tree(root), c.left);
    }
}

TEST(WrittenFiles, AFileInThePlaceOfAFolderFailsThePreparation)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    touch(root + "/blocked");
    {
        Noxa::Test::ConsoleCapture quiet;
        WrittenFiles written;
        EXPECT_FALSE(written.prepare((root + "/blocked/x/f.txt").toStdString()));
        EXPECT_FALSE(written.prepare((root + "/blocked/f.txt").toStdString()));
        EXPECT_TRUE(written.prepare((root + "/free/f.txt").toStdString()));
    }
    EXPECT_EQ(Noxa::Test::folder_tree(root), "blocked");
}
