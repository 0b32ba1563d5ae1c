// The start screen: the recent-project links and what choosing one emits, the descriptions, and
// following the window's size only while shown.

#include "app/Data/RecentFiles.h"
#include "app/ScreenshotDir.h"
#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/IdButton.h"
#include "resources/Resources.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace Noxa;

namespace {

// The link targets of a rich text as a label hands them over when one is chosen.
QStringList link_targets(const QString& html)
{
    // QTextDocument parses the HTML and decodes entities, so an href written with &amp; comes back
    // with a plain & and can be compared with a raw path. The walk goes by fragment, so a link
    // whose text changes format halfway would be listed once per piece.
    QTextDocument doc;
    doc.setHtml(html);
    QStringList out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                out << it.fragment().charFormat().anchorHref();
    return out;
}

// Members are destroyed in reverse order: the parent goes first and takes the screen with it, then
// the RecentFiles object whose address the screen was given. Keep `recent` declared before
// `parent`.
class StartScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the screen is built, so that the resources are registered by the time its
        // constructor runs.
        Noxa::init_resources();
        parent.resize(800, 600);
        screen = new GetStartedWidget(&recent, &parent);
    }
    QTemporaryDir tmp;
    RecentFiles recent;
    QWidget parent;
    GetStartedWidget* screen = nullptr;
};

TEST_F(StartScreen, WithoutRecentProjectsTheListIsEmpty)
{
    // isHidden() is used because the parent is not shown here: isVisible() would stay false even
    // after slotShow().
    EXPECT_TRUE(screen->isHidden());
    screen->slotShow();
    EXPECT_FALSE(screen->isHidden());
    EXPECT_TRUE(screen->recentFilesLabel()->text().isEmpty());
}

TEST_F(StartScreen, RecentProjectsAreLinksThatEmitTheirPath)
{
    // The extra dot and the ampersand are deliberate: the link text must lose only the last
    // suffix, giving "site.2026 & co", and must be escaped as HTML.
    const QString dotted = tmp.path() + "/site.2026 & co.tgx";
    // Opening for writing creates an empty file, which the temporary QFile closes at the end of
    // the statement. The second path is never created and so plays the deleted project.
    QFile(dotted).open(QIODevice::WriteOnly);
    const QString deleted = tmp.path() + "/gone.tgx";
    recent.addFile(deleted);
    recent.addFile(dotted); // newest first
    screen->slotShow();

    const QString text = screen->recentFilesLabel()->text();
    EXPECT_TRUE(text.startsWith("<hr><span style=\"font-size:16pt;\">Recent files</span><ul>"));
    EXPECT_TRUE(text.contains(">site.2026 &amp; co</a>")) << text.toStdString();
    const QStringList links = link_targets(text);
    ASSERT_EQ(links, (QStringList{dotted, deleted}));

    QSignalSpy open(screen, &GetStartedWidget::signalOpenRecent);
    for (const QString& link : links)
        emit screen->recentFilesLabel()->linkActivated(link);
    // Fatal on a mismatch, since the next lines index both recorded emissions.
    ASSERT_EQ(open.count(), 2);
    EXPECT_EQ(open[0][0].toString(), dotted);
    EXPECT_EQ(open[1][0].toString(), deleted) << "a deleted project is offered all the same";
}

TEST_F(StartScreen, FollowsTheWindowSizeOnlyWhileShown)
{
    // A size unlike the parent's, so that any resize of the hidden screen would show up.
    screen->resize(10, 10);
    parent.resize(640, 480);
    screen->slotParentResized();
    EXPECT_EQ(screen->size(), QSize(10, 10));
    // Showing alone must adopt the parent's current size; slotParentResized() is not called again
    // until the next resize.
    screen->slotShow();
    EXPECT_EQ(screen->size(), QSize(640, 480));
    parent.resize(700, 500);
    screen->slotParentResized();
    EXPECT_EQ(screen->size(), QSize(700, 500));
    screen->slotHide();
    EXPECT_TRUE(screen->isHidden());
}

TEST_F(StartScreen, DrawsHeadlineDescriptionsAndButtons)
{
    QFile(tmp.path() + "/hall.tgx").open(QIODevice::WriteOnly);
    recent.addFile(tmp.path() + "/hall.tgx");
    screen->setTexts("Start a new registration project.", "Open a project from disk.");
    EXPECT_TRUE(screen->createText()->toPlainText().startsWith("Create"));
    EXPECT_TRUE(screen->loadText()->toPlainText().endsWith("Open a project from disk."));
    EXPECT_FALSE(screen->createButton()->pixmap().isNull());
    EXPECT_FALSE(screen->loadButton()->pixmap().isNull());
    EXPECT_EQ(screen->createButton()->size(), QSize(100, 100));

    parent.show();
    screen->slotShow();
    const QImage image = parent.grab().toImage();
    EXPECT_FALSE(Noxa::Test::save_screenshot(image, "start_screen").isEmpty());
    // the create button carries its picture: the coloured plus of the icon
    const QRect button(screen->createButton()->mapTo(&parent, QPoint(0, 0)), QSize(100, 100));
    // A cut of 100 x 100 pixels, taken in the parent's coordinates because the grabbed image
    // starts at the parent's origin.
    const QImage inside = image.copy(button);
    int coloured = 0;
    for (int y = 0; y < inside.height(); ++y)
        for (int x = 0; x < inside.width(); ++x)
            coloured += QColor(inside.pixel(x, y)).hsvSaturation() > 80;
    // Greys have saturation 0 on a scale to 255, so a blank or grey button counts nothing. Fifty
    // of 10,000 pixels is a low bar that leaves room for the icon's exact shape.
    EXPECT_GT(coloured, 50);
}

// The screen lies over the viewer and the scan tree: it takes the mouse, but what lies beneath
// stays visible through its all but transparent background.
TEST_F(StartScreen, WhatLiesBeneathShowsThrough)
{
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 30));
    parent.setPalette(palette);
    parent.show();
    screen->slotShow();
    const QImage image = parent.grab().toImage();
    EXPECT_FALSE(Noxa::Test::save_screenshot(image, "start_screen_over_red").isEmpty());
    // Two opposite corners and the middle of the left edge of the 800 x 600 window, away from the
    // screen's own content.
    for (const QPoint& at : {QPoint(5, 5), QPoint(790, 590), QPoint(5, 300)}) {
        const QColor seen(image.pixel(at));
        // The limits allow only a faint veil over the 200, 30, 30 beneath. A white one at 10%
        // lifts green to about 53 and passes; at 20% it gives 75 and fails.
        EXPECT_GT(seen.red(), 180) << at.x() << "," << at.y();
        EXPECT_LT(seen.green(), 60) << at.x() << "," << at.y();
    }
}

} // namespace
