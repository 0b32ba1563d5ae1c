// The application data without GL: the data folder beside the project file, creating, saving,
// loading and clearing a project, and deleting only files of the project.
#include "app/Data/AppData.h"

#include "ScanListSupport.h"
#include "base/File/JsonStore.h"
#include "support/FileContents.h"
#include "support/LogCapture.h"
#include "support/ScanPoses.h"
#include "support/SelectionFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::LogCapture;
using Noxa::Test::pose_at;

namespace {

// Appends a scan position and its scan as the import and the main window do.
void add_position(AppData& app, const std::string& name, const Eigen::Matrix4d& sop,
                  const std::vector<std::string>& groups)
{
    // The scan's id is its index in the project record, so the position is appended before the
    // count is read: the first one gives 1 - 1 = 0. Record and scan list have to grow together, or
    // the ids would point at the wrong positions.
    auto pos = std::make_shared<ScanProjectData::ScanPos>();
    pos->header.setString("name", name);
    pos->header.setMatrix("sop", sop);
    pos->header.setStringVec("groupHierarchy", groups);
    app.projectData.scan_positions.push_back(pos);
    const int id = int(app.projectData.scanpos_count()) - 1;
    // A failed assertion in a helper leaves only the helper. The calling test goes on, with the
    // failure recorded.
    ASSERT_TRUE(app.scans.addScan(std::make_shared<Scan>(id, QString::fromStdString(name), sop), groups));
}

// A scan position "A" with edits that the active cleanup file `id` ("Boden weg") is to hold.
void add_position_with_active_cleanup(AppData& app, const QString& id)
{
    // Setting the hash id by hand makes the file name predictable, "Cleanups/<id>.3dedit", so a
    // test can put a link in its place.
    add_position(app, "A", pose_at(1, 0), {});
    CleanupData::Info info("Boden weg");
    info.hashId = id;
    app.cleanupData->addCleanupFile(info);
    ASSERT_TRUE(app.cleanupData->setActiveCleanupFile(id));
    app.scans[0]->userEdits = Noxa::Test::edits_removing_sphere(Vec3f(1, 0, 0), 0.5f);
    // Marks the edits as not yet stored. A failed save has to leave this mark standing, which one
    // of the tests below checks.
    app.scans[0]->userEdits.set_changed(true);
}

// Looks at one level only and returns bare names, folders included. Hidden entries are listed too,
// so a leftover with a leading dot would not go unnoticed. A folder that does not exist gives an
// empty list.
QStringList files_below(const QString& dir)
{
    QStringList out;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        out << f.fileName();
    return out;
}

} // namespace

TEST(AppData, DataFolderSitsBesideTheProjectFile)
{
    struct Case
    {
        const char* project;
        const char* existing; // made beside the project first
        const char* expected;
    };
    // The first two rows use the same project name and differ only in what is already on disk.
    // With "a.b.data" present, only the last suffix is dropped to form the folder's name.
    // Otherwise ".data" is added to the full name, which keeps "a.b.tgx" apart from a file such as
    // "a.b.txt".
    const Case cases[] = {
        {"a.b.tgx", nullptr, "a.b.tgx.data"}, // a new project: the full file name
        {"a.b.tgx", "a.b.data", "a.b.data"},  // an older project's folder is kept
        {"site.tgx", nullptr, "site.tgx.data"},
    };
    for (const Case& c : cases) {
        // A new folder for each row, since the data folder made by one row would count as an
        // existing one for the next.
        QTemporaryDir dir;
        if (c.existing)
            ASSERT_TRUE(QDir(dir.path()).mkdir(c.existing));
        AppData app;
        ASSERT_TRUE(app.createProject(dir.filePath(c.project)));
        EXPECT_EQ(app.dataDirectory(), QDir(dir.path()).absoluteFilePath(c.expected)) << c.project;
        EXPECT_TRUE(QFileInfo::exists(app.scanProjectFile())) << c.project;
        EXPECT_EQ(app.scanProjectFile(), app.dataDirectory() + "/ScanProject.json");
    }
    // Without a project the data folder is an empty string, not a relative or default path that a
    // caller could go on to write into.
    AppData none;
    EXPECT_TRUE(none.dataDirectory().isEmpty());
    EXPECT_FALSE(none.projectExists());
}

