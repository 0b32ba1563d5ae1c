// The cleanup manager on a project folder: listing, adding, renaming, duplicating, deleting and
// choosing the active cleanup, with the index, the cleanup files on disk and the scans' edits
// checked after "Apply" and "Cancel".

#include "app/Widgets/CleanupDialog.h"

#include "../Data/ScanListSupport.h"
#include "app/ScreenshotDir.h"
#include "support/LogCapture.h"
#include "support/ReadOnlyFolder.h"
#include "support/StreamCapture.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <deque>

using namespace Noxa;
using Noxa::Test::LogCapture;
using Noxa::Test::make_scan;
using Noxa::Test::sphere_step;
using Noxa::Test::StreamCapture;

namespace {

// An unreadable or missing file gives the same empty array as an empty one, so a test that must
// tell these apart needs a second check, such as isEmpty() on the source or QFileInfo::isFile().
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test starts with two saved cleanups: Walls with one edit stamped 1000, and Floor with two
// stamped 2000 and 2001. Walls is active and its edit is on scan 0. The stamps identify the edits,
// so edits0() tells which cleanup's edits the scans carry. Changes made through the dialog's slots
// stay pending in the panel, where lines() reads them, until slotOk() brings them to the index,
// where tags() and infoNamed() read them.
class CleanupManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        dataDir = QDir(dir.path()).filePath("site.tgx.data");
        // The cleanup files go into this folder, so it has to exist before addCleanup() saves the
        // first one.
        ASSERT_TRUE(QDir().mkpath(dataDir + "/Cleanups"));
        Noxa::Test::make_project(data, dataDir, 2);
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(scans.addScan(make_scan(i), {}));
        index = std::make_unique<CleanupData>(dataDir);
        // addCleanup() leaves its own edits on the scans. After the second call they carry Floor's
        // two steps, which is why Walls' edit is put back below.
        walls = addCleanup("Walls", 1, 1000);
        floor = addCleanup("Floor", 2, 2000);
        ASSERT_TRUE(index->setActiveCleanupFile(walls));
        setEdits(1, 1000); // the active cleanup's edits are on the scans

        window.resize(800, 500);
        toolbox = new QWidget(&window);
        toolbox->setGeometry(0, 0, 800, 40);
        dialog = new CleanupDialog(&window, toolbox);
        // The index is handed over as a getter, so a test can swap in one that returns null to
        // stand for a closed project.
        dialog->setProject([this] { return index.get(); }, &scans);
        // Replaces the modal name dialog, which would block the test. Each request takes the next
        // queued name; an empty queue answers false, as a cancelled dialog does, and leaves `name`
        // untouched.
        dialog->setNameAsker([this](QWidget*, QString& name) {
            if (names.empty())
                return false;
            name = names.front();
            names.pop_front();
            return true;
        });
        window.show();
    }
    // `steps` edit steps on scan 0, stamped from `stamp` on.
    void setEdits(int steps, int64_t stamp)
    {
        // Every scan is cleared first, so nothing from an earlier call survives on scan 1 either.
        // With steps = 2 and stamp = 2000, scan 0 then gets the stamps 2000 and 2001.
        for (const ScanPtr& scan : scans)
            scan->userEdits.clear();
        for (int k = 0; k < steps; ++k)
            scans[0]->userEdits.push_back(sphere_step(Vec3f(float(k), 0, 0), 0.5f, stamp + k));
    }
    // Registers a cleanup and writes its file from the scans, replacing whatever edits they had;
    // the caller must restore those it still needs. The save is checked with EXPECT because
    // gtest's ASSERT macros need a function returning void.
    QString addCleanup(const QString& name, int steps, int64_t stamp)
    {
        CleanupData::Info info(name);
        index->addCleanupFile(info);
        setEdits(steps, stamp);
        EXPECT_TRUE(scans.saveCleanup(index->cleanupFile(info.hashId), false));
        return info.hashId;
    }
    // Stamps of scan 0's edits in their stored order. Comparing them shows whether edits were
    // kept, reloaded or reset.
    std::vector<int64_t> edits0() const
    {
        std::vector<int64_t> out;
        for (const SelectionOps& s : scans[0]->userEdits)
            out.push_back(s.timestamp);
        return out;
    }
    // Finds a line by the name shown in column 1, so a renamed entry has to be looked up by its
    // new name. Gives null if no line matches.
    QTreeWidgetItem* entry(const QString& name) const
    {
        for (int i = 0; i < dialog->mp_tw_cleanups->topLevelItemCount(); ++i)
            if (dialog->mp_tw_cleanups->topLevelItem(i)->text(1) == name)
                return dialog->mp_tw_cleanups->topLevelItem(i);
        return nullptr;
    }
    // "name:status" of every line.
    std::vector<QString> lines() const
    {
        std::vector<QString> out;
        for (int i = 0; i < dialog->mp_tw_cleanups->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = dialog->mp_tw_cleanups->topLevelItem(i);
            out.push_back(item->text(1) + ":" + item->text(2));
        }
        return out;
    }
    // Names in index order, without the "No Cleanup" line, which exists in the panel but not in
    // the index.
    std::vector<QString> tags() const
    {
        std::vector<QString> out;
        for (const CleanupData::Info& info : index->infos())
            out.push_back(info.userTag);
        return out;
    }
    // The pointer refers to an element of what infos() returns, so it relies on that being a
    // reference to the index's own storage. The tests fetch it after slotOk(), once the index has
    // its new entries.
    const CleanupData::Info* infoNamed(const QString& tag) const
    {
        for (const CleanupData::Info& info : index->infos())
            if (info.userTag == tag)
                return &info;
        return nullptr;
    }

    // Members are destroyed in reverse order: the window and its child widgets go before the
    // index, the scans and the project data they work with, and the temporary folder goes last of
    // these.
    QTemporaryDir dir;
    QString dataDir;
    ScanProjectData data;
    ScanPtrVec scans{&data};
    std::unique_ptr<CleanupData> index;
    QString walls, floor;
    QWidget window;
    QWidget* toolbox = nullptr;
    CleanupDialog* dialog = nullptr;
    std::deque<QString> names;
    // Holds std::cout for the whole test. The local `out` vectors in the helpers above hide this
    // member.
    StreamCapture out{std::cout};
};

} // namespace

