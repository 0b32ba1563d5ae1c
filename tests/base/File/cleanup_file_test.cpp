/*
 * Saves and loads the edits of scans through CleanupFile and checks that no stored edit is lost
 * when scans and file entries do not pair up. Scans supplies names, hashes and pointers to edit
 * lists; element() and write_cleanup() make files by hand, and read_root() shows what save()
 * wrote. Two pieces of state run through the tests: the changed mark of each edit list, which
 * decides whether a save on change writes at all, and the entries a CleanupFile remembers from
 * load(). Therefore a test about remembered entries has to load and save with the same CleanupFile
 * object.
 */
#include "base/File/CleanupFile.h"

#include "base/File/JsonStore.h"
#include "base/Selection/SphereSelection.h"
#include "support/FileContents.h"
#include "support/LogCapture.h"
#include "support/ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <deque>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

// A step that removes the points within 1 of (x, 0, 0).
SelectionOps sphere_step(float x, int64_t timestamp = 1000)
{
    SelectionOps s;
    // The tests probe the centre of a sphere for a removed point, and for a point that must stay
    // they take one more than the radius of 1 away from the spheres expected there.
    s.ops.push_back(std::make_shared<SphereSelection>(Vec3f(x, 0, 0), 1.0f, true, SelectionBase::Union));
    s.timestamp = timestamp;
    return s;
}

// Scans as the scan list hands them over: name, hash and an edit list each.
struct Scans
{
    // The views keep pointers to these lists. A deque does not move its elements when it grows at
    // the end; a vector would, and the earlier pointers would dangle.
    std::deque<SelectionOpsList> lists;
    std::vector<CleanupScanEdits> views;

    void add(const QString& name, const QString& hash, std::initializer_list<float> spheres = {})
    {
        lists.emplace_back();
        // Adding a step marks the list as changed, which the tests of saving only on change count
        // on.
        for (float x : spheres)
            lists.back().push_back(sphere_step(x));
        views.push_back({name, hash, &lists.back()});
    }
    SelectionOpsList& edits(size_t i) { return lists[i]; }
};

// Uses the list's own to_json() and the fixed timestamp of sphere_step(), so the same arguments
// give equal objects that can be compared with what save() wrote.
QJsonObject element(const QString& name, const QString& hash, std::initializer_list<float> spheres)
{
    SelectionOpsList l;
    for (float x : spheres)
        l.push_back(sphere_step(x));
    QJsonObject o{{"scanposName", name}, {"scanposHash", hash}};
    l.to_json(o);
    return o;
}

// A cleanup file as another program version may have written it.
void write_cleanup(const QString& path, const QJsonArray& selections,
                   int option = json_option::compressed_binary)
{
    ASSERT_TRUE(saveJsonRoot(path, QJsonObject{{"Version", 1}, {"selections", selections}}, option));
}

QJsonObject read_root(const QString& path)
{
    QJsonObject root;
    EXPECT_TRUE(loadJsonRoot(path, root)) << path.toStdString();
    return root;
}

// Each test gets its own temporary folder, removed with the fixture, and a log capture that spans
// the whole test.
class CleanupFileTest : public ::testing::Test
{
protected:
    QString path(const char* name = "Abc123xyz.3dedit") const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
    LogCapture log;
};

} // namespace