TEST(AppData, NoProjectOpenMeansNothingIsWritten)
{
    QTemporaryDir dir;
    AppData app;
    EXPECT_FALSE(app.saveProject());
    EXPECT_TRUE(files_below(dir.path()).isEmpty());

    // A load that fails leaves nothing open that a later save could write over the project with.
    const QString project = dir.filePath("site.tgx");
    ASSERT_TRUE(app.createProject(project));
    add_position(app, "North", pose_at(1, 0), {});
    ASSERT_TRUE(app.saveProject());
    // With only the scan record gone, the project file itself still reads well, so the load fails
    // part way, after it has begun to take the project in.
    QFile::remove(app.scanProjectFile());
    // The bytes are kept so that the comparison further down can prove the project file untouched
    // by the failed load and by the save attempted after it.
    const QByteArray before = [&] {
        QFile f(project);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    LogCapture log;
    EXPECT_FALSE(app.loadProject(project));
    EXPECT_NE(log.errors().find("Unable to load scan data: " + app.scanProjectFile().toStdString()),
              std::string::npos);
    // A failed load must end in the same state as no project at all: no scans, no positions and no
    // cleanup data. A half-loaded project that still counted as open would let the next save
    // replace good files with partial ones.
    EXPECT_FALSE(app.isProjectOpen());
    EXPECT_TRUE(app.scans.empty());
    EXPECT_EQ(app.projectData.scanpos_count(), 0u);
    EXPECT_EQ(app.cleanupData, nullptr);
    EXPECT_FALSE(app.saveProject());
    QFile f(project);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The record was deleted by the test, so its presence here would mean that the failed load or
    // the refused save had written a new one.
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath("site.tgx.data/ScanProject.json")));

    // The other way to fail: here the project file itself is missing, which is reported as a parse
    // error and again leaves nothing open.
    EXPECT_FALSE(app.loadProject(dir.filePath("missing.tgx")));
    EXPECT_NE(log.errors().find("Parse error: "), std::string::npos);
    EXPECT_FALSE(app.isProjectOpen());
}

