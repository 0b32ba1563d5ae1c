// The snapshot chooser: which snapshot files it lists with which time and name, and which path it
// hands on for "Ok" and a double click.

#include "app/Widgets/RegistrationSnapshotDialog.h"

#include "app/Data/AppData.h"
#include "app/Data/RegistrationSnapshot.h"
#include "app/ScreenshotDir.h"
#include "support/StreamCapture.h"

#include <QDateTime>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

// Nothing is created under this path; the chooser builds its lines from the file names alone.
const QString kDir = "/project/site.tgx.data/RegistrationSnapshots/";

// A chooser over a window with a tool bar, fed from the files member instead of a project. The
// source lambda reads files when the chooser asks for it, so a test sets files first and then
// calls slotShow.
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
    // The rectangle is in viewport coordinates, so clicks that use it must go to tree->viewport()
    // and not to the tree.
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
    // The name is what follows the second underscore, so "my_snap" keeps its own underscore, and
    // only the last ".json" is cut off. "notes.json" has no such parts and is left out.
    // "a_b_c.json" has them, but "a_b" is no time, so its line has an empty time and the name "c".
    // The milliseconds are not shown.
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
    // Row 3 is files[4], because "notes.json" has no line. A row number is therefore no index into
    // the file list, and the path has to come from the item itself.
    EXPECT_EQ(chooser->mp_tw_snapshots->topLevelItem(3)->data(0, RegistrationSnapshotDialog::kPathRole),
              kDir + "a_b_c.json");
    // The chooser also prints the stamps to std::cout, as they stand in the file names.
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
    // takeFirst empties the spy, so the next count covers only what follows.
    EXPECT_EQ(opened.takeFirst().at(0).toString(), files[0]);
    EXPECT_TRUE(chooser->isVisible()); // the receiver hides it once it restores

    // A double click: the first press selects the line, the second is the double click.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, lineRect(1).center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, lineRect(1).center());
    // One signal for both clicks: selecting the line does not hand on a path by itself.
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.takeFirst().at(0).toString(), files[1]);

    QTest::mouseClick(chooser->mp_b_cancel, Qt::LeftButton);
    EXPECT_TRUE(chooser->isHidden());
    EXPECT_EQ(opened.count(), 0);
}

// Runs the chooser on a project on disk, from saving two snapshots to restoring the chosen one.
TEST(SnapshotChooserProject, ListsTheProjectSnapshotsAndTheChosenOneRestores)
{
    QTemporaryDir dir;
    AppData app;
    ASSERT_TRUE(app.createProject(dir.filePath("site.tgx")));
    // The project shares this object, so setting "sop" through pos below changes what the next
    // snapshot records.
    auto pos = std::make_shared<ScanProjectData::ScanPos>();
    pos->header.setString("name", "ScanPos001");
    pos->header.setString("hash", "hash0001");
    app.projectData.scan_positions.push_back(pos);
    ASSERT_TRUE(QDir().mkpath(app.registrationSnapshotFolder()));

    // Two registrations of the one scan position, x = 1 then x = 2.
    const int64_t t0 = QDateTime(QDate(2021, 3, 17), QTime(16, 26, 57, 123)).toMSecsSinceEpoch();
    for (int k = 1; k <= 2; ++k) {
        Eigen::Matrix4d sop = Eigen::Matrix4d::Identity();
        // Element (0, 3) is the x translation. After the loop the project holds 2, so the 1
        // expected at the end can only come from the restored snapshot.
        sop(0, 3) = k;
        pos->header.setMatrix("sop", sop);
        RegistrationSnapshot snapshot;
        snapshot.header.setInt("timestamp", t0 + 1000 * k);
        snapshot.header.setString("name", k == 1 ? "first" : "second");
        snapshot.create(app.projectData);
        ASSERT_TRUE(snapshot.save(app.registrationSnapshotFileName(snapshot)));
    }

    QWidget window;
    window.resize(600, 400);
    // Declared after the window, so it is destroyed first and leaves the window's children; in the
    // other order the window would delete an object on the stack. It works without a tool bar too.
    RegistrationSnapshotDialog chooser(&window, nullptr);
    chooser.setFileSource([&app] { return app.registrationSnapshotFiles(); });
    // The receiver hides the panel, then restores.
    QObject::connect(&chooser, &RegistrationSnapshotDialog::signalOpen, [&](const QString& file) {
        chooser.slotHide();
        RegistrationSnapshot snapshot;
        // A failing ASSERT_TRUE leaves only this lambda, not the test.
        ASSERT_TRUE(snapshot.load(file));
        EXPECT_EQ(snapshot.restore(app.projectData), 1);
    });
    window.show();
    StreamCapture out(std::cout);
    chooser.slotShow();
    ASSERT_EQ(chooser.mp_tw_snapshots->topLevelItemCount(), 2);
    EXPECT_EQ(chooser.mp_tw_snapshots->topLevelItem(0)->text(0), "2021-03-17 16:26:58");
    EXPECT_EQ(chooser.mp_tw_snapshots->topLevelItem(0)->text(1), "first");

    // The lambda is connected directly, so the panel is hidden and the snapshot restored by the
    // time the slot returns. A double click in the name column counts as well.
    chooser.slotItemDoubleClicked(chooser.mp_tw_snapshots->topLevelItem(0), 1);
    EXPECT_TRUE(chooser.isHidden());
    EXPECT_EQ(app.projectData.scanpos_sop(0)(0, 3), 1.0);

    app.clear(); // no project: nothing to list
    chooser.slotShow();
    EXPECT_EQ(chooser.mp_tw_snapshots->topLevelItemCount(), 0);
}
