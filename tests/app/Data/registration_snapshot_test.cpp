// Registration snapshots: their file names and list in the data folder, the file round trip, and
// matching the saved poses to scan positions by name, then by hash.
#include "app/Data/RegistrationSnapshot.h"

#include "app/Data/AppData.h"
#include "base/File/PathNames.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::LogCapture;
using Noxa::Test::StreamCapture;

namespace {

// Element (0, 3) is the x translation of a 4 x 4 pose, so one number identifies a pose. x_of()
// reads the same element back.
Eigen::Matrix4d shifted(double x)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(0, 3) = x;
    return m;
}

// Fills the four header fields these tests use. Positions are appended, so the order of the calls
// gives the index that x_of() and groups_of() take.
void add_position(ScanProjectData& data, const std::string& name, const std::string& hash, double x,
                  const std::vector<std::string>& groups = {})
{
    auto pos = std::make_shared<ScanProjectData::ScanPos>();
    pos->header.setString("name", name);
    pos->header.setString("hash", hash);
    pos->header.setMatrix("sop", shifted(x));
    pos->header.setStringVec("groupHierarchy", groups);
    data.scan_positions.push_back(pos);
}

double x_of(const ScanProjectData& data, uint64_t i)
{
    return data.scanpos_sop(i)(0, 3);
}

std::vector<std::string> groups_of(const ScanProjectData& data, uint64_t i)
{
    return data.group_hierarchy(i);
}

// Sets the two fields the file name is built from. The poses come later, from create(); until then
// the snapshot holds none.
RegistrationSnapshot named(const std::string& name, int64_t timestamp)
{
    RegistrationSnapshot s;
    s.header.setInt("timestamp", timestamp);
    s.header.setString("name", name);
    return s;
}

} // namespace

TEST(RegistrationSnapshot, FileNameIsTheLocalTimeAndASafeCopyOfTheName)
{
    QTemporaryDir dir;
    AppData app;
    EXPECT_EQ(app.registrationSnapshotFileName(named("a", 1)), QString()); // no project
    ASSERT_TRUE(app.createProject(dir.filePath("site.tgx")));
    const QString folder = app.dataDirectory() + "/RegistrationSnapshots";
    // Milliseconds since the epoch. The last three digits are not zero, so the milliseconds in the
    // file name are tested too.
    const int64_t t = 1765962000123;
    // The stamp is in local time, so it is computed here rather than written out; the test then
    // holds in every time zone.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(t).toString("yyyy-MM-dd_hh-mm-ss-zzz_");
    ASSERT_TRUE(stamp.endsWith("-123_"));

    struct Case
    {
        std::string name;
        QString file;
    };
    // An empty name leaves the bare stamp with its closing underscore, and the umlaut is kept. For
    // names with slashes the expected text comes from sanitize_path_component() itself, so the
    // comparison alone would not show that its result stays in the folder; the two checks after it
    // do.
    const Case cases[] = {
        {"User Snapshot", stamp + "User Snapshot.json"},
        {"", stamp + ".json"},
        {"vor Ausgleich ü", stamp + "vor Ausgleich ü.json"},
        {"../../../../etc/x", stamp + sanitize_path_component(QString("../../../../etc/x")) + ".json"},
        {"a/../b", stamp + sanitize_path_component(QString("a/../b")) + ".json"},
    };
    for (const Case& c : cases) {
        const QString path = app.registrationSnapshotFileName(named(c.name, t));
        EXPECT_EQ(path, folder + "/" + c.file) << c.name;
        EXPECT_TRUE(path_is_inside(folder, path)) << c.name;
        // Skips the folder and its separator. What remains must be a single file name, with no
        // subfolder made from the slashes of the typed name.
        EXPECT_FALSE(path.mid(folder.size() + 1).contains('/')) << c.name;
    }

    // The typed name stays whole in the file's header.
    RegistrationSnapshot snapshot = named("../x/..", t);
    snapshot.create(app.projectData);
    const QString path = app.registrationSnapshotFileName(snapshot);
    // Asking for a file name does not create the folder, so it has to exist before save().
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(snapshot.save(path));
    RegistrationSnapshot back;
    ASSERT_TRUE(back.load(path));
    std::string name;
    EXPECT_TRUE(back.header.getString("name", name));
    EXPECT_EQ(name, "../x/..");

    RegistrationSnapshot incomplete;
    incomplete.header.setString("name", "x");
    EXPECT_EQ(app.registrationSnapshotFileName(incomplete), QString());
    // Same digits, but stored as a string entry: the type of the entry counts, not whether its
    // text could be read as a number.
    incomplete.header.setString("timestamp", "1765962000123"); // not an integer
    EXPECT_EQ(app.registrationSnapshotFileName(incomplete), QString());
}

