/*
 * Checks the scan-project record from two sides: as a JSON file that is saved, loaded and damaged
 * on purpose, and as an in-memory structure read through its accessors. The file tests share a
 * fixture with a temporary folder, mostly start from the full record, and look at both the loaded
 * record and the raw bytes. Together they fix the rules callers depend on: unknown keys survive, a
 * failed load returns false but may leave the positions read so far, and an index out of range
 * yields an empty result instead of a crash.
 */
#include "scan/Project/ProjectFixtures.h"
#include "scan/Project/ScanProjectData.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace Noxa;
using Noxa::Test::LogCapture;
namespace fx = Noxa::Test;

namespace {

// The size checks use ASSERT because the loops index both records with the first one's counts. A
// failed ASSERT leaves only this helper; the calling test goes on. Headers are compared whole, so
// "projectFile" must agree before the call.
void expect_same_record(const ScanProjectData& a, const ScanProjectData& b)
{
    EXPECT_EQ(a.header, b.header);
    ASSERT_EQ(a.cameras.size(), b.cameras.size());
    for (size_t i = 0; i < a.cameras.size(); ++i) {
        EXPECT_EQ(a.cameras[i]->name, b.cameras[i]->name);
        // Camera numbers are compared within 1e-12, while the name and the distortion model get
        // exact checks of their own.
        EXPECT_TRUE(a.cameras[i]->isEqual(*b.cameras[i], 1e-12));
        EXPECT_EQ(a.cameras[i]->distortion_model, b.cameras[i]->distortion_model);
    }
    ASSERT_EQ(a.mountings.size(), b.mountings.size());
    for (size_t i = 0; i < a.mountings.size(); ++i)
        EXPECT_EQ(a.mountings[i]->header, b.mountings[i]->header);
    ASSERT_EQ(a.scan_positions.size(), b.scan_positions.size());
    for (size_t i = 0; i < a.scan_positions.size(); ++i) {
        const auto& pa = *a.scan_positions[i];
        const auto& pb = *b.scan_positions[i];
        EXPECT_EQ(pa.header, pb.header);
        ASSERT_EQ(pa.scans.size(), pb.scans.size());
        for (size_t s = 0; s < pa.scans.size(); ++s)
            EXPECT_EQ(pa.scans[s]->header, pb.scans[s]->header);
        ASSERT_EQ(pa.images.size(), pb.images.size());
        for (size_t m = 0; m < pa.images.size(); ++m) {
            EXPECT_EQ(pa.images[m]->header, pb.images[m]->header);
            ASSERT_EQ(pa.images[m]->layers.size(), pb.images[m]->layers.size());
            for (size_t l = 0; l < pa.images[m]->layers.size(); ++l)
                EXPECT_EQ(pa.images[m]->layers[l]->header, pb.images[m]->layers[l]->header);
        }
    }
}

// Each test gets a fixture object of its own, and so a fresh temporary folder that is deleted with
// its contents when the test ends.
class ScanProjectFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // The folder site.tgx.data does not exist yet; the first save has to make it.
        m_file = m_tmp.path() + "/site.tgx.data/ScanProject.json";
    }
    std::string file() const { return m_file.toStdString(); }

    QTemporaryDir m_tmp;
    QString m_file;
};

} // namespace

