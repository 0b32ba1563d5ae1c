// The recent project list, and its paths as rich text and menu texts.

#include "app/Data/RecentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace Noxa;

namespace {

// Runs each test with a temporary directory as the working directory, so that relative names
// resolve inside it. The old directory is restored in TearDown, before the member dir removes the
// temporary one, because some platforms cannot delete a directory in use.
class RecentFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        m_cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override { QDir::setCurrent(m_cwd); }

    // Creates an empty file and returns its absolute path, for tests in which the path has to
    // exist.
    QString make(const QString& name)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return QFileInfo(f).absoluteFilePath();
    }

    QTemporaryDir dir;
    QString m_cwd;
};

TEST_F(RecentFilesTest, AddingKeepsOneEntryAtTheFrontAndAtMostEight)
{
    RecentFiles recent;
    QSignalSpy changed(&recent, &RecentFiles::signalRecentFilesChanged);
    EXPECT_EQ(recent.mostRecent(), QString(""));

    // Nine additions overflow the limit of eight, so p0, the oldest, falls out. None of these
    // files exists, and addFile takes them all the same, with one signal per call.
    for (int i = 0; i < 9; ++i)
        recent.addFile(dir.filePath(QString("p%1.tgx").arg(i)));
    EXPECT_EQ(changed.size(), 9);
    ASSERT_EQ(recent.files().size(), 8);
    EXPECT_EQ(recent.mostRecent(), dir.filePath("p8.tgx"));
    EXPECT_FALSE(recent.files().contains(dir.filePath("p0.tgx")));

    // p3 is still listed, so it moves to the front instead of pushing another entry out.
    recent.addFile(dir.filePath("p3.tgx"));
    EXPECT_EQ(recent.files().size(), 8);
    EXPECT_EQ(recent.files().count(dir.filePath("p3.tgx")), 1);
    EXPECT_EQ(recent.mostRecent(), dir.filePath("p3.tgx"));
}

TEST_F(RecentFilesTest, RelativeAndAbsoluteAreOneFileButLetterCaseCounts)
{
    RecentFiles recent;
    recent.addFile("site.tgx");
    // Built from the current directory rather than from dir, whose path may be spelled
    // differently, for example through a symbolic link.
    recent.addFile(QDir::current().absoluteFilePath("site.tgx"));
    EXPECT_EQ(recent.files(), QStringList{QDir::current().absoluteFilePath("site.tgx")});
    recent.addFile("SITE.tgx");
    EXPECT_EQ(recent.files().size(), 2);
}

TEST_F(RecentFilesTest, SetFilesDropsMissingPathsAndKeepsDuplicates)
{
    RecentFiles recent;
    QSignalSpy changed(&recent, &RecentFiles::signalRecentFilesChanged);
    const QString a = make("a.tgx");
    const QString b = make("b.tgx");
    // Of the five entries the deleted path and the empty one go, leaving a, b, a in their given
    // order. Each call signals once, even the one that empties the list.
    recent.setFiles({a, dir.filePath("deleted.tgx"), b, a, ""});
    EXPECT_EQ(recent.files(), QStringList({a, b, a}));
    recent.setFiles({});
    EXPECT_TRUE(recent.files().isEmpty());
    EXPECT_EQ(changed.size(), 2);
}

struct Link
{
    QString href;
    QString text;
};

// The links of a rich text as the label that shows it sees them.
std::vector<Link> links_of(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    // A fragment is a run of text in one format, so a link with mixed formatting would be counted
    // more than once.
    std::vector<Link> links;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                links.push_back({it.fragment().charFormat().anchorHref(), it.fragment().text()});
    return links;
}

TEST_F(RecentFilesTest, RichTextShowsHostilePathsAsTheyAre)
{
    EXPECT_EQ(recent_files_rich_text({}), QString());

    const QString plain = dir.filePath("survey.v2.tgx");
    const QString hostile = dir.filePath("a<b>&c\"'<img src=x>.tgx");
    const QString html = recent_files_rich_text({plain, hostile});
    // The bold and image tags may not occur at all, so the surrounding markup cannot use them
    // either.
    EXPECT_FALSE(html.contains("<b>"));
    EXPECT_FALSE(html.contains("<img"));

    const std::vector<Link> links = links_of(html);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].href, plain);
    // Only the last suffix is cut from the link text: survey.v2.tgx shows as survey.v2.
    EXPECT_EQ(links[0].text, "survey.v2");
    EXPECT_EQ(links[1].href, hostile);
    EXPECT_EQ(links[1].text, "a<b>&c\"'<img src=x>");

    QTextDocument doc;
    doc.setHtml(html);
    EXPECT_TRUE(doc.toPlainText().contains("Recent files"));
    EXPECT_TRUE(doc.toPlainText().contains(hostile));
}

TEST(RecentFileMenuText, AmpersandShowsAndMakesNoShortcut)
{
    // Qt menus take a single ampersand as the mark of a shortcut key and show a doubled one as a
    // plain character.
    EXPECT_EQ(recent_file_menu_text("/data/R&D/site.tgx"), "/data/R&&D/site.tgx");
    EXPECT_EQ(recent_file_menu_text("/data/site.tgx"), "/data/site.tgx");
}

} // namespace
