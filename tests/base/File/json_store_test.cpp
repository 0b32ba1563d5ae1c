/*
 * Saves and loads JSON documents in a temporary folder and checks the bytes on disk, the returned
 * values and the exact messages. Successful saves are read back in the three encodings; failing
 * ones are provoked by an unknown option, a directory in the way, an unwritable folder and a file
 * size limit, after which the earlier target has to be intact. Backups are told apart by the
 * version number that sample() puts into each document.
 */
#include "base/File/JsonStore.h"

#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/ReadOnlyFolder.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <snappy.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Noxa;
using Noxa::Test::ConsoleCapture;
using Noxa::Test::LogCapture;

namespace {

// The version is the part that varies, so a loaded document tells which save it came from. The
// array and the nested object make the round trip cover more than flat values.
QJsonObject sample(int version)
{
    return QJsonObject{{"version", version},
                       {"name", "Scan 001"},
                       {"pose", QJsonArray{1.0, 0.0, 0.5}},
                       {"nested", QJsonObject{{"flag", true}}}};
}

QByteArray read_all(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void write_all(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// googletest builds a new fixture for each test, so each one starts with an empty folder. files()
// lists names in sorted order and leaves out directories, which lets tests compare whole listings.
class JsonStore : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    QStringList files(const QString& sub = QString()) const
    {
        return QDir(m_dir.path() + "/" + sub).entryList(QDir::Files, QDir::Name);
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(JsonStore, EncodingsRoundTripAndAreDetected)
{
    struct Case
    {
        int option;
        const char* message;
    };
    const Case cases[] = {{json_option::plain_json, "loadJsonRoot: plain json: "},
                          {json_option::binary, "loadJsonRoot: binary: "},
                          {json_option::compressed_binary, "loadJsonRoot: compressed binary: "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // All three encodings go to the same file name, so the loader has to recognise them by
        // their bytes.
        const QString target = path("ScanProject.json");
        ASSERT_TRUE(saveJsonRoot(target, sample(c.option), c.option, QString(), -1));
        EXPECT_EQ(files(), QStringList{"ScanProject.json"});
        const QByteArray bytes = read_all(target);
        // QJsonObject keeps its keys sorted, so "name" comes first in the text although sample()
        // lists "version" first.
        if (c.option == json_option::plain_json)
            EXPECT_TRUE(bytes.startsWith("{\n    \"name\""));
        if (c.option == json_option::binary)
            EXPECT_EQ(bytes, QCborMap::fromJsonObject(sample(c.option)).toCborValue().toCbor());
        // The compressed form is the binary form run through snappy, so unpacking it has to give
        // the very same CBOR bytes.
        if (c.option == json_option::compressed_binary) {
            std::string plain;
            ASSERT_TRUE(snappy::Uncompress(bytes.constData(), bytes.size(), &plain));
            EXPECT_EQ(QByteArray::fromStdString(plain),
                      QCborMap::fromJsonObject(sample(c.option)).toCborValue().toCbor());
        }
        QJsonObject root;
        ConsoleCapture capture;
        ASSERT_TRUE(loadJsonRoot(target, root));
        EXPECT_EQ(root, sample(c.option));
        EXPECT_EQ(capture.out(), std::string(c.message) + target.toStdString() + "\n");
    }
}

TEST_F(JsonStore, EmptyDocumentsLoadEmptyAndGarbageFails)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool result;
        // The default lets the rows that load successfully leave the reason out.
        const char* why = ""; // the reason the log gives for a refusal
    };
    const char* const foreign = "neither JSON text nor a CBOR object (plain or compressed)";
    // Byte strings carry an explicit length where a zero byte inside would otherwise end them.
    // Several refused rows announce far more data than they hold, or nest 100000 arrays, so a
    // loader that reserved memory or recursed on the input's word could break down before it
    // refused.
    const Case cases[] = {
        {"empty object text", "{}", true},
        {"empty cbor map", QByteArray("\xa0", 1), true},
        {"nothing at all", QByteArray(), false, "the file is empty"},
        {"top-level array", "[1, 2]", false, "JSON text whose top level is not an object"},
        {"truncated json", "{\"a\": ", false, "JSON text: "},
        {"cbor map with trailing bytes", QByteArray("\xa0\x01", 2), false, foreign},
        {"snappy prefix announcing 4 GiB", QByteArray("\xff\xff\xff\xff\x0f\x00\x01", 7), false, foreign},
        {"cbor text announcing 2 GiB",
         QByteArray("zzzz\xa1"
                    "a",
                    6),
         false, foreign},
        {"cbor array announcing 4 billion items", QByteArray("\x9a\xff\xff\xff\xff\x01", 6), false, foreign},
        {"cbor arrays nested too deep", QByteArray(100000, '\x81'), false, foreign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path("doc.json");
        write_all(target, c.bytes);
        // Prefilled to tell the outcomes apart: an empty document that loads clears the object, a
        // refused one leaves "kept" in place. `why` works the other way round and is written on
        // refusal only.
        QJsonObject root{{"kept", 1}};
        ConsoleCapture capture;
        LogCapture log;
        std::string why = "untouched";
        EXPECT_EQ(loadJsonRoot(target, root, &why), c.result);
        if (c.result) {
            EXPECT_TRUE(root.isEmpty());
            EXPECT_EQ(capture.out(), "loadJsonRoot: empty root: " + target.toStdString() + "\n");
            EXPECT_EQ(why, "untouched");
        } else {
            EXPECT_EQ(root, (QJsonObject{{"kept", 1}}));
            EXPECT_NE(
                log.errors().find("loadJsonRoot: could not parse: " + target.toStdString() + ": " + c.why),
                std::string::npos)
                << log.errors();
            // the same reason for the caller to show
            EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
        }
    }
}

TEST_F(JsonStore, MissingFileFails)
{
    QJsonObject root{{"kept", 1}};
    LogCapture log;
    EXPECT_FALSE(loadJsonRoot(path("missing.json"), root));
    EXPECT_EQ(root.size(), 1);
    EXPECT_EQ(log.errors(), "Couldn't open json file: " + path("missing.json").toStdString() +
                                ": cannot open: No such file or directory\n");
}

// The option is refused before the target is harmed: the first document survives byte for byte,
// and the listing shows the target alone.
TEST_F(JsonStore, UnknownOptionLeavesTargetAndNoTemporaryFile)
{
    const QString target = path("p.json");
    ASSERT_TRUE(saveJsonRoot(target, sample(1), 0));
    const QByteArray before = read_all(target);
    LogCapture log;
    EXPECT_FALSE(saveJsonRoot(target, sample(2), 5));
    EXPECT_EQ(log.errors(), "Unknown json_option: 5\n");
    EXPECT_EQ(read_all(target), before);
    EXPECT_EQ(files(), QStringList{"p.json"});
}

TEST_F(JsonStore, FailedRenameLeavesTargetAndRemovesTemporaryFile)
{
    // A non-empty directory of the target's name cannot be replaced by a file.
    const QString target = path("busy.json");
    // Makes the target itself a directory and puts another inside it. The new content can then be
    // written to a temporary file, and the save fails at the last step, the rename.
    ASSERT_TRUE(QDir().mkpath(target + "/inner"));
    LogCapture log;
    EXPECT_FALSE(saveJsonRoot(target, sample(1), 0));
    EXPECT_EQ(log.errors(),
              "Unable to rename temporary file to: " + target.toStdString() + ": Is a directory\n");
    EXPECT_TRUE(QDir(target + "/inner").exists());
    // The busy directory is not listed, as files() shows files only, so an empty list means that
    // no temporary file was left under a visible name.
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(JsonStore, SaveIntoReadOnlyFolderKeepsOldFile)
{
    const QString sub = path("ro");
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString target = sub + "/p.json";
    ASSERT_TRUE(saveJsonRoot(target, sample(1), 0));
    const QByteArray before = read_all(target);
    {
        // Lives to the end of this block, so the checks after it run once the guard is gone.
        Noxa::Test::ReadOnlyFolder read_only(QFile::encodeName(sub).toStdString());
        // Without a folder that refuses new files the failure cannot be provoked, so the test ends
        // here as skipped.
        if (!read_only.active())
            GTEST_SKIP() << "the folder cannot be made unwritable here";
        LogCapture log;
        std::string why;
        EXPECT_FALSE(saveJsonRoot(target, sample(2), 0, QString(), -1, QString(), &why));
        const std::string said = log.errors();
        // Only the beginning is compared, because the name of the temporary file that follows is
        // not known to the test.
        EXPECT_EQ(said.rfind("Couldn't save json file: " + target.toStdString() +
                                 ": cannot create the temporary file ",
                             0),
                  0u)
            << said;
        // the system's reason, as the log gives it, also to the caller
        EXPECT_FALSE(why.empty());
        // The three extra characters are the colon, the space and the newline around the reason:
        // for a reason of 17 characters the last 20 of the log are compared.
        EXPECT_EQ(said.substr(said.size() - why.size() - 3), ": " + why + "\n") << said;
    }
    EXPECT_EQ(read_all(target), before);
    EXPECT_EQ(files("ro"), QStringList{"p.json"});
}

TEST_F(JsonStore, BackupsArePrunedToKeptVersionsOfOwnTargetOnly)
{
    const QString target = path("Scan.json");
    const QString backup = path("backup");
    // a backup of another file whose name begins with the same text is not ours to remove
    ASSERT_TRUE(QDir().mkpath(backup));
    const QString foreign = "ScanB_2020-01-01-00-00-00-000-abcd.json";
    write_all(backup + "/" + foreign, "{}");

    for (int i = 1; i <= 4; ++i) {
        ConsoleCapture capture;
        ASSERT_TRUE(saveJsonRoot(target, sample(i), 0, backup, 2));
        QJsonObject root;
        ASSERT_TRUE(loadJsonRoot(target, root));
        EXPECT_EQ(root.value("version").toInt(), i);
        const QStringList kept = files("backup");
        // The first save finds nothing to back up, and later ones back up the version they
        // replace, up to the limit of 2. That gives 0, 1, 2 and 2 own backups for i from 1 to 4,
        // plus the foreign file.
        const int own = std::min(i - 1, 2);
        EXPECT_EQ(kept.size(), own + 1) << kept.join(",").toStdString();
        EXPECT_TRUE(kept.contains(foreign));
        // The fourth save is the first to exceed the limit: it adds a third backup, version 3, and
        // drops the one of version 1.
        if (i == 4)
            EXPECT_NE(capture.out().find("Removed 1 previous versions of:  " + target.toStdString()),
                      std::string::npos);
        else
            EXPECT_EQ(capture.out().find("Removed"), std::string::npos);
    }
    // the two kept backups are versions 2 and 3, oldest first by name
    QStringList kept = files("backup");
    kept.removeAll(foreign);
    ASSERT_EQ(kept.size(), 2);
    for (int k = 0; k < 2; ++k) {
        // The number fields have fixed widths, which is what makes sorting by name the same as
        // sorting by age.
        EXPECT_TRUE(QRegularExpression("^Scan_\\d{4}(-\\d{2}){5}-\\d{3}-[0-9A-Za-z]{4}\\.json$")
                        .match(kept[k])
                        .hasMatch());
        QJsonObject root;
        ASSERT_TRUE(loadJsonRoot(backup + "/" + kept[k], root));
        // k = 0 is version 2 and k = 1 is version 3; version 4 is still the target itself.
        EXPECT_EQ(root.value("version").toInt(), k + 2);
    }
    EXPECT_EQ(files(), QStringList{"Scan.json"});

    // keepVersions 0 removes every own backup, the one just made included; negative keeps all
    ASSERT_TRUE(saveJsonRoot(target, sample(5), 0, backup, -1));
    // Versions 2 and 3, the newly backed up version 4 and the foreign file.
    EXPECT_EQ(files("backup").size(), 4);
    ASSERT_TRUE(saveJsonRoot(target, sample(6), 0, backup, 0));
    EXPECT_EQ(files("backup"), QStringList{foreign});
}

TEST_F(JsonStore, TargetWithoutSuffix)
{
    const QString target = path("README");
    ASSERT_TRUE(saveJsonRoot(target, sample(1), 1));
    // Only this second save makes a backup, since the first had no earlier file to keep.
    ASSERT_TRUE(saveJsonRoot(target, sample(2), 1, path("b"), 5));
    const QStringList backups = files("b");
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups[0].startsWith("README_"));
    // The dot before the suffix is written even when the suffix is empty, so the backup's name
    // ends in it.
    EXPECT_TRUE(backups[0].endsWith("."));
}

// A disk that takes no more bytes: the log names the file and the system's reason, the caller gets
// the reason, and the earlier file stays.
TEST_F(JsonStore, AFullDiskNamesTheFileAndTheReason)
{
    const QString target = path("full.json");
    ASSERT_TRUE(saveJsonRoot(target, sample(1), 0));
    const QByteArray before = read_all(target);
    QJsonObject big = sample(2);
    // 65536 characters of padding take the document well past the 4096 bytes allowed below, while
    // the first document is small enough to have been saved before.
    big.insert("padding", QString(64 * 1024, QChar('x')));
    LogCapture log;
    std::string why;
    {
        // A limit on file size plays the part of the full disk, which is why the reason reads
        // "File too large". It covers the save alone and ends with the block, before the results
        // are examined.
        Noxa::Test::FileSizeLimit full(4096);
        EXPECT_FALSE(saveJsonRoot(target, big, 0, QString(), -1, QString(), &why));
    }
    const std::string said = log.errors();
    EXPECT_EQ(said.rfind("Couldn't save json file: " + target.toStdString() + ": cannot write ", 0), 0u)
        << said;
    // Searched for apart from the prefix because the name of the file being written stands between
    // the two.
    EXPECT_NE(said.find(": File too large\n"), std::string::npos) << said;
    EXPECT_EQ(why, "File too large");
    EXPECT_EQ(read_all(target), before);
    EXPECT_EQ(files(), QStringList{"full.json"});
}