// Saves, loads and saves again, then does so once more. Equal bytes mean that loading loses
// nothing that is written and that the writer's order and number format do not drift between
// saves.
TEST_F(ScanProjectFile, RoundTripsAreByteStable)
{
    struct Case
    {
        const char* what;
        std::function<void(ScanProjectData&, const std::string&)> fill;
    };
    const Case cases[] = {
        {"empty project",
         [](ScanProjectData& d, const std::string& f) {
             d.clear();
             d.header.setString("projectFile", f);
         }},
        {"full project", [](ScanProjectData& d, const std::string& f) { fx::fill_full_project(d, f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanProjectData original;
        // The record already holds the absolute path that load will put in; with another path the
        // first and second file would differ in "projectFile".
        c.fill(original, QFileInfo(m_file).absoluteFilePath().toStdString());
        ASSERT_TRUE(original.save(file()));
        const QByteArray first = fx::read_file(m_file);

        ScanProjectData loaded;
        ASSERT_TRUE(loaded.load(file()));
        // loading always records the absolute path it read
        original.header.setString("projectFile", QFileInfo(m_file).absoluteFilePath().toStdString());
        expect_same_record(original, loaded);

        ASSERT_TRUE(loaded.save(file()));
        const QByteArray second = fx::read_file(m_file);
        EXPECT_EQ(first, second);
        // A third generation catches a change that shows only once a loaded record has been saved
        // and loaded again.
        ScanProjectData again;
        ASSERT_TRUE(again.load(file()));
        ASSERT_TRUE(again.save(file()));
        EXPECT_EQ(second, fx::read_file(m_file));
    }
}

// Even a record that was never filled writes its four members, which load insists on.
// QJsonObject::keys() is sorted, so the comparison does not depend on the order of writing.
TEST_F(ScanProjectFile, EmptyProjectHasFourMembersWithEmptyArrays)
{
    ScanProjectData data;
    ASSERT_TRUE(data.save(file()));
    const QJsonObject root = QJsonDocument::fromJson(fx::read_file(m_file)).object();
    EXPECT_EQ(root.keys(), (QStringList{"Cameras", "Mountings", "ProjectHeader", "ScanPositions"}));
    for (const char* key : {"Cameras", "Mountings", "ScanPositions"}) {
        EXPECT_TRUE(root[key].isArray()) << key;
        EXPECT_TRUE(root[key].toArray().isEmpty()) << key;
    }
    EXPECT_TRUE(root["ProjectHeader"].toObject().isEmpty());
    ScanProjectData loaded;
    ASSERT_TRUE(loaded.load(file()));
    EXPECT_EQ(loaded.scanpos_count(), 0u);
    EXPECT_EQ(loaded.header.size(), 1u); // "projectFile" only
}

TEST_F(ScanProjectFile, NonAsciiTextIsStoredAsUtf8)
{
    ScanProjectData data;
    fx::fill_full_project(data, file());
    ASSERT_TRUE(data.save(file()));
    const QByteArray bytes = fx::read_file(m_file);
    for (const char* text : {"Станция 2", "Хол", "Камера", "Ω"})
        EXPECT_TRUE(bytes.contains(QByteArray(text))) << text;
    ScanProjectData loaded;
    ASSERT_TRUE(loaded.load(file()));
    EXPECT_EQ(loaded.scanpos_name(1), "Станция 2");
    EXPECT_EQ(loaded.group_hierarchy(0), (std::vector<std::string>{"Floor 1", "Хол"}));
    EXPECT_EQ(loaded.cameras[1]->name, QString::fromUtf8("Камера"));

    // a project folder named in Cyrillic letters
    const std::string cyrillic = (m_tmp.path() + "/Проект/Обʼєкт.tgx.data/ScanProject.json").toStdString();
    // Neither of the two Cyrillic folders exists, so save must make both levels. The record still
    // holds the first path in "projectFile"; after loading it is the path just read.
    ASSERT_TRUE(data.save(cyrillic));
    ScanProjectData again;
    ASSERT_TRUE(again.load(cyrillic));
    EXPECT_EQ(again.project_file(), cyrillic);
    EXPECT_EQ(again.scanpos_name(1), "Станция 2");
}

// Each value is read back with the getter of the type it was set with, and doubles are compared
// exactly, so a lost type or a rounded number fails.
TEST_F(ScanProjectFile, UnknownKeysSurviveWithTheirTypes)
{
    ScanProjectData data;
    fx::fill_full_project(data, file());
    ASSERT_TRUE(data.save(file()));
    ScanProjectData loaded;
    ASSERT_TRUE(loaded.load(file()));
    std::vector<std::string> tags;
    EXPECT_TRUE(loaded.header.getStringVec("vendorTags", tags));
    EXPECT_EQ(tags, (std::vector<std::string>{"a", "Ω"}));
    double gain = 0;
    EXPECT_TRUE(loaded.get_image(0, 1)->header.getDouble("vendorGain", gain));
    EXPECT_EQ(gain, 1.25);
    std::vector<double> vec;
    EXPECT_TRUE(loaded.get_scanpos(1)->header.getDoubleVec("vendorVec", vec));
    EXPECT_EQ(vec, (std::vector<double>{1.0, 1e-300, -2.5e10}));
    int64_t ts = 0;
    EXPECT_TRUE(loaded.get_scanpos(0)->header.getInt("timestamp", ts));
    EXPECT_EQ(ts, 1700000000123);
    int64_t step = -1;
    EXPECT_TRUE(loaded.get_image(0, 1)->layers[1]->header.getInt("exposureStep", step));
    EXPECT_EQ(step, 2);
}

// Every case changes one parsed copy of a good file, writes it and loads it into a record that is
// already full. The table gives both the result of load and the number of positions left, since a
// failed load does not always leave the record empty.
TEST_F(ScanProjectFile, MalformedFilesAreRejected)
{
    ScanProjectData full;
    fx::fill_full_project(full, file());
    ASSERT_TRUE(full.save(file()));
    const QJsonObject good = QJsonDocument::fromJson(fx::read_file(m_file)).object();

    // Qt's JSON values are copies, so a change to a nested object reaches the root only when each
    // level is put back: position into array, array into root.
    auto first_pos = [](QJsonObject& root, const std::function<void(QJsonObject&)>& change) {
        QJsonArray positions = root["ScanPositions"].toArray();
        QJsonObject p = positions[0].toObject();
        change(p);
        positions[0] = p;
        root["ScanPositions"] = positions;
    };
    // Works on the first image of the first position and leaves the writing back of the position
    // to first_pos.
    auto first_image = [&](QJsonObject& root, const std::function<void(QJsonObject&)>& change) {
        first_pos(root, [&](QJsonObject& p) {
            QJsonArray images = p["Images"].toArray();
            QJsonObject i = images[0].toObject();
            change(i);
            images[0] = i;
            p["Images"] = images;
        });
    };
    struct Case
    {
        const char* what;
        std::function<void(QJsonObject&)> change;
        bool ok;
        size_t positions_after; // what stays in the record
    };
    const Case cases[] = {
        {"unchanged", [](QJsonObject&) {}, true, 2},
        {"no Cameras", [](QJsonObject& r) { r.remove("Cameras"); }, false, 0},
        {"no Cameras, no images",
         [&](QJsonObject& r) {
             // Cameras stays required even when the first position, the one with images, no longer
             // has any to refer to them.
             r.remove("Cameras");
             first_pos(r, [](QJsonObject& p) { p["Images"] = QJsonArray(); });
         },
         false, 0},
        {"no Mountings", [](QJsonObject& r) { r.remove("Mountings"); }, false, 0},
        {"no ProjectHeader", [](QJsonObject& r) { r.remove("ProjectHeader"); }, false, 0},
        {"no ScanPositions", [](QJsonObject& r) { r.remove("ScanPositions"); }, false, 0},
        {"image without Layers",
         [&](QJsonObject& r) { first_image(r, [](QJsonObject& i) { i.remove("Layers"); }); }, false, 0},
        {"image with empty Layers",
         [&](QJsonObject& r) { first_image(r, [](QJsonObject& i) { i["Layers"] = QJsonArray(); }); }, true,
         2},
        {"image without ImageHeader",
         [&](QJsonObject& r) { first_image(r, [](QJsonObject& i) { i.remove("ImageHeader"); }); }, false, 0},
        {"position without ScanPosHeader",
         [&](QJsonObject& r) { first_pos(r, [](QJsonObject& p) { p.remove("ScanPosHeader"); }); }, false, 0},
        {"scan without ScanHeader",
         [&](QJsonObject& r) {
             // The scan is an object, but with an unrelated key in place of its header.
             first_pos(r, [](QJsonObject& p) { p["Scans"] = QJsonArray{QJsonObject{{"x", 1}}}; });
         },
         false, 0},
        {"second position broken: the first stays",
         [](QJsonObject& r) {
             // Positions are added as they are read and not taken back on failure: the first is
             // complete and stays, the second lacks ScanPosHeader and stops the load, which leaves
             // 1.
             QJsonArray positions = r["ScanPositions"].toArray();
             positions[1] = QJsonObject{{"Scans", QJsonArray()}};
             r["ScanPositions"] = positions;
         },
         false, 1},
        {"header entry of unknown type",
         [](QJsonObject& r) {
             // The entry has the usual type and value pair, but "float" is not a type the reader
             // knows, and one such entry fails the whole load.
             r["ProjectHeader"] = QJsonObject{{"k", QJsonObject{{"type", "float"}, {"value", 1}}}};
         },
         false, 0},
        {"ScanPositions not an array", [](QJsonObject& r) { r["ScanPositions"] = 5; }, true, 0},
        {"position without Scans or Images",
         [&](QJsonObject& r) {
             // Scans and Images may be missing altogether, unlike the headers; the position still
             // counts, so both remain.
             first_pos(r, [](QJsonObject& p) {
                 p.remove("Scans");
                 p.remove("Images");
             });
         },
         true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps one case's damage out of the next.
        QJsonObject root = good;
        c.change(root);
        ASSERT_TRUE(fx::write_json_file(m_file, root));
        ScanProjectData data;
        fx::fill_full_project(data, "stale"); // load replaces whatever was there
        LogCapture log;
        EXPECT_EQ(data.load(file()), c.ok);
        EXPECT_EQ(data.scanpos_count(), c.positions_after);
    }
}

// The inputs are a file cut in half, an empty one, binary bytes, and valid JSON whose root is an
// array instead of an object. All must fail and leave no positions.
TEST_F(ScanProjectFile, UnreadableFilesFailWithAMessage)
{
    ScanProjectData full;
    fx::fill_full_project(full, file());
    ASSERT_TRUE(full.save(file()));
    const QByteArray bytes = fx::read_file(m_file);
    // The binary text begins with a zero byte, so its length of 10 is given outright; without it
    // the array would end before the first character.
    const QByteArray inputs[] = {bytes.left(bytes.size() / 2), QByteArray(),
                                 QByteArray("\x00\xff\x13garbage", 10), QByteArray("[1, 2, 3]")};
    for (const QByteArray& in : inputs) {
        ASSERT_TRUE(fx::write_bytes(m_file, in));
        ScanProjectData data;
        LogCapture log;
        EXPECT_FALSE(data.load(file()));
        EXPECT_EQ(data.scanpos_count(), 0u);
    }
    ScanProjectData data;
    LogCapture log;
    EXPECT_FALSE(data.load((m_tmp.path() + "/missing.json").toStdString()));
    // Only the start of the message is checked, so the wording after it may change.
    EXPECT_NE(log.errors().find("Could not load project: "), std::string::npos);
}

// The saved file names another path, and load is given a relative one; the result must be neither,
// but the absolute path of the file read.
TEST_F(ScanProjectFile, ProjectFileBecomesTheAbsolutePathRead)
{
    ScanProjectData data;
    data.header.setString("projectFile", "/somewhere/else/ScanProject.json");
    ASSERT_TRUE(data.save(file()));
    // The current folder belongs to the whole process. It is put back before the result is
    // asserted, because a failed ASSERT returns at once and would leave later tests in a temporary
    // folder about to be deleted.
    const QString old_cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_tmp.path()));
    ScanProjectData loaded;
    const bool ok = loaded.load("site.tgx.data/ScanProject.json");
    QDir::setCurrent(old_cwd);
    ASSERT_TRUE(ok);
    EXPECT_EQ(loaded.project_file(), QFileInfo(m_file).absoluteFilePath().toStdString());
}

// A plain file takes the name the folder would need, so the folder cannot be made, whatever rights
// the user has.
TEST_F(ScanProjectFile, SaveFailsWhenTheFolderCannotBeMade)
{
    ASSERT_TRUE(fx::write_bytes(m_tmp.path() + "/blocker", "x"));
    ScanProjectData data;
    LogCapture log;
    EXPECT_FALSE(data.save((m_tmp.path() + "/blocker/ScanProject.json").toStdString()));
}

// A new position gives itself a hash of 8 letters or digits and nothing else in its header. A
// loaded one keeps what the file says, even when that is no hash at all.
TEST(ScanProjectRecord, HashesOfNewAndLoadedPositions)
{
    ScanProjectData::ScanPos a, b;
    std::string ha, hb;
    ASSERT_TRUE(a.header.getString("hash", ha));
    ASSERT_TRUE(b.header.getString("hash", hb));
    EXPECT_EQ(ha.size(), 8u);
    EXPECT_EQ(ha.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(a.header.size(), 1u);
    ScanProjectData::ImageLayer layer;
    int64_t step = -1;
    EXPECT_TRUE(layer.header.getInt("exposureStep", step));
    EXPECT_EQ(step, 0);

    QTemporaryDir tmp;
    const QString path = tmp.path() + "/ScanProject.json";
    // The smallest file with a position: its header has a name but no hash, and Scans and Images
    // are left out.
    QJsonObject root{
        {"ProjectHeader", QJsonObject()},
        {"Mountings", QJsonArray()},
        {"Cameras", QJsonArray()},
        {"ScanPositions",
         QJsonArray{QJsonObject{
             {"ScanPosHeader", QJsonObject{{"name", QJsonObject{{"type", "string"}, {"value", "P"}}}}}}}}};
    ASSERT_TRUE(fx::write_json_file(path, root));
    ScanProjectData data;
    ASSERT_TRUE(data.load(path.toStdString()));
    // Empty, so the hash made when the position object was created does not survive loading.
    EXPECT_EQ(data.scanpos_hash(0), "");
    EXPECT_EQ(data.scanpos_name(0), "P");
}

// The record has two cameras, so 0 and 1 are the valid ids and 2 is the first beyond the end. An
// id of the wrong type counts as none, even if its value would fit.
TEST(ScanProjectRecord, CameraOfAnImage)
{
    ScanProjectData data;
    fx::fill_full_project(data, "/p/ScanProject.json");
    // A reference into the record: the cases change this one header in turn, each replacing the id
    // left by the one before, and the last removes it.
    auto& image = data.scan_positions[0]->images[0]->header;
    struct Case
    {
        const char* what;
        std::function<void()> set;
        int expected; // camera index, -1 for none
    };
    const Case cases[] = {
        {"id 0", [&] { image.setInt("cameraId", 0); }, 0},
        {"last id", [&] { image.setInt("cameraId", 1); }, 1},
        {"id equal to the count", [&] { image.setInt("cameraId", 2); }, -1},
        {"negative id", [&] { image.setInt("cameraId", -1); }, -1},
        {"huge id", [&] { image.setInt("cameraId", INT64_MAX); }, -1},
        {"id stored as double", [&] { image.setDouble("cameraId", 0.0); }, -1},
        {"id stored as text", [&] { image.setString("cameraId", "0"); }, -1},
        {"no id", [&] { image.remove("cameraId"); }, -1},
    };
    for (const Case& c : cases) {
        c.set();
        const auto camera = data.get_camera(0, 0);
        if (c.expected < 0)
            EXPECT_FALSE(camera) << c.what;
        else
            EXPECT_EQ(camera, data.cameras[size_t(c.expected)]) << c.what;
    }
    LogCapture log;
    // An image or a position that does not exist gives no camera either.
    EXPECT_FALSE(data.get_camera(0, 7));
    EXPECT_FALSE(data.get_camera(9, 0));
}

TEST(ScanProjectRecord, AccessorsAndTheirWarnings)
{
    ScanProjectData data;
    fx::fill_full_project(data, "/p/ScanProject.json");
    // The second position loses its main scan and its scan's type, to show what the accessors
    // return for missing keys.
    data.scan_positions[1]->header.remove("mainScan");
    data.scan_positions[1]->scans[0]->header.remove("type");
    LogCapture log;

    EXPECT_EQ(data.scanpos_count(), 2u);
    EXPECT_EQ(data.scanpos_name(0), "ScanPos0001");
    EXPECT_EQ(data.scanpos_hash(1), "Zz09abcD");
    EXPECT_EQ(data.main_scan(0), 0);
    EXPECT_EQ(data.main_scan(1), -1);
    EXPECT_EQ(data.scan_count(0), 1u);
    EXPECT_EQ(data.scan_type(0, 0), "RangeData");
    EXPECT_EQ(data.scan_type(1, 0), "");
    EXPECT_EQ(data.image_index(0, "pano_1"), 1);
    EXPECT_EQ(data.image_index(0, "PANO_1"), -1);
    EXPECT_EQ(data.image_index(1, "pano_0"), -1);
    // A missing key or an unknown image name is an ordinary answer, -1 or empty text, and logs no
    // warning.
    EXPECT_EQ(log.errors(), "");

    // a negative index passed by a caller is a huge unsigned one
    EXPECT_FALSE(data.get_scanpos(uint64_t(-1)));
    EXPECT_EQ(log.errors(), "WARNING: scanposid 18446744073709551615 out of range.\n");
    log.reset();
    // Each of these four accessors falls back to its empty value and warns exactly once, hence the
    // warning repeated four times below.
    EXPECT_EQ(data.scanpos_name(2), "");
    EXPECT_EQ(data.scan_count(2), 0u);
    EXPECT_EQ(data.main_scan(2), -1);
    EXPECT_EQ(data.image_index(2, "pano_0"), -1);
    const std::string warning = "WARNING: scanposid 2 out of range.\n";
    EXPECT_EQ(log.errors(), warning + warning + warning + warning);
    log.reset();
    // The first position has two images, so index 2 is one past the last.
    EXPECT_FALSE(data.get_image(0, 2));
    EXPECT_EQ(log.errors(), "WARNING: imageid 2 out of range.\n");
    log.reset();
    // Unlike the others, scan_type stays silent for a bad position and for a bad scan.
    EXPECT_EQ(data.scan_type(5, 0), "");
    EXPECT_EQ(data.scan_type(0, 5), "");
    EXPECT_EQ(log.errors(), "");
}

// The number is used as given and padded with zeros to four digits; a longer one such as 12345 is
// kept whole, not cut.
TEST(ScanProjectRecord, DefaultScanPositionNames)
{
    EXPECT_EQ(ScanProjectData::default_scanpos_name(1), "ScanPos0001");
    EXPECT_EQ(ScanProjectData::default_scanpos_name(42), "ScanPos0042");
    EXPECT_EQ(ScanProjectData::default_scanpos_name(12345), "ScanPos12345");
}