TEST_F(CleanupManager, ListsNoCleanupFirstThenTheIndexWithTheActiveMarked)
{
    dialog->slotShow();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(lines(), (std::vector<QString>{"No Cleanup:", "Walls:Active", "Floor:"}));
    const QTreeWidgetItem* w = entry("Walls");
    // The hash id stored on column 0 ties a line to its index entry; names can change, the id
    // stays.
    EXPECT_EQ(w->data(0, CleanupDialog::HashRole).toString(), walls);
    EXPECT_EQ(
        w->text(0),
        QDateTime::fromMSecsSinceEpoch(index->findInfo(walls)->timestamp).toString("yyyy-MM-dd hh:mm:ss"));
    // "No Cleanup" has no index entry and therefore no timestamp to show.
    EXPECT_TRUE(entry("No Cleanup")->text(0).isEmpty());
    Noxa::Test::save_screenshot(window.grab().toImage(), "cleanup_manager");

    // Without a project the panel stays hidden.
    dialog->slotHide();
    dialog->setProject([] { return nullptr; }, &scans);
    dialog->slotShow();
    EXPECT_TRUE(dialog->isHidden());
}

TEST_F(CleanupManager, AddedAndRenamedCleanupBecomesActiveWithTheCurrentEditsAsItsFile)
{
    QSignalSpy changed(dialog, &CleanupDialog::signalCleanupChanged);
    dialog->slotShow();
    dialog->slotAddCleanup(); // name dialog cancelled: nothing
    names = {"A"};
    dialog->slotAddCleanup();
    // A single new line shows that the cancelled request before it added nothing. Adding also
    // moves the active mark from Walls to the new entry, still pending.
    EXPECT_EQ(lines(), (std::vector<QString>{"No Cleanup:", "Walls:", "Floor:", "A:Active"}));
    names = {"B"};
    // Renames an entry the index does not know yet, so "A" must not turn up there after the click
    // on OK.
    dialog->slotSetNewName(entry("A"));
    QTest::mouseClick(dialog->mp_b_ok, Qt::LeftButton);

    EXPECT_TRUE(dialog->isHidden());
    // The add and the rename are applied together and announced by one signal.
    EXPECT_EQ(changed.count(), 1);
    const CleanupData::Info* b = infoNamed("B");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(CleanupData::isValidId(b->hashId));
    EXPECT_EQ(index->activeId(), b->hashId);
    EXPECT_EQ(edits0(), (std::vector<int64_t>{1000})); // the scans keep their edits...
    // A second scan list reads the file back from disk, so the check does not depend on the edits
    // still held in `scans`.
    ScanPtrVec reread(&data);
    ASSERT_TRUE(reread.addScan(make_scan(0), {}));
    ASSERT_TRUE(reread.loadCleanup(index->activeCleanupFile())); // ...which are its file now
    EXPECT_EQ(reread[0]->userEdits.size(), 1u);

    // "Add Cleanup" then "Cancel" leaves the index alone.
    dialog->slotShow();
    names = {"C"};
    dialog->slotAddCleanup();
    QTest::mouseClick(dialog->mp_b_cancel, Qt::LeftButton);
    EXPECT_EQ(tags(), (std::vector<QString>{"Walls", "Floor", "B"}));
    dialog->slotShow();
    // "No Cleanup" plus Walls, Floor and B make four lines: reopening rebuilds the list from the
    // index, and the cancelled "C" does not linger.
    EXPECT_EQ(lines().size(), 4u);
}