// Three scans with 2, 0 and 1 steps give the 3 steps in the log line. They are loaded into scans
// that partly hold a step at 9, so loading has to replace the edits and not add to them.
TEST_F(CleanupFileTest, SaveWritesEveryScanAndLoadRestoresTheEdits)
{
    Scans scans;
    scans.add("ScanPos001", "aaaaaaaa", {1, 2});
    scans.add("ScanPos002", "bbbbbbbb");
    scans.add(QString::fromUtf8("Станция 3"), "cccccccc", {3});
    CleanupFile file;
    ASSERT_TRUE(file.save(path(), scans.views, false));
    EXPECT_NE(log.infos().find("Cleanup with 3 steps saved"), std::string::npos);
    for (const SelectionOpsList& l : scans.lists)
        EXPECT_FALSE(l.changed());

    // Snappy-compressed CBOR; an element per scan, the one without edits included.
    QJsonObject root;
    int option = -1;
    // The raw bytes are decoded here, unlike in read_root(), because this call also reports the
    // encoding that was found.
    ASSERT_TRUE(decodeJsonRoot(QByteArray::fromStdString(Noxa::Test::read_file(path().toStdString())), root,
                               &option));
    EXPECT_EQ(option, int(json_option::compressed_binary));
    EXPECT_EQ(root.value("Version").toInt(), 1);
    const QJsonArray selections = root.value("selections").toArray();
    ASSERT_EQ(selections.size(), 3);
    EXPECT_EQ(selections[1].toObject().value("scanposName").toString(), QString("ScanPos002"));
    EXPECT_EQ(selections[1].toObject().value("scanposHash").toString(), QString("bbbbbbbb"));
    EXPECT_TRUE(selections[1].toObject().value("selection_ops_list").toArray().isEmpty());
    EXPECT_EQ(selections[2].toObject().value("scanposName").toString(), QString::fromUtf8("Станция 3"));
    // The key for entries kept aside is written only when there are such entries.
    EXPECT_FALSE(root.contains("unresolvedSelections"));

    // Into other scans of the same names: each gets its own edits; every point test agrees.
    Scans other;
    other.add("ScanPos001", "aaaaaaaa", {9});
    other.add("ScanPos002", "bbbbbbbb", {9});
    other.add(QString::fromUtf8("Станция 3"), "cccccccc");
    std::vector<bool> read;
    log.reset();
    // A new CleanupFile reads the file, so nothing remembered from the save can help it.
    ASSERT_TRUE(CleanupFile().load(path(), other.views, &read));
    EXPECT_EQ(read, std::vector<bool>({true, true, true}));
    EXPECT_NE(log.infos().find("Cleanup with 3 steps loaded"), std::string::npos);
    EXPECT_EQ(other.edits(0).size(), 2u);
    // This scan held a step at 9, but its entry in the file is empty, and an empty entry counts as
    // read: the step has to go.
    EXPECT_TRUE(other.edits(1).empty());
    EXPECT_TRUE(other.edits(2).is_selected(Vec3f(3, 0, 0)));
    EXPECT_FALSE(other.edits(0).is_selected(Vec3f(9, 0, 0)));
    for (const SelectionOpsList& l : other.lists)
        EXPECT_FALSE(l.changed());
}

TEST_F(CleanupFileTest, OnlyIfChangedWritesNothingWithoutChanges)
{
    Scans scans;
    scans.add("A", "aaaaaaaa", {1});
    CleanupFile file;
    ASSERT_TRUE(file.save(path(), scans.views, true));
    ASSERT_TRUE(QFile::exists(path()));
    // The file is removed so that its absence after the next save proves that nothing was written.
    ASSERT_TRUE(QFile::remove(path()));
    // right after a successful save nothing is marked changed
    EXPECT_TRUE(file.save(path(), scans.views, true));
    // True from save() means that nothing failed, not that a file exists.
    EXPECT_FALSE(QFile::exists(path()));
    // no scans at all: nothing to write either
    EXPECT_TRUE(file.save(path(), {}, true));
    EXPECT_FALSE(QFile::exists(path()));
    // one new edit: written
    scans.edits(0).push_back(sphere_step(4));
    EXPECT_TRUE(file.save(path(), scans.views, true));
    EXPECT_EQ(read_root(path())
                  .value("selections")
                  .toArray()[0]
                  .toObject()
                  .value("selection_ops_list")
                  .toArray()
                  .size(),
              2);
}

TEST_F(CleanupFileTest, AFailedWriteKeepsTheChangedMarksForTheNextSave)
{
    const QString folder = QDir(dir.path()).filePath("Cleanups");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file_path = folder + "/Abc123xyz.3dedit";
    Scans scans;
    scans.add("A", "aaaaaaaa", {1});
    scans.add("B", "bbbbbbbb");
    // With the mark of B cleared, only the mark of A can cause the two saves below.
    scans.edits(1).set_changed(false);
    CleanupFile file;
    {
        // The inner block ends the read-only state before the save that has to succeed.
        Noxa::Test::ReadOnlyFolder read_only(folder.toStdString());
        // An account such as root can write in spite of the folder's permissions; the failure
        // cannot be produced then.
        if (!read_only.active())
            GTEST_SKIP() << "folder cannot be made read-only here";
        EXPECT_FALSE(file.save(file_path, scans.views, true));
    }
    EXPECT_NE(log.errors().find("Could not save: " + file_path.toStdString()), std::string::npos);
    EXPECT_TRUE(scans.edits(0).changed()); // the edit is still to be saved
    EXPECT_FALSE(QFile::exists(file_path));
    // the next save (only if changed) writes it
    EXPECT_TRUE(file.save(file_path, scans.views, true));
    // B is in the file too, though unchanged: a save that writes at all writes every scan.
    EXPECT_EQ(read_root(file_path).value("selections").toArray().size(), 2);
    EXPECT_FALSE(scans.edits(0).changed());
}