TEST(AppData, SavedProjectLoadsBackWithPosesGroupsSettingsAndOneUndoState)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("sub/Werkhalle.tgx");
    // The parameter is built on this variable's address, so the variable and the tree are declared
    // outside the block and outlive both AppData objects. 0.25 has an exact float value, which
    // lets the reloaded setting be compared with plain equality.
    float sampling = 0.25f;
    Noxa::Test::ScanTree tree;
    {
        AppData app;
        app.scans.setTreeWidget(&tree);
        app.guiParameters.push_back(
            std::make_shared<ParameterImpl<float>>(&sampling, "sampling", "ICP", false));
        ASSERT_TRUE(app.createProject(project)); // the folder "sub" is made
        EXPECT_TRUE(QFileInfo(project).isFile());
        // A coordinate of survey size tests the precision of the stored pose. Near 512345
        // neighbouring float values lie 1/32 apart, far beyond the tolerance of 1e-12 used after
        // loading, so the value has to stay a double all the way through the file.
        add_position(app, "Nord", pose_at(512345.678, 0.3), {"Halle", "Ost"});
        add_position(app, "Süd", pose_at(2, 0), {"Halle"});
        add_position(app, "Dach", pose_at(3, 1.0), {});
        // Only the scan moves, while the record still holds the pose from the import. Finding 7.5
        // after loading proves that saving carries the current pose over into the record.
        app.scans[1]->setPose(pose_at(7.5, 0.1)); // moved since the import
        CleanupData::Info info("Boden weg");
        app.cleanupData->addCleanupFile(info);
        ASSERT_TRUE(app.cleanupData->setActiveCleanupFile(info.hashId));
        app.scans[2]->userEdits.push_back(Noxa::Test::sphere_step(Vec3f(1, 0, 0), 0.5f));
        // The two groups get opposite states, so a loader that opened or closed both alike would
        // fail. The parent item of scan 0 is the inner group "Ost", while that of scan 1 is
        // "Halle" itself.
        tree.findScanItem(0)->parent()->setExpanded(true);  // "Ost"
        tree.findScanItem(1)->parent()->setExpanded(false); // "Halle"
        ASSERT_TRUE(app.saveProject());

        QJsonObject root;
        // Reads the file directly instead of through AppData, so an error shared by saving and
        // loading cannot hide behind a successful round trip.
        ASSERT_TRUE(loadJsonRoot(project, root));
        EXPECT_EQ(root.value("Version").toInt(), 1);
        EXPECT_TRUE(root.value("GUISettings").toObject().value("ICP").toObject().contains("sampling"));
        EXPECT_TRUE(root.value("CleanupFiles").isObject());
        EXPECT_TRUE(root.value("ScanPosGroupExpansions").toObject().value("Ost").toBool());
        EXPECT_TRUE(QFileInfo::exists(app.cleanupData->activeCleanupFile()));
    }
    // The tree and the parameter are shared with the first half, so both are reset here. What is
    // found afterwards can then only have come from the file.
    tree.resetTree();
    sampling = 1.f;
    AppData app;
    app.scans.setTreeWidget(&tree);
    app.guiParameters.push_back(std::make_shared<ParameterImpl<float>>(&sampling, "sampling", "ICP", false));
    ASSERT_TRUE(app.loadProject(project));
    // Settings are applied by a call of their own after the project is loaded.
    ASSERT_TRUE(app.loadGUISettings());
    EXPECT_EQ(sampling, 0.25f);
    ASSERT_EQ(app.scans.size(), 3u);
    EXPECT_EQ(app.scans[1]->name, QString("Süd"));
    EXPECT_TRUE(app.scans[0]->pose().isApprox(pose_at(512345.678, 0.3), 1e-12));
    EXPECT_TRUE(app.scans[1]->pose().isApprox(pose_at(7.5, 0.1), 1e-12));
    std::vector<std::string> path;
    app.scans.groupPath(0, path);
    EXPECT_EQ(path, (std::vector<std::string>{"Halle", "Ost"}));
    EXPECT_TRUE(tree.findScanItem(0)->parent()->isExpanded());
    EXPECT_FALSE(tree.findScanItem(1)->parent()->isExpanded());
    ASSERT_NE(app.cleanupData, nullptr);
    EXPECT_EQ(app.cleanupData->dataDirectory(), app.dataDirectory());
    ASSERT_EQ(app.cleanupData->infos().size(), 1u);
    EXPECT_EQ(app.cleanupData->infos()[0].userTag, QString("Boden weg"));
    EXPECT_EQ(app.scans[2]->userEdits.size(), 1u); // from the active cleanup file
    EXPECT_TRUE(app.scans[0]->userEdits.empty());

    // The loaded project is itself the one undo state, so there is nothing before it to undo and
    // nothing after it to redo.
    EXPECT_EQ(app.undoStateCount(), 1u);
    EXPECT_FALSE(app.undo());
    EXPECT_FALSE(app.redo());
}

