/*
 * Feeds hand-built JSON indexes to CleanupData and checks what it keeps, in which order, and what
 * it writes back. The helpers entry() and index_of() leave out fields on demand. Each case then
 * goes through fromJson() or addCleanupFile() and is judged by infos(), the active id, the paths
 * and toJson(). Ids matter most here, because an id becomes part of a file path under "Cleanups"
 * and the active id has to name an entry of the list.
 */
#include "base/File/CleanupData.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

// An Undefined argument leaves its key out, so a test can tell a missing field from one that is
// empty text or of the wrong type.
QJsonObject entry(const QJsonValue& id, const QJsonValue& tag, const QJsonValue& timestamp)
{
    QJsonObject o;
    if (!id.isUndefined())
        o.insert("hashId", id);
    if (!tag.isUndefined())
        o.insert("userTag", tag);
    if (!timestamp.isUndefined())
        o.insert("timestamp", timestamp);
    return o;
}

QJsonObject index_of(const QJsonArray& infos, const QJsonValue& active = QJsonValue::Undefined)
{
    QJsonObject o{{"InfoFiles", infos}};
    if (!active.isUndefined())
        o.insert("ActiveFile", active);
    return o;
}

// The constructor stamps the current time, so it is overwritten here to make the sort order
// predictable. The hashId stays empty, which makes addCleanupFile() create one.
CleanupData::Info info_at(const QString& tag, int64_t timestamp)
{
    CleanupData::Info i(tag);
    i.timestamp = timestamp;
    return i;
}

} // namespace

TEST(CleanupData, TimestampsOfTheIndex)
{
    struct Case
    {
        QJsonValue timestamp;
        bool ok;
        int64_t value;
    };
    // A minus sign is accepted but a plus sign or a leading blank is not, and INT64_MAX is the
    // largest value that still passes.
    const Case cases[] = {
        {"1616000000123", true, 1616000000123}, // 13 digits of milliseconds
        {"0", true, 0},
        {"-5", true, -5},
        {"9223372036854775807", true, INT64_MAX},
        {"12a45", false, 0},
        {"", false, 0},
        {" 12", false, 0},
        {"+12", false, 0},
        {"99999999999999999999", false, 0}, // beyond 64 bits
        {1616000000123.0, false, 0},        // must be text
        {QJsonValue::Undefined, false, 0},
    };
    for (const Case& c : cases) {
        CleanupData index("/data");
        LogCapture log;
        // The good entry stands first, so that a refused second one shows whether the entries read
        // before it survive.
        const QJsonArray infos{entry("Abc123xyz", "first", "100"), entry("Zz9Zz9Zz9", "second", c.timestamp)};
        EXPECT_EQ(index.fromJson(index_of(infos)), c.ok) << c.timestamp.toString().toStdString();
        if (c.ok) {
            ASSERT_EQ(index.infos().size(), 2u);
            // Looked up by id and not by position, because 0 and -5 are earlier than the first
            // entry's 100 and may be placed before it.
            EXPECT_EQ(index.findInfo("Zz9Zz9Zz9")->timestamp, c.value);
        } else {
            // the entries read before the malformed one stay
            ASSERT_EQ(index.infos().size(), 1u);
            EXPECT_EQ(index.infos()[0].hashId, QString("Abc123xyz"));
        }
    }
}

// A missing "InfoFiles" list is an error, while an empty list is a valid index without cleanups.
// An element that is no object, or that lacks its tag or its id, makes the whole read fail.
TEST(CleanupData, MalformedEntriesAndMissingIndex)
{
    CleanupData index("/data");
    EXPECT_FALSE(index.fromJson(QJsonObject{{"ActiveFile", "Abc123xyz"}}));
    LogCapture log;
    EXPECT_FALSE(index.fromJson(index_of(QJsonArray{17})));
    EXPECT_FALSE(index.fromJson(index_of(QJsonArray{entry("Abc123xyz", QJsonValue::Undefined, "1")})));
    EXPECT_FALSE(index.fromJson(index_of(QJsonArray{entry(QJsonValue::Undefined, "tag", "1")})));
    EXPECT_TRUE(index.fromJson(index_of(QJsonArray())));
    EXPECT_TRUE(index.infos().empty());
}

// "late" is added first and must end up last, while a, b and c share the time 1000 and must stay
// in the order they were added. An unstable sort by timestamp would break this.
TEST(CleanupData, InfosOfOneMillisecondKeepTheirOrder)
{
    CleanupData index("/data");
    CleanupData::Info late = info_at("late", 2000);
    CleanupData::Info a = info_at("a", 1000);
    CleanupData::Info b = info_at("b", 1000);
    CleanupData::Info c = info_at("c", 1000);
    // The loop goes over pointers because addCleanupFile() writes the new id into the Info it is
    // given; with copies the checks below would see empty ids.
    for (CleanupData::Info* i : {&late, &a, &b, &c})
        index.addCleanupFile(*i);
    ASSERT_EQ(index.infos().size(), 4u);
    const char* order[] = {"a", "b", "c", "late"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(index.infos()[size_t(i)].userTag, QString(order[i]));
    // each got a fresh id, handed back to the caller, unique in the index
    for (const CleanupData::Info* i : {&late, &a, &b, &c}) {
        EXPECT_TRUE(CleanupData::isValidId(i->hashId)) << i->hashId.toStdString();
        EXPECT_EQ(index.findInfo(i->hashId)->userTag, i->userTag);
    }
    EXPECT_NE(a.hashId, b.hashId);

    // Read back from the stored form: the same order and ids.
    QJsonObject stored;
    ASSERT_TRUE(index.toJson(stored));
    CleanupData back("/data");
    LogCapture log;
    ASSERT_TRUE(back.fromJson(stored));
    ASSERT_EQ(back.infos().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back.infos()[i].hashId, index.infos()[i].hashId);
        EXPECT_EQ(back.infos()[i].timestamp, index.infos()[i].timestamp);
    }
}