TEST_F(CleanupFileTest, NameAndHashFindTheScansEntry)
{
    const QJsonArray selections{element("Twin", "hash0001", {1}), element("Twin", "hash0002", {2}),
                                element("Solo", "whatever", {3}), element("Pair", "p1", {4}),
                                element("Pair", "p2", {5})};
    write_cleanup(path(), selections);
    struct Case
    {
        const char* name;
        const char* hash;
        bool read;
        float removed_x; // a point the scan's edits remove; 0: none
    };
    // "Twin" occurs twice, so the hash picks the entry: hash0002 leads to the sphere at 2,
    // hash0001 to the one at 1.
    const Case cases[] = {
        {"Twin", "hash0002", true, 2},    {"Twin", "hash0001", true, 1},
        {"Solo", "other", true, 3}, // a single entry of the name: its hash is not compared
        {"Nobody", "hash0001", false, 0}, {"twin", "hash0001", false, 0}, // names compare exactly
    };
    for (const Case& c : cases) {
        Scans scans;
        scans.add(c.name, c.hash, {7});
        // Clearing the mark first makes sure that a mark seen below was set by load().
        scans.edits(0).set_changed(false);
        std::vector<bool> read;
        ASSERT_TRUE(CleanupFile().load(path(), scans.views, &read));
        // load() succeeds as a whole even if a scan has no entry; the vector tells which scans
        // were read.
        EXPECT_EQ(read[0], c.read) << c.name;
        EXPECT_FALSE(scans.edits(0).is_selected(Vec3f(7, 0, 0))) << c.name; // the old edits are gone
        if (c.read) {
            EXPECT_TRUE(scans.edits(0).is_selected(Vec3f(c.removed_x, 0, 0))) << c.name;
            EXPECT_FALSE(scans.edits(0).changed());
        } else {
            EXPECT_TRUE(scans.edits(0).empty());
            EXPECT_TRUE(scans.edits(0).changed()) << c.name; // written as empty at the next save
        }
    }
}

TEST_F(CleanupFileTest, EntriesTheHashCannotTellApartAreNeverWrittenBackEmpty)
{
    // Two entries of "Pair", neither with the scan's hash; a third scan claims its own entry.
    const QJsonObject p1 = element("Pair", "p1", {4}), p2 = element("Pair", "p2", {5});
    const QJsonArray selections{p1, element("Other", "oooooooo", {6}), p2};
    write_cleanup(path(), selections);
    Scans scans;
    scans.add("Pair", "pppppppp");
    scans.add("Other", "oooooooo");
    CleanupFile file;
    ASSERT_TRUE(file.load(path(), scans.views));
    EXPECT_TRUE(scans.edits(0).empty());
    // The mark stays clear here, unlike for a scan without any entry: the list is empty because
    // the choice was open, and must not be saved as if the user had emptied it.
    EXPECT_FALSE(scans.edits(0).changed());
    EXPECT_NE(log.errors().find("cannot be told apart"), std::string::npos);

    // A save (something else changed): both entries come back unchanged, no empty "Pair" element.
    scans.edits(1).push_back(sphere_step(8));
    ASSERT_TRUE(file.save(path(), scans.views, true));
    QJsonArray saved = read_root(path()).value("selections").toArray();
    ASSERT_EQ(saved.size(), 3);
    // The scans give the order of the saved elements. Both kept entries take the place of "Pair",
    // so "Other" moves from the second to the third position.
    EXPECT_EQ(saved[0].toObject(), p1);
    EXPECT_EQ(saved[1].toObject(), p2);
    EXPECT_EQ(saved[2].toObject().value("scanposName").toString(), QString("Other"));

    // Once the scan has edits of its own, they are its entry; the old ones are kept aside, and the
    // next load gives the scan exactly its own edits.
    scans.edits(0).push_back(sphere_step(9));
    ASSERT_TRUE(file.save(path(), scans.views, true));
    const QJsonObject root = read_root(path());
    saved = root.value("selections").toArray();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(root.value("unresolvedSelections").toArray(), (QJsonArray{p1, p2}));
    Scans again;
    again.add("Pair", "pppppppp");
    again.add("Other", "oooooooo");
    CleanupFile reread;
    std::vector<bool> read;
    // Only one "Pair" is left among the selections, so the scan finds its entry again; the ones
    // kept aside do not take part in the matching.
    ASSERT_TRUE(reread.load(path(), again.views, &read));
    EXPECT_EQ(read, std::vector<bool>({true, true}));
    EXPECT_TRUE(again.edits(0).is_selected(Vec3f(9, 0, 0)));
    EXPECT_FALSE(again.edits(0).is_selected(Vec3f(4, 0, 0)));
    // ...and the kept entries are carried on by later saves
    again.edits(1).push_back(sphere_step(10));
    // The same object that loaded the file has to save it, because it carries the kept entries.
    ASSERT_TRUE(reread.save(path(), again.views, true));
    EXPECT_EQ(read_root(path()).value("unresolvedSelections").toArray(), (QJsonArray{p1, p2}));
}