TEST(AppData, FailedSaveIsReportedAndTheOldRecordStays)
{
    QTemporaryDir dir;
    AppData app;
    ASSERT_TRUE(app.createProject(dir.filePath("site.tgx")));
    add_position(app, "A", pose_at(1, 0), {});
    ASSERT_TRUE(app.saveProject());

    // The record cannot be written: something else holds its name.
    const QString record = app.scanProjectFile();
    const QString aside = record + ".kept";
    // A folder under the record's name cannot be replaced by a file, which makes the write fail
    // without depending on permissions, and those would not stop a privileged user. The good
    // record is moved aside first so that it can be inspected afterwards.
    ASSERT_TRUE(QFile::rename(record, aside));
    ASSERT_TRUE(QDir().mkdir(record));
    add_position(app, "B", pose_at(2, 0), {});
    LogCapture log;
    EXPECT_FALSE(app.saveProject());
    EXPECT_NE(log.errors().find("Unable to store project file: " + record.toStdString()), std::string::npos);
    // The success message must not appear next to the error, or a user would believe the change
    // had been stored.
    EXPECT_EQ(log.infos().find("Project saved"), std::string::npos);
    ScanProjectData kept;
    ASSERT_TRUE(kept.load(aside.toStdString()));
    // Position "B" was added after the first save, so the record from that save still counts one
    // position.
    EXPECT_EQ(kept.scanpos_count(), 1u);

    // No temporary file is left beside the project file after the saves.
    for (const QString& name : files_below(dir.path()))
        EXPECT_TRUE(name == "site.tgx" || name == "site.tgx.data") << name.toStdString();
}

TEST(AppData, DeletesOnlyFilesInsideTheDataFolder)
{
    QTemporaryDir dir;
    AppData app;
    EXPECT_FALSE(app.removeDataFile(dir.filePath("x"))); // no project
    ASSERT_TRUE(app.createProject(dir.filePath("site.tgx")));
    const QString data = app.dataDirectory();
    // Makes the missing parent folders as well, and returns true only if the single byte was
    // accepted, so a failed setup stops the test before any deletion is tried.
    const auto touch = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    const QString inside = data + "/Cleanups/a.3dedit";
    const QString outside = dir.filePath("keep.txt");
    ASSERT_TRUE(touch(inside));
    ASSERT_TRUE(touch(outside));
    // The link's own path lies in the data folder but its target does not.
    ASSERT_TRUE(QFile::link(outside, data + "/link.txt"));

    LogCapture log;
    // Each entry tests a different rule: a plain outside path, one that starts with the data
    // folder's path but climbs out through "..", a link leading out, the project file beside the
    // folder, and the data folder itself. Comparing path prefixes alone would let the second and
    // third pass.
    const QString refused[] = {outside, data + "/../keep.txt", data + "/link.txt", dir.filePath("site.tgx"),
                               data};
    for (const QString& path : refused)
        EXPECT_FALSE(app.removeDataFile(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("site.tgx")));
    EXPECT_NE(log.errors().find("outside the project's data folder"), std::string::npos);

    // An ordinary file below the folder is still deleted, so the refusals above do not come from a
    // function that refuses everything.
    EXPECT_TRUE(app.removeDataFile(inside));
    EXPECT_FALSE(QFileInfo::exists(inside));
}

