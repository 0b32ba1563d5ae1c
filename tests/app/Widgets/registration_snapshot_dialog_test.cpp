// The snapshot chooser: which snapshot files it lists with which time and name, and which path it
// hands on for "Ok" and a double click.

#include "app/Widgets/RegistrationSnapshotDialog.h"

#include "app/ScreenshotDir.h"
#include "support/StreamCapture.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

const QString kDir = "/project/site.tgx.data/RegistrationSnapshots/";

class SnapshotChooser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(800, 500);
        toolbox = new QWidget(&window);
        toolbox->setGeometry(0, 0, 800, 40);
        chooser = new RegistrationSnapshotDialog(&window, toolbox);
        chooser->setFileSource([this] { return files; });
        window.show();
    }
    std::vector<std::pair<QString, QString>> lines() const
    {
        std::vector<std::pair<QString, QString>> out;
        for (int i = 0; i < chooser->mp_tw_snapshots->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = chooser->mp_tw_snapshots->topLevelItem(i);
            out.emplace_back(item->text(0), item->text(1));
        }
        return out;
    }
    QRect lineRect(int row) const
    {
        QTreeWidget* tree = chooser->mp_tw_snapshots;
        return tree->visualItemRect(tree->topLevelItem(row));
    }

    QWidget window;
    QWidget* toolbox = nullptr;
    RegistrationSnapshotDialog* chooser = nullptr;
    QStringList files;
    StreamCapture out{std::cout};
};

} // namespace

TEST_F(SnapshotChooser, ListsTimeAndNameOfEachStampedFileInListOrder)
{
    files = QStringList{kDir + "2021-03-17_16-26-57-123_Before levelling.json",
                        kDir + "2021-03-17_16-26-58-001_my_snap.json",
                        kDir + "2021-03-17_16-27-00-000_.json",
                        kDir + "notes.json",
                        kDir + "a_b_c.json",
                        kDir + "2021-03-18_08-00-00-500_after registration.backup.json"};
    chooser->slotShow();
    ASSERT_TRUE(chooser->isVisible());
    using Line = std::pair<QString, QString>;
    EXPECT_EQ(lines(), (std::vector<Line>{{"2021-03-17 16:26:57", "Before levelling"},
                                          {"2021-03-17 16:26:58", "my_snap"},
                                          {"2021-03-17 16:27:00", ""},
                                          {"", "c"},
                                          {"2021-03-18 08:00:00", "after registration.backup"}}));
    EXPECT_EQ(chooser->mp_tw_snapshots->topLevelItem(3)->data(0, RegistrationSnapshotDialog::kPathRole),
              kDir + "a_b_c.json");
    EXPECT_NE(out.text().find("2021-03-17_16-26-57-123\n"), std::string::npos);
    Noxa::Test::save_screenshot(window.grab().toImage(), "snapshot_chooser");

    // Every show reads the list again; no project gives an empty list.
    files.clear();
    chooser->slotShow();
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_TRUE(lines().empty());
}

TEST_F(SnapshotChooser, OkAndDoubleClickHandOnTheChosenPath)
{
    files = QStringList{kDir + "2021-03-17_16-26-57-123_first.json",
                        kDir + "2021-03-17_16-30-00-000_second.json"};
    chooser->slotShow();
    QSignalSpy opened(chooser, &RegistrationSnapshotDialog::signalOpen);

    // Nothing selected: "Ok" closes the panel without a choice.
    QTest::mouseClick(chooser->mp_b_ok, Qt::LeftButton);
    EXPECT_TRUE(chooser->isHidden());
    EXPECT_EQ(opened.count(), 0);

    chooser->slotShow();
    QTreeWidget* tree = chooser->mp_tw_snapshots;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, lineRect(0).center());
    QTest::mouseClick(chooser->mp_b_ok, Qt::LeftButton);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.takeFirst().at(0).toString(), files[0]);
    EXPECT_TRUE(chooser->isVisible()); // the receiver hides it once it restores

    // A double click: the first press selects the line, the second is the double click.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, lineRect(1).center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, lineRect(1).center());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.takeFirst().at(0).toString(), files[1]);

    QTest::mouseClick(chooser->mp_b_cancel, Qt::LeftButton);
    EXPECT_TRUE(chooser->isHidden());
    EXPECT_EQ(opened.count(), 0);
}