TEST_F(CleanupManager, DuplicateCopiesTheSourceFileAndLoadsItsEdits)
{
    dialog->slotShow();
    names = {"Floor copy"};
    dialog->slotDuplicate(entry("Floor"));
    dialog->slotOk();
    const CleanupData::Info* copy = infoNamed("Floor copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(index->activeId(), copy->hashId);
    const QByteArray source = contents(index->cleanupFile(floor));
    // Without this check two unreadable files would compare equal below, since contents() gives an
    // empty array for both.
    ASSERT_FALSE(source.isEmpty());
    EXPECT_EQ(contents(index->cleanupFile(copy->hashId)), source);
    // The duplicate became active, so Floor's two edits replace the 1000 that SetUp put on the
    // scan.
    EXPECT_EQ(edits0(), (std::vector<int64_t>{2000, 2001}));
}

TEST_F(CleanupManager, DeletingTheActiveCleanupActivatesNoCleanupAndResetsTheEdits)
{
    QSignalSpy changed(dialog, &CleanupDialog::signalCleanupChanged);
    dialog->slotShow();
    dialog->slotToggleDelete(entry("Walls"));
    EXPECT_EQ(lines(), (std::vector<QString>{"No Cleanup:Active", "Walls:Deleted", "Floor:"}));
    dialog->slotToggleDelete(entry("Walls")); // unmarking does not bring the active mark back
    EXPECT_EQ(lines(), (std::vector<QString>{"No Cleanup:Active", "Walls:", "Floor:"}));
    dialog->slotToggleDelete(entry("Walls"));
    dialog->slotItemDoubleClicked(entry("Walls"), 1); // a deleted entry cannot become active
    EXPECT_EQ(lines(), (std::vector<QString>{"No Cleanup:Active", "Walls:Deleted", "Floor:"}));

    // The path is taken before slotOk(), while the index still has the entry.
    const QString wallsFile = index->cleanupFile(walls);
    dialog->slotOk();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(tags(), (std::vector<QString>{"Floor"}));
    EXPECT_TRUE(index->activeId().isEmpty());
    EXPECT_TRUE(edits0().empty());
    EXPECT_TRUE(QFile::exists(wallsFile)); // only the index forgets it

    // No change, "No Cleanup" still active: the edits are reset again, without a signal.
    setEdits(1, 5000);
    dialog->slotShow();
    dialog->slotOk();
    EXPECT_TRUE(dialog->isHidden());
    // Still the one signal from the deletion; the second OK had no change to announce.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(edits0().empty());
}

TEST_F(CleanupManager, RenamingTheActiveCleanupKeepsItWithoutReloading)
{
    QSignalSpy changed(dialog, &CleanupDialog::signalCleanupChanged);
    // These stamps differ from the 1000 in Walls' file, so a reload on OK would show up as {1000}
    // instead of 7000 to 7002.
    setEdits(3, 7000); // unsaved edits of the active cleanup
    dialog->slotShow();
    names = {"Outer walls"};
    dialog->slotSetNewName(entry("Walls"));
    dialog->slotOk();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(index->findInfo(walls)->userTag, "Outer walls");
    EXPECT_EQ(index->activeId(), walls);
    EXPECT_EQ(edits0(), (std::vector<int64_t>{7000, 7001, 7002}));

    // Switching to another cleanup loads its file.
    dialog->slotShow();
    dialog->slotItemDoubleClicked(entry("Floor"), 0);
    dialog->slotOk();
    EXPECT_EQ(index->activeId(), floor);
    EXPECT_EQ(edits0(), (std::vector<int64_t>{2000, 2001}));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(CleanupManager, ContextMenuOffersWhatEachEntryAllows)
{
    dialog->slotShow();
    names = {"New"};
    dialog->slotAddCleanup();
    dialog->slotToggleDelete(entry("Floor"));
    struct Case
    {
        const char* entry;
        QStringList actions;
    };
    // The expected texts are compared in menu order. A null entry stands for a click on empty
    // space. A deleted entry can only be undeleted, besides the general "Add Cleanup", and a
    // cleanup added in this session offers no "Delete".
    const Case cases[] = {
        {nullptr, {"Add Cleanup"}},
        {"No Cleanup", {"Add Cleanup", "Set Active"}},
        {"Walls", {"Add Cleanup", "Set Active", "Set Name", "Duplicate", "Delete"}},
        {"Floor", {"Add Cleanup", "Undelete"}},
        {"New", {"Add Cleanup", "Set Active", "Set Name", "Duplicate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry ? c.entry : "empty space");
        // The menu is inspected without being opened, so no popup loop blocks the test; the caller
        // owns it and deletes it.
        std::unique_ptr<QMenu> menu(dialog->createPopupMenu(c.entry ? entry(c.entry) : nullptr));
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        EXPECT_EQ(texts, c.actions);
    }
    // The entries act on their line.
    std::unique_ptr<QMenu> menu(dialog->createPopupMenu(entry("Floor")));
    // Relies on "Undelete" being the last action of a deleted entry, as the table above checks.
    menu->actions().back()->trigger();
    EXPECT_EQ(entry("Floor")->text(2), "");
}

TEST_F(CleanupManager, DuplicateWithoutASourceFileKeepsThePanelOpenAndChangesNothing)
{
    LogCapture log;
    // Floor is not the active cleanup, so the missing file matters only as the source of the copy.
    QFile::remove(index->cleanupFile(floor));
    QSignalSpy changed(dialog, &CleanupDialog::signalCleanupChanged);
    dialog->slotShow();
    names = {"Copy"};
    dialog->slotDuplicate(entry("Floor"));
    dialog->slotOk();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->errorText().startsWith("Could not copy cleanup file: "));
    EXPECT_TRUE(dialog->mp_l_error->isVisibleTo(dialog));
    EXPECT_EQ(changed.count(), 0);
    // The duplicate is taken back out of the index, and Walls stays active although the duplicate
    // was to replace it.
    EXPECT_EQ(tags(), (std::vector<QString>{"Walls", "Floor"}));
    EXPECT_EQ(index->activeId(), walls);
    EXPECT_NE(log.errors().find("Could not copy cleanup file: "), std::string::npos);
    Noxa::Test::save_screenshot(window.grab().toImage(), "cleanup_manager_copy_error");
}

TEST_F(CleanupManager, FailedCopyTakesTheDuplicateOutAndKeepsTheActiveCleanup)
{
    const QString folder = QDir(dataDir).filePath("Cleanups");
    Noxa::Test::ReadOnlyFolder readOnly(folder.toStdString());
    // Where the write protection does not take hold the copy would succeed, and the failure
    // checked below would not occur.
    if (!readOnly.active())
        GTEST_SKIP() << "the folder cannot be made unwritable here";
    LogCapture log;
    QSignalSpy changed(dialog, &CleanupDialog::signalCleanupChanged);
    dialog->slotShow();
    // The names are used up in order: "Walls 2" goes to the duplicate and "Kept name" to the
    // rename of Floor.
    names = {"Walls 2", "Kept name"};
    dialog->slotDuplicate(entry("Walls"));
    dialog->slotSetNewName(entry("Floor"));
    dialog->slotOk();

    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->errorText().contains(index->cleanupFile(walls)));
    EXPECT_EQ(tags(), (std::vector<QString>{"Walls", "Kept name"})); // the rename went through
    EXPECT_EQ(index->activeId(), walls);
    // The signal comes even though the panel stays open with an error, because the rename did
    // change the index.
    EXPECT_EQ(changed.count(), 1);
    // The panel again matches the index: the failed duplicate's line is gone and the active mark
    // is back on Walls.
    EXPECT_EQ(lines(), (std::vector<QString>{"No Cleanup:", "Walls:Active", "Kept name:"}));
}

TEST_F(CleanupManager, DuplicateOfANewCleanupStartsFromTheCurrentEdits)
{
    dialog->slotShow();
    names = {"Fresh", "Fresh copy"};
    dialog->slotAddCleanup();
    // "Fresh" is still pending here and has no file to copy. Unlike a saved cleanup whose file is
    // missing, this is no error: the scans keep their edit 1000 and the copy gets a file of its
    // own.
    dialog->slotDuplicate(entry("Fresh"));
    dialog->slotOk();
    EXPECT_TRUE(dialog->isHidden());
    const CleanupData::Info* copy = infoNamed("Fresh copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(index->activeId(), copy->hashId);
    EXPECT_TRUE(QFile::exists(index->activeCleanupFile()));
    EXPECT_EQ(edits0(), (std::vector<int64_t>{1000}));
}

TEST_F(CleanupManager, TheActiveCleanupAlwaysHasAFile)
{
    QFile::remove(index->cleanupFile(walls)); // e.g. never saved
    QSignalSpy changed(dialog, &CleanupDialog::signalCleanupChanged);
    dialog->slotShow();
    // Nothing was changed in the panel, yet OK writes the missing file from the scans' current
    // edits. The index stays the same, so no signal is sent.
    dialog->slotOk();
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(index->activeId(), walls);
    ScanPtrVec reread(&data);
    ASSERT_TRUE(reread.addScan(make_scan(0), {}));
    ASSERT_TRUE(reread.loadCleanup(index->cleanupFile(walls)));
    EXPECT_EQ(reread[0]->userEdits.size(), 1u); // the edits the scans had
}

// A cleanup whose file cannot be read does not become active: the scans keep the edits of the
// active one, the panel says which file and why, and the file stays as it is.
TEST_F(CleanupManager, AnUnreadableCleanupIsNotActivatedAndItsFileIsKept)
{
    const QString floorFile = index->cleanupFile(floor);
    {
        // Truncating leaves a file of zero bytes, and the inner scope closes it before the dialog
        // reads it.
        QFile f(floorFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    LogCapture log;
    dialog->slotShow();
    dialog->slotItemDoubleClicked(entry("Floor"), 0);
    dialog->slotOk();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->errorText().contains(floorFile)) << dialog->errorText().toStdString();
    EXPECT_TRUE(dialog->errorText().contains("the file is empty")) << dialog->errorText().toStdString();
    EXPECT_EQ(index->activeId(), walls);
    EXPECT_EQ(edits0(), (std::vector<int64_t>{1000}));
    EXPECT_EQ(lines(), (std::vector<QString>{"No Cleanup:", "Walls:Active", "Floor:"}));
    EXPECT_TRUE(contents(floorFile).isEmpty());
    // contents() would also be empty for a deleted file, so this check is what proves that the
    // file is still there.
    EXPECT_TRUE(QFileInfo(floorFile).isFile());
}

// Both conditions are needed for success: an empty name is refused even when accepted, and a
// cancelled dialog is refused whatever was typed.
TEST(CleanupNameDialog, AsksWithItsTitleAndAcceptsOnlyAConfirmedNonEmptyName)
{
    struct Case
    {
        QString typed;
        bool accept;
        bool expected;
    };
    for (const Case& c : {Case{"Roof", true, true}, Case{"", true, false}, Case{"Roof", false, false}}) {
        SCOPED_TRACE(c.typed.toStdString() + (c.accept ? " accepted" : " cancelled"));
        QString seenTitle, seenLabel, seenText;
        // askNameDialog() blocks in its modal loop, so the answer is queued beforehand; the timer
        // fires once that loop runs and finds the dialog as the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(input, nullptr);
            seenTitle = input->windowTitle();
            seenLabel = input->labelText();
            seenText = input->textValue();
            input->setTextValue(c.typed);
            c.accept ? input->accept() : input->reject();
        });
        // A recognisable start value shows that a refused name leaves the caller's string alone.
        // It also differs from the "User cleanup" checked below, so the dialog's preset text does
        // not come from this argument.
        QString name = "unchanged";
        EXPECT_EQ(CleanupDialog::askNameDialog(nullptr, name), c.expected);
        EXPECT_EQ(seenTitle, "Set the name of this cleanup");
        EXPECT_EQ(seenLabel, "Cleanup name:");
        EXPECT_EQ(seenText, "User cleanup");
        EXPECT_EQ(name, c.expected ? c.typed : QString("unchanged"));
    }
}