// Both scans match both entries equally well. If each scan wrote the kept entries for itself, the
// file would hold four elements and not two.
TEST_F(CleanupFileTest, TwoScansOfOneNameAndHashWriteTheKeptEntriesOnce)
{
    const QJsonObject d1 = element("Dup", "dddddddd", {1}), d2 = element("Dup", "dddddddd", {2});
    write_cleanup(path(), QJsonArray{d1, d2});
    Scans scans;
    scans.add("Dup", "dddddddd");
    scans.add("Dup", "dddddddd");
    CleanupFile file;
    ASSERT_TRUE(file.load(path(), scans.views));
    ASSERT_TRUE(file.save(path(), scans.views, false));
    EXPECT_EQ(read_root(path()).value("selections").toArray(), (QJsonArray{d1, d2}));
}

TEST_F(CleanupFileTest, AStepWithANumericTimestampSurvivesLoadAndSave)
{
    QJsonObject e = element("A", "aaaaaaaa", {});
    // Replaces the empty list from element() with a hand-made step, whose timestamp is a JSON
    // number as opposed to the text that save() writes.
    e.insert("selection_ops_list",
             QJsonArray{QJsonObject{{"timestamp", 1616000000123.0},
                                    {"selection_ops", QJsonArray{QJsonObject{{"type", 2},
                                                                             {"inside", true},
                                                                             {"operator", "union"},
                                                                             {"cx", 2.0},
                                                                             {"cy", 0.0},
                                                                             {"cz", 0.0},
                                                                             {"r", 1.0}}}}}});
    write_cleanup(path(), QJsonArray{e}, json_option::plain_json);
    Scans scans;
    scans.add("A", "aaaaaaaa");
    CleanupFile file;
    ASSERT_TRUE(file.load(path(), scans.views)); // any encoding is read
    ASSERT_EQ(scans.edits(0).size(), 1u);
    EXPECT_TRUE(scans.edits(0).is_selected(Vec3f(2, 0, 0)));
    ASSERT_TRUE(file.save(path(), scans.views, false));
    const QJsonArray steps =
        read_root(path()).value("selections").toArray()[0].toObject().value("selection_ops_list").toArray();
    ASSERT_EQ(steps.size(), 1);
    // The number is below 2^53, so a double holds it exactly and the text has the same digits.
    EXPECT_EQ(steps[0].toObject().value("timestamp").toString(), QString("1616000000123"));
}

TEST_F(CleanupFileTest, UnreadableFilesChangeNoScan)
{
    const QString not_cleanup = path("other.json");
    ASSERT_TRUE(
        saveJsonRoot(not_cleanup, QJsonObject{{"Version", 1}, {"selections", 3}}, json_option::plain_json));
    const QString garbage = path("garbage.3dedit");
    Noxa::Test::write_file(garbage.toStdString(), "\x01\x02 not a document");
    // The four paths fail in different ways: no name, no file, a readable document whose
    // "selections" is the number 3, and bytes that are no document.
    for (const QString& p : {QString(), path("missing.3dedit"), not_cleanup, garbage}) {
        Scans scans;
        scans.add("A", "aaaaaaaa", {1});
        // With the mark cleared, a load that touched the list before failing would show.
        scans.edits(0).set_changed(false);
        EXPECT_FALSE(CleanupFile().load(p, scans.views)) << p.toStdString();
        EXPECT_EQ(scans.edits(0).size(), 1u);
        EXPECT_FALSE(scans.edits(0).changed());
    }
}