// A cleanup file is never written, nor read, through a link that leads out of the data folder: a
// linked "Cleanups" folder or a linked file. The save says so; opening such a project goes on
// without the edits and tells why.
TEST(AppData, CleanupFilesBehindLinksOutOfTheDataFolderAreRefused)
{
    const QString id = "Cln0Out42";
    for (const bool linked_folder : {true, false}) {
        SCOPED_TRACE(linked_folder ? "linked folder" : "linked file");
        QTemporaryDir dir;
        const QString outside = dir.filePath("elsewhere");
        ASSERT_TRUE(QDir().mkpath(outside));
        const QString project = dir.filePath("site.tgx");
        const QString target = outside + "/" + id + ".3dedit";
        {
            AppData app;
            ASSERT_TRUE(app.createProject(project));
            const QString cleanups = app.dataDirectory() + "/Cleanups";
            add_position_with_active_cleanup(app, id);
            // The first save has to succeed with ordinary files, since it writes the project file
            // that later leads the load to the linked cleanup.
            ASSERT_TRUE(app.saveProject()); // the project file names the cleanup from now on

            // then the folder or the file is replaced by a link that leads out
            if (linked_folder) {
                // The link takes over the folder's name and points at an empty folder, so a save
                // that followed it would create a new file outside. In the other branch the file
                // exists there already, and a save that followed the link would overwrite its
                // text.
                ASSERT_TRUE(QDir(cleanups).removeRecursively());
                ASSERT_TRUE(QFile::link(outside, cleanups));
            } else {
                Noxa::Test::write_file(target.toStdString(), "keep");
                ASSERT_TRUE(QFile::remove(cleanups + "/" + id + ".3dedit"));
                ASSERT_TRUE(QFile::link(target, cleanups + "/" + id + ".3dedit"));
            }
            // New edits with a different radius, marked as changed, give the save something to
            // write. With unchanged edits it could succeed without touching the cleanup file.
            app.scans[0]->userEdits = Noxa::Test::edits_removing_sphere(Vec3f(1, 0, 0), 0.25f);
            app.scans[0]->userEdits.set_changed(true);

            LogCapture log;
            // The path comes back empty instead of naming the link, so a caller cannot open it by
            // mistake.
            EXPECT_EQ(app.cleanupData->activeCleanupFile(), QString());
            EXPECT_FALSE(app.saveProject());
            EXPECT_NE(log.errors().find("Refused cleanup file outside the project's data folder"),
                      std::string::npos);
            EXPECT_NE(log.errors().find("Unable to store cleanup file"), std::string::npos);
            EXPECT_TRUE(app.scans[0]->userEdits.changed()); // kept for a save that can write them
        }
        const QStringList outside_before = files_below(outside);
        // Taken after the refused save, so it also shows that nothing was written there: the
        // folder case stays empty, and the file case holds just the one file the test made.
        EXPECT_EQ(outside_before, linked_folder ? QStringList() : QStringList{id + ".3dedit"});

        AppData app;
        LogCapture log;
        ASSERT_TRUE(app.loadProject(project));
        // Opening succeeds although the cleanup could not be read, so the notice is how the user
        // learns that edits are absent. It has to give both the reason and the cleanup's own name.
        ASSERT_EQ(app.openNotices().size(), 1);
        EXPECT_TRUE(app.openNotices()[0].contains("outside the project's data folder"))
            << app.openNotices()[0].toStdString();
        EXPECT_TRUE(app.openNotices()[0].contains("Boden weg"));
        EXPECT_TRUE(app.saveProject());
        // The links are still in place during this last save. A list of names would not reveal an
        // overwritten file, so its text is compared as well in the file case.
        EXPECT_EQ(files_below(outside), outside_before);
        if (!linked_folder)
            EXPECT_EQ(Noxa::Test::read_file(target.toStdString()), "keep");
    }
}

// A link in the place of the record or of the active cleanup file, even one that stays inside the
// data folder: the save fails and names it, and the link and what it points at stay as they were.
TEST(AppData, ASaveNeverWritesThroughALinkInTheDataFolder)
{
    const QString id = "Cln0Lnk42";
    for (const bool record : {true, false}) {
        SCOPED_TRACE(record ? "record" : "cleanup file");
        QTemporaryDir dir;
        AppData app;
        ASSERT_TRUE(app.createProject(dir.filePath("site.tgx")));
        add_position_with_active_cleanup(app, id);
        ASSERT_TRUE(app.saveProject());

        // The path is read while an ordinary file is still there, before the link takes its place.
        const QString file = record ? app.scanProjectFile() : app.cleanupData->activeCleanupFile();
        // The two variants cover both kinds of target: the record's link leads out of the data
        // folder, while the cleanup file's link stays inside it. The second would pass a check
        // that only asks where the target lies.
        const QString victim = record ? dir.filePath("victim.json") : app.dataDirectory() + "/notes.txt";
        Noxa::Test::write_file(victim.toStdString(), "not the program's");
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::link(victim, file));
        // Changes both files at once, a new position for the record and new edits for the cleanup
        // file, so whichever one is linked is due to be written.
        add_position(app, "B", pose_at(2, 0), {});
        app.scans[0]->userEdits = Noxa::Test::edits_removing_sphere(Vec3f(1, 0, 0), 0.25f);
        app.scans[0]->userEdits.set_changed(true);

        LogCapture log;
        EXPECT_FALSE(app.saveProject());
        EXPECT_NE(log.errors().find(file.toStdString() + ": it is a symbolic link"), std::string::npos)
            << log.errors();
        // Writing to a temporary file and renaming it over the link would spare the target but
        // destroy the link. Checking where the link points catches that, and the text check after
        // it catches a write that goes through the link.
        EXPECT_EQ(QFileInfo(file).symLinkTarget(), victim);
        EXPECT_EQ(Noxa::Test::read_file(victim.toStdString()), "not the program's");
    }
}

