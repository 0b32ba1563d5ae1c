/*
 * Checks a map from string keys to values of several types, through its typed setters and getters
 * and its JSON form. In JSON each key holds an object with a "type" name and a "value", and the
 * type name decides which alternative is stored. A getter returns false and leaves its output
 * alone when the key is absent or holds another type. Loading replaces the previous entries, even
 * when it fails part of the way.
 */
#include "base/Utils/VariantEntryMap.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

TEST(VariantEntryMap, SetterReplacesOtherAlternative)
{
    // A key holds one value at a time: setting the integer drops the text, so the string getter
    // fails afterwards. The outputs start with recognisable values to show that a failed getter
    // does not write to them.
    VariantEntryMap m;
    m.setString("a", "text");
    m.setInt("a", 7);
    std::string s = "untouched";
    int64_t i = 0;
    EXPECT_FALSE(m.getString("a", s));
    EXPECT_EQ(s, "untouched");
    EXPECT_TRUE(m.getInt("a", i));
    EXPECT_EQ(i, 7);
    double d = 3.0;
    EXPECT_FALSE(m.getDouble("missing", d));
    EXPECT_EQ(d, 3.0);
    m.remove("missing");
    EXPECT_EQ(m.size(), 1u);
    m.remove("a");
    EXPECT_TRUE(m.empty());
}

TEST(VariantEntryMap, MatrixNeedsExactlySixteenDoublesInRowOrder)
{
    for (int n : {15, 17}) {
        QJsonObject o;
        QJsonArray a;
        for (int k = 0; k < n; ++k)
            a.append(k + 1.0);
        o.insert("sop", QJsonObject{{"type", "doublevec"}, {"value", a}});
        VariantEntryMap m;
        // Loading accepts a double vector of any length; the count of 16 is checked only when the
        // entry is read as a matrix.
        ASSERT_TRUE(m.fromJson(o));
        Eigen::Matrix4d mat = Eigen::Matrix4d::Constant(-1);
        EXPECT_FALSE(m.getMatrix("sop", mat)) << n;
        EXPECT_EQ(mat, Eigen::Matrix4d::Constant(-1));
    }
    Eigen::Matrix4d mat;
    // Fills the matrix row by row, so (0, 1) is 2 and (1, 0) is 5. Eigen stores columns first by
    // default, so copying its memory straight out would give 1, 5, 9, 13 and fail the order check
    // below.
    for (int k = 0; k < 16; ++k)
        mat(k / 4, k % 4) = k + 1;
    VariantEntryMap m;
    m.setMatrix("sop", mat);
    QJsonObject o;
    ASSERT_TRUE(m.toJson(o));
    const QJsonObject entry = o.value("sop").toObject();
    EXPECT_EQ(entry.value("type").toString(), "doublevec");
    const QJsonArray values = entry.value("value").toArray();
    ASSERT_EQ(values.size(), 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(values[k].toDouble(), k + 1);
    Eigen::Matrix4d back;
    ASSERT_TRUE(m.getMatrix("sop", back));
    EXPECT_EQ(back.row(0), Eigen::RowVector4d(1, 2, 3, 4));
}

TEST(VariantEntryMap, JsonRoundTripKeepsEveryAlternative)
{
    QJsonObject in = parse(R"({"iv": {"type": "intvec", "value": [1, -2, 1615989909042]}})");
    VariantEntryMap m;
    // This load has to come before the setters, since it would discard what they stored.
    ASSERT_TRUE(m.fromJson(in));
    m.setInt("stamp", 1615989909042);
    m.setInt("big", 9007199254740991); // 2^53 - 1: the largest integer a JSON number holds exactly
    m.setInt("neg", -5);
    m.setDouble("d", 0.1);
    m.setString("s", "Ümlaut");
    m.setStringVec("sv", {"a", "", "c"});
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose(0, 3) = 12.5;
    m.setMatrix("sop", pose);

    QJsonObject json;
    ASSERT_TRUE(m.toJson(json));
    // JSON has a single number kind, so the type name is what keeps integers and doubles apart
    // after a reload.
    EXPECT_EQ(json.value("stamp").toObject().value("type").toString(), "int");

    // through the JSON text as well, as the files store it
    const QByteArray text = QJsonDocument(json).toJson();
    VariantEntryMap back;
    ASSERT_TRUE(back.fromJson(QJsonDocument::fromJson(text).object()));
    EXPECT_EQ(back, m);
    int64_t big = 0;
    ASSERT_TRUE(back.getInt("big", big));
    EXPECT_EQ(big, 9007199254740991);
}

TEST(VariantEntryMap, FromJsonFailures)
{
    struct Case
    {
        const char* json;
        bool result;
        size_t entries_kept;
        const char* message;
    };
    // QJsonObject keeps its keys sorted, so "a" is stored before "b" is refused and one entry
    // remains. A type that is not a string reads as an empty name, which explains the two spaces
    // in the last message.
    const Case cases[] = {
        {R"({"a": {"type": "int"}})", false, 0, "the entry of key \"a\" lacks a type or a value"},
        {R"({"a": {"type": "int", "value": 1}, "b": 5})", false, 1, "the entry of key \"b\" lacks"},
        {R"({"a": {"type": "float", "value": 1}})", false, 0,
         "VariantEntryMap: unknown type for key: float (key \"a\")"},
        {R"({"a": {"type": 3, "value": 1}})", false, 0,
         "VariantEntryMap: unknown type for key:  (key \"a\")"},
        {R"({})", true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        VariantEntryMap m;
        // This entry must be gone in every case, the empty object included; otherwise the counts
        // would be one higher.
        m.setInt("old", 1);
        // Every refusal says why in the log (the run log is where the user finds it).
        LogCapture log;
        EXPECT_EQ(m.fromJson(parse(c.json)), c.result);
        EXPECT_EQ(m.size(), c.entries_kept);
        if (*c.message)
            EXPECT_NE(log.errors().find(c.message), std::string::npos) << log.errors();
        else
            EXPECT_EQ(log.errors(), "");
    }
}

TEST(VariantEntryMap, WrongValueKindsReadAsZero)
{
    VariantEntryMap m;
    // Only the type name and the presence of a value decide whether loading succeeds. A value of
    // the wrong kind becomes zero or an empty string: 2.5 is not truncated to 2, and "7" is not
    // parsed.
    ASSERT_TRUE(m.fromJson(parse(R"({"a": {"type": "int", "value": 2.5}, "b": {"type": "int", "value": "7"},
        "c": {"type": "double", "value": "x"}, "d": {"type": "string", "value": 4},
        "e": {"type": "intvec", "value": [1, "x", 2.5]}})")));
    int64_t i = -1;
    ASSERT_TRUE(m.getInt("a", i));
    EXPECT_EQ(i, 0);
    ASSERT_TRUE(m.getInt("b", i));
    EXPECT_EQ(i, 0);
    double d = -1;
    ASSERT_TRUE(m.getDouble("c", d));
    EXPECT_EQ(d, 0.0);
    std::string s = "x";
    ASSERT_TRUE(m.getString("d", s));
    EXPECT_EQ(s, "");
    // Elements are converted one by one, so the valid 1 survives beside two zeros. The index 1
    // relies on the order of the variant's alternatives; std::get throws if another one is held.
    EXPECT_EQ(std::get<1>(m.entries().at("e")), (std::vector<int64_t>{1, 0, 0}));
}