// A snapshot file never lands outside the data folder: not through a linked snapshot folder, nor
// through a linked file of the snapshot's name.
TEST(RegistrationSnapshot, NoFileNameThroughLinksOutOfTheDataFolder)
{
    for (const bool linked_folder : {true, false}) {
        SCOPED_TRACE(linked_folder ? "linked folder" : "linked file");
        QTemporaryDir dir;
        AppData app;
        ASSERT_TRUE(app.createProject(dir.filePath("site.tgx")));
        const QString outside = dir.filePath("elsewhere");
        ASSERT_TRUE(QDir().mkpath(outside));
        RegistrationSnapshot snapshot = named("S", 1765962000000);
        snapshot.create(app.projectData);
        // Taken before any link exists. It gives the linked file its exact name, and shows that
        // the same snapshot is accepted without the link, so the later refusal comes from the link
        // alone.
        const QString inside = app.registrationSnapshotFileName(snapshot);
        ASSERT_FALSE(inside.isEmpty());
        if (linked_folder) {
            // QFile::link() fails if the name is already taken, so the folder must not exist yet
            // at this point.
            ASSERT_TRUE(QFile::link(outside, app.registrationSnapshotFolder()));
        } else {
            ASSERT_TRUE(QDir().mkpath(app.registrationSnapshotFolder()));
            // The target does not exist, so the link dangles. Writing through it would create the
            // file outside, which is why a missing target must be refused as well.
            ASSERT_TRUE(QFile::link(outside + "/taken.json", inside));
        }
        LogCapture log;
        EXPECT_EQ(app.registrationSnapshotFileName(snapshot), QString());
        EXPECT_NE(log.errors().find("Refused snapshot file outside the project's data folder"),
                  std::string::npos);
        EXPECT_TRUE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
}

TEST(RegistrationSnapshot, ListsTheSnapshotFilesOldestFirst)
{
    QTemporaryDir dir;
    AppData app;
    ASSERT_TRUE(app.createProject(dir.filePath("site.tgx")));
    LogCapture log;
    EXPECT_TRUE(app.registrationSnapshotFiles().isEmpty()); // no folder: nothing, and no log line
    EXPECT_EQ(log.text(), "");

    QStringList expected;
    // Written out of order, the second being the oldest, so the order of writing cannot pass for
    // the order by time.
    for (int64_t t : {1765962000000, 1700000000000, 1765962001000}) {
        RegistrationSnapshot s = named("S", t);
        s.create(app.projectData);
        const QString path = app.registrationSnapshotFileName(s);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(s.save(path));
        expected << path;
    }
    // The stamp runs from year to milliseconds in fixed widths, so sorting the paths as text sorts
    // them by time: second, first, third.
    std::sort(expected.begin(), expected.end());
    // A file without the .json ending must show up neither in the list nor in the logged count of
    // 3.
    QFile other(app.dataDirectory() + "/RegistrationSnapshots/notes.txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    EXPECT_EQ(app.registrationSnapshotFiles(), expected);
    EXPECT_NE(log.infos().find("Number of registration snapshots: 3"), std::string::npos);
}

// The name picks the candidates, and the hash decides only when several saved poses share that
// name.
TEST(RegistrationSnapshot, RestoresByNameThenByHash)
{
    ScanProjectData taken;
    add_position(taken, "Twin", "hashAAAA", 1, {"West"});
    add_position(taken, "Twin", "hashBBBB", 2, {"Ost"});
    add_position(taken, "Solo", "hashCCCC", 3, {"Halle", "Nord"});
    RegistrationSnapshot snapshot = named("before", 1700000000000);
    snapshot.create(taken);

    QTemporaryDir dir;
    const QString file = dir.filePath("s.json");
    ASSERT_TRUE(snapshot.save(file));
    // The restore below works on the loaded copy, so it depends on the file's content and not on
    // the snapshot in memory.
    RegistrationSnapshot loaded;
    ASSERT_TRUE(loaded.load(file));
    EXPECT_EQ(loaded.header, snapshot.header);
    ASSERT_EQ(loaded.infos.size(), 3u);
    EXPECT_EQ(loaded.infos, snapshot.infos);

    // The project since: the twins swapped places in the list and moved, "Solo" was imported
    // again (another hash), "Neu" came after the snapshot, and a third twin has a hash the
    // snapshot does not know.
    ScanProjectData now;
    add_position(now, "Twin", "hashBBBB", 20);
    add_position(now, "Twin", "hashAAAA", 10);
    add_position(now, "Solo", "hashZZZZ", 30);
    add_position(now, "Neu", "hashDDDD", 40, {"Neu"});
    add_position(now, "Twin", "hashEEEE", 50, {"Rest"});

    StreamCapture out(std::cout);
    LogCapture log;
    // Positions 0, 1 and 2 get a saved pose; "Neu" and the third twin keep theirs.
    EXPECT_EQ(loaded.restore(now), 3);
    // Position 0 has hashBBBB, which is the second saved twin: x goes from 20 to 2 and the group
    // becomes "Ost". Matching by list order would give 1 and "West".
    EXPECT_EQ(x_of(now, 0), 2.0);
    EXPECT_EQ(groups_of(now, 0), (std::vector<std::string>{"Ost"}));
    EXPECT_EQ(x_of(now, 1), 1.0);
    EXPECT_EQ(groups_of(now, 1), (std::vector<std::string>{"West"}));
    EXPECT_EQ(x_of(now, 2), 3.0); // the only "Solo": used although its hash differs
    EXPECT_EQ(groups_of(now, 2), (std::vector<std::string>{"Halle", "Nord"}));
    EXPECT_EQ(x_of(now, 3), 40.0);
    EXPECT_EQ(groups_of(now, 3), (std::vector<std::string>{"Neu"}));
    EXPECT_EQ(x_of(now, 4), 50.0); // two twins, neither with its hash
    // One line for each position whose name has several saved poses: matches by name, then those
    // left by hash. Positions 0 and 1 give 2 -> 1, position 4 gives 2 -> 0. "Solo" has one match
    // and "Neu" none, so neither prints.
    EXPECT_EQ(out.text(),
              "Duplicates detected 2 -> 1\nDuplicates detected 2 -> 1\nDuplicates detected 2 -> 0\n");
    // The 5 counts the positions of the project now; the snapshot holds only 3.
    EXPECT_NE(log.infos().find("Registration: restored 3 / 5 snapshots restored"), std::string::npos);
}

TEST(RegistrationSnapshot, LoadRefusesFilesThatAreNoSnapshot)
{
    QTemporaryDir dir;
    // The file is closed when f goes out of scope, so its bytes are on disk before load() opens
    // it. EXPECT is used because ASSERT cannot return from a lambda that yields a value.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    const QString header = R"("header": {"name": {"type": "string", "value": "x"}})";
    const QString info = R"({"name": {"type": "string", "value": "A"}})";
    struct Case
    {
        QByteArray bytes;
        // Number of infos left after the refused load. It is not zero when valid entries came
        // before the bad one: in the list of info, 7, info the first stays and the last is not
        // reached.
        size_t infos_kept;
    };
    const Case cases[] = {
        {"", 0},
        {"{\"header\": ", 0},                                     // cut short
        {"[1, 2]", 0},                                            // not an object
        {("{" + header + "}").toUtf8(), 0},                       // no infos
        {"{\"scanposinfos\": []}", 0},                            // no header
        {("{" + header + ", \"scanposinfos\": {}}").toUtf8(), 0}, // infos not a list
        {("{" + header + ", \"scanposinfos\": [" + info + ", 7, " + info + "]}").toUtf8(), 1},
        {("{" + header + R"(, "scanposinfos": [{"name": {"type": "nonsense", "value": 1}}]})").toUtf8(), 0},
    };
    int k = 0;
    for (const Case& c : cases) {
        RegistrationSnapshot s = named("old", 5);
        // Four old infos, so a load that failed without clearing them would show 4 instead of the
        // expected 0 or 1.
        s.infos.resize(4);
        EXPECT_FALSE(s.load(write(QString("f%1.json").arg(k++), c.bytes))) << c.bytes.toStdString();
        EXPECT_EQ(s.infos.size(), c.infos_kept) << c.bytes.toStdString();
    }
    RegistrationSnapshot s;
    EXPECT_FALSE(s.load(dir.filePath("missing.json")));
}