TEST(AppData, ClearClosesTheProject)
{
    QTemporaryDir dir;
    AppData app;
    ASSERT_TRUE(app.createProject(dir.filePath("site.tgx")));
    add_position(app, "A", pose_at(1, 0), {});
    // Gives the undo history an entry, so the count of zero after clearing is a real change. The
    // index of -1 then stands for no current state, unlike a freshly loaded project, which has
    // one.
    app.pushUndoState();
    LogCapture log;
    app.clear();
    EXPECT_NE(log.infos().find("AppData cleared"), std::string::npos);
    EXPECT_FALSE(app.isProjectOpen());
    EXPECT_TRUE(app.scans.empty());
    EXPECT_EQ(app.projectData.scanpos_count(), 0u);
    EXPECT_EQ(app.cleanupData, nullptr);
    EXPECT_EQ(app.undoStateCount(), 0u);
    EXPECT_EQ(app.currentUndoIndex(), -1);
}

// A save writes the record, then the active cleanup file, then the project file that refers to
// them. Stopped at any file, it leaves the project file of the last whole save, whose cleanup file
// is on disk, beside a record that may be one save newer (new scan positions the older files do
// not need). A folder at a file's name stops the save there, the way a kill would.
TEST(AppData, ASaveStoppedPartWayLeavesTheProjectFileOfTheLastSave)
{
    enum class Stop { AtRecord, AtCleanupFile };
    for (const Stop stop : {Stop::AtRecord, Stop::AtCleanupFile}) {
        SCOPED_TRACE(stop == Stop::AtRecord ? "stopped at the record" : "stopped at the cleanup file");
        QTemporaryDir dir;
        const QString project = dir.filePath("site.tgx");
        // Kept outside the block because the id is needed after the first AppData is gone, to
        // compare it with what the reopened project calls active.
        QString first_id;
        {
            AppData app;
            ASSERT_TRUE(app.createProject(project));
            add_position(app, "A", pose_at(1, 0), {});
            CleanupData::Info first("first");
            app.cleanupData->addCleanupFile(first);
            ASSERT_TRUE(app.cleanupData->setActiveCleanupFile(first.hashId));
            app.scans[0]->userEdits.push_back(Noxa::Test::sphere_step(Vec3f(1, 0, 0), 0.5f));
            ASSERT_TRUE(app.saveProject());
            first_id = first.hashId;

            // The next save changes every file: a scan position, a new active cleanup with edits.
            add_position(app, "B", pose_at(2, 0), {});
            CleanupData::Info second("second");
            app.cleanupData->addCleanupFile(second);
            ASSERT_TRUE(app.cleanupData->setActiveCleanupFile(second.hashId));
            app.scans[1]->userEdits.push_back(Noxa::Test::sphere_step(Vec3f(2, 0, 0), 0.5f));
            // Chooses the file at which the save is to stop. The record exists from the first save
            // and has to be moved aside, while the second cleanup's file may not exist yet, hence
            // the check before the rename.
            const QString blocked =
                stop == Stop::AtRecord ? app.scanProjectFile() : app.cleanupData->activeCleanupFile();
            const QString aside = blocked + ".kept";
            if (QFileInfo::exists(blocked))
                ASSERT_TRUE(QFile::rename(blocked, aside));
            ASSERT_TRUE(QDir().mkdir(blocked));
            EXPECT_FALSE(app.saveProject());
            // Removing a folder this way works only if it is empty, so this also shows that the
            // stopped save left nothing inside it.
            ASSERT_TRUE(QDir().rmdir(blocked));
            if (QFileInfo::exists(aside))
                ASSERT_TRUE(QFile::rename(aside, blocked));
        }
        AppData app;
        ASSERT_TRUE(app.loadProject(project));
        // The project file is written last, so in both cases it still names the first cleanup. The
        // second one was known only to the AppData that has been destroyed, which leaves a single
        // entry in the list.
        EXPECT_EQ(app.cleanupData->activeId(), first_id);
        EXPECT_EQ(app.cleanupData->infos().size(), 1u);
        ASSERT_GE(app.scans.size(), 1u);
        EXPECT_EQ(app.scans[0]->userEdits.size(), 1u); // the first cleanup's edits
        // Stopped at the record, the old record with "A" alone is put back, giving 1 scan. Stopped
        // at the cleanup file, the record with "A" and "B" has already been written, giving 2.
        EXPECT_EQ(app.scans.size(), stop == Stop::AtRecord ? 1u : 2u);
    }
}