TEST(CleanupData, ANewInfoTakesTheCurrentTime)
{
    // Reading the clock before and after the construction brackets the stamp without assuming how
    // long the constructor takes.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const CleanupData::Info i("User cleanup");
    EXPECT_GE(i.timestamp, before);
    EXPECT_LE(i.timestamp, QDateTime::currentMSecsSinceEpoch());
    EXPECT_TRUE(i.hashId.isEmpty());
}

TEST(CleanupData, ActiveFile)
{
    const QJsonArray infos{entry("Abc123xyz", "one", "1"), entry("Def456uvw", "two", "2")};
    struct Case
    {
        QJsonValue active;
        QString expected_id;
    };
    const Case cases[] = {
        {"Def456uvw", "Def456uvw"},
        {"Nope12345", ""}, // not listed: ignored
        {"", ""},
        {QJsonValue::Undefined, ""},
    };
    for (const Case& c : cases) {
        CleanupData index("/data/p.tgx.data");
        LogCapture log;
        // An active id that is not in the list does not fail the read; it is dropped and the
        // entries stay.
        ASSERT_TRUE(index.fromJson(index_of(infos, c.active)));
        EXPECT_EQ(index.activeId(), c.expected_id);
        QJsonObject stored;
        index.toJson(stored);
        // With no active cleanup the key is left out of the stored object, not written as empty
        // text.
        EXPECT_EQ(stored.contains("ActiveFile"), !c.expected_id.isEmpty());
        if (!c.expected_id.isEmpty())
            EXPECT_EQ(index.activeCleanupFile(), QString("/data/p.tgx.data/Cleanups/Def456uvw.3dedit"));
        else
            EXPECT_TRUE(index.activeCleanupFile().isEmpty());
    }

    CleanupData index("/d");
    LogCapture log;
    ASSERT_TRUE(index.fromJson(index_of(infos, "Abc123xyz")));
    // The text is compared whole, so an additional info line or another order of lines fails here.
    EXPECT_EQ(log.infos(), "1 - 1\n2 - 2\nsetActiveCleanupFile: Abc123xyz\n");
    // A refused id must leave the former active one in place, not clear it.
    EXPECT_FALSE(index.setActiveCleanupFile("Unknown12"));
    EXPECT_EQ(index.activeId(), QString("Abc123xyz"));
    // removing the active one clears the active id; the other stays
    index.removeCleanupFile("Abc123xyz");
    EXPECT_TRUE(index.activeId().isEmpty());
    EXPECT_EQ(index.cleanupFile("Def456uvw"), QString("/d/Cleanups/Def456uvw.3dedit"));
    EXPECT_TRUE(index.cleanupFile("Abc123xyz").isEmpty());
    EXPECT_TRUE(index.setActiveCleanupFile(""));
}

// Each bad id breaks one rule: "abc/defgh" has the right nine characters but a slash, the accented
// one has nine with a letter outside ASCII, and 123456789 is a JSON number, not text.
TEST(CleanupData, HostileIdsAreSkippedAndKeptInTheFile)
{
    const QJsonArray infos{
        entry("../../abcd", "up", "1"),
        entry("abc/defgh", "slash", "2"),
        entry("Good12345", "good", "3"),
        entry("short", "short", "4"),
        entry("abcdefghij", "long", "5"),
        entry(QString::fromUtf8("abcd\xc3\xa9"
                                "fghi"),
              "accent", "6"),
        entry(123456789, "number", "7"),
    };
    CleanupData index("/data");
    LogCapture log;
    // Six of the seven entries are skipped and the read still succeeds, unlike an entry with a
    // missing field, which ends it.
    ASSERT_TRUE(index.fromJson(index_of(infos, "abc/defgh")));
    ASSERT_EQ(index.infos().size(), 1u);
    EXPECT_EQ(index.infos()[0].hashId, QString("Good12345"));
    EXPECT_TRUE(index.activeId().isEmpty()); // an unusable id never becomes active
    EXPECT_TRUE(index.cleanupFile("../../abcd").isEmpty());
    EXPECT_TRUE(index.cleanupFile("abc/defgh").isEmpty());
    EXPECT_NE(log.errors().find("../../abcd"), std::string::npos);

    // Written back: the usable entry and, unchanged, every skipped one.
    QJsonObject stored;
    ASSERT_TRUE(index.toJson(stored));
    const QJsonArray back = stored.value("InfoFiles").toArray();
    ASSERT_EQ(back.size(), infos.size());
    // The usable entry is written first although it stood third; the skipped ones are looked for
    // at any position.
    EXPECT_EQ(back[0].toObject().value("hashId").toString(), QString("Good12345"));
    for (const QJsonValue& v : infos)
        if (v.toObject().value("hashId") != QJsonValue("Good12345"))
            EXPECT_TRUE(back.contains(v)) << QJsonDocument(v.toObject()).toJson().toStdString();

    // A 9-character id that is no plain id is never used for a new file.
    CleanupData::Info hostile("mine");
    hostile.hashId = "abc/defgh";
    index.addCleanupFile(hostile);
    EXPECT_TRUE(CleanupData::isValidId(hostile.hashId));
    EXPECT_NE(hostile.hashId, QString("abc/defgh"));
    EXPECT_EQ(index.cleanupFile(hostile.hashId), QString("/data/Cleanups/") + hostile.hashId + ".3dedit");
    // a given plain id is used as it is
    CleanupData::Info given("given");
    given.hashId = "Given0001";
    index.addCleanupFile(given);
    EXPECT_EQ(given.hashId, QString("Given0001"));
}