TEST(AppData, OpeningRemovesTemporaryFilesOfInterruptedSavesAndNothingElse)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("site.tgx");
    QString data;
    {
        AppData app;
        ASSERT_TRUE(app.createProject(project));
        add_position(app, "A", pose_at(1, 0), {});
        ASSERT_TRUE(app.saveProject());
        // Makes the folder relative to the project's folder, giving "site.tgx.data/", so that
        // every path in the table can be joined to the same base.
        data = QDir(dir.path()).relativeFilePath(app.dataDirectory()) + "/";
    }
    struct Case
    {
        QString path; // below the project's folder
        bool removed;
    };
    // The older form puts the stamp before the extension, as in
    // "site_2024-05-01-10-00-00-000-Ab12.tgx". Such a name ends like an ordinary file, unlike the
    // newer form, which adds a dot, six characters and ".tmp" to the full name.
    const QString stamp = "_2024-05-01-10-00-00-000-Ab12";
    // Files to be removed stand next to near misses, so the table limits the pattern from both
    // sides. A finished cleanup or snapshot must survive although its temporary twin in the same
    // folder goes, and ".tmp" alone is no reason to delete a file.
    const Case cases[] = {
        {"site.tgx.a1B2c3.tmp", true},
        {"site" + stamp + ".tgx", true}, // the older form, for the project file
        {"other.tgx.a1B2c3.tmp", false}, // another project's, beside ours
        {"site.tgx.a1B2c.tmp", false},   // five characters: not our naming
        {"notes.tmp", false},
        {data + "ScanProject.json.Zz9Yy8.tmp", true},
        {data + "ScanProject" + stamp + ".json", true},
        {data + "Cleanups/AbCdE1234.3dedit.q1w2e3.tmp", true},
        {data + "Cleanups/AbCdE1234" + stamp + ".3dedit", true},
        {data + "Cleanups/AbCdE1234.3dedit", false},
        {data + "RegistrationSnapshots/2024-05-01_10-00-00-000_first.json.q1w2e3.tmp", true},
        {data + "RegistrationSnapshots/2024-05-01_10-00-00-000_first" + stamp + ".json", true},
        {data + "RegistrationSnapshots/2024-05-01_10-00-00-000_first.json", false},
        {data + "PointClouds/Input/A_x/cloud.bin.q1w2e3.tmp", true},
        {data + "PointClouds/Input/A_x/cloud" + stamp + ".json", false}, // older form: target unknown here
        {data + "readme.tmp", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dir.filePath(c.path)).path()));
        QFile f(dir.filePath(c.path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // A link of our naming is neither removed nor followed.
    QTemporaryDir outside;
    // The target's own name fits the temporary pattern, so a clean-up that went through the linked
    // folder would find it and delete it.
    const QString victim = outside.filePath("kept.q1w2e3.tmp");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Two links for two ways to go wrong: one to a file, whose name fits the pattern, and one to a
    // folder, which a recursive search might enter.
    ASSERT_TRUE(QFile::link(victim, dir.filePath(data + "link.q1w2e3.tmp")));
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath(data + "elsewhere")));

    AppData app;
    LogCapture log;
    ASSERT_TRUE(app.loadProject(project));
    for (const Case& c : cases)
        EXPECT_EQ(!QFileInfo::exists(dir.filePath(c.path)), c.removed) << c.path.toStdString();
    // Asks about the link itself, because an existence check follows a link and would report on
    // its target instead.
    EXPECT_TRUE(QFileInfo(dir.filePath(data + "link.q1w2e3.tmp")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(victim));
    // Each removal is meant to be traceable, so the log entry has to carry the full path of the
    // deleted file.
    EXPECT_NE(log.infos().find("Removed a temporary file left by an interrupted save: " +
                               dir.filePath(data + "ScanProject.json.Zz9Yy8.tmp").toStdString()),
              std::string::npos);
}

TEST(AppData, TemporaryFilesAreNeverListedAsSnapshots)
{
    QTemporaryDir dir;
    AppData app;
    ASSERT_TRUE(app.createProject(dir.filePath("site.tgx")));
    const QString folder = app.registrationSnapshotFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString snapshot = folder + "/2024-05-01_10-00-00-000_first.json";
    // The third name ends in ".json" like a real snapshot, so filtering by extension would let it
    // through. Only the stamp at the end of its name marks it as a temporary file of the older
    // form.
    for (const QString& name :
         {snapshot, snapshot + ".q1w2e3.tmp",
          folder + "/2024-05-01_10-00-00-000_first_2024-05-01-10-00-00-001-Ab12.json"}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    }
    EXPECT_EQ(app.registrationSnapshotFiles(), QStringList{QFileInfo(snapshot).absoluteFilePath()});
}

// A refused record names its reason in the log, not only on standard error.
TEST(AppData, ARefusedRecordLogsWhy)
{
    struct Case
    {
        const char* name;
        QByteArray record;
        const char* why;
    };
    // Completes a record with the parts that must be there, so in the first case the unknown value
    // type is the only thing wrong and no other error can be reported in its place.
    const QByteArray rest = R"("Mountings": [], "Cameras": [], "ScanPositions": [])";
    // The three rows fail at different depths: a value inside the header, text that is not
    // complete JSON, and well-formed JSON that lacks a required part. Each has its own message.
    const Case cases[] = {
        {"unknown value type", R"({"ProjectHeader": {"x": {"type": "blob", "value": 1}}, )" + rest + "}",
         "unknown type for key: blob (key \"x\")"},
        {"broken text", R"({"ProjectHeader": {)", "JSON text: "},
        {"missing part", R"({"ProjectHeader": {}, "Mountings": [], "Cameras": []})",
         "\"ScanPositions\" is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString project = dir.filePath("site.tgx");
        QString record;
        {
            // Creating the project writes a valid record and a project file that leads to it. The
            // block ends before the record is overwritten, so no open project is working with it
            // by then.
            AppData app;
            ASSERT_TRUE(app.createProject(project));
            record = app.scanProjectFile();
        }
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.record);
        // Closing flushes the buffered text. Without it the load could see an empty or partial
        // file and fail for a reason other than the one under test.
        f.close();
        AppData app;
        LogCapture log;
        EXPECT_FALSE(app.loadProject(project));
        EXPECT_NE(log.errors().find(c.why), std::string::npos) << log.errors();
        // The general message with the record's path has to come as well as the specific reason,
        // so the log tells both which file was refused and why.
        EXPECT_NE(log.errors().find("Unable to load scan data: " + record.toStdString()), std::string::npos);
    }
}
