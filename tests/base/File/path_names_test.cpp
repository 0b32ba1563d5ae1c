/*
 * Checks the two path helpers: one turns an arbitrary name into a single folder entry, the other
 * decides whether a path lies below a base folder. Sanitised names are compared with fixed tables,
 * and most of them also go through one shared check of the general rules. The folder tests work in
 * temporary directories with real links, because the answer depends on what the file system
 * resolves and not on the text of the path alone. The tests share no state and can run in any
 * order.
 */
#include "base/File/PathNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

using Noxa::kMaxPathComponentBytes;
using Noxa::path_is_inside;
using Noxa::sanitize_path_component;

namespace {

// What every sanitised component must be: one plain, visible entry of a folder.
void expect_plain_component(const QString& s)
{
    EXPECT_FALSE(s.isEmpty());
    EXPECT_FALSE(s.contains('/')) << s.toStdString();
    EXPECT_FALSE(s.contains('\\')) << s.toStdString();
    EXPECT_FALSE(s.startsWith('.')) << s.toStdString();
    EXPECT_FALSE(s.contains("..")) << s.toStdString();
    for (QChar c : s)
        EXPECT_NE(c.category(), QChar::Other_Control) << s.toStdString();
    // The limit counts UTF-8 bytes and not QChars, so 150 two-byte letters are too long although
    // they are fewer than 200 characters.
    EXPECT_LE(s.toUtf8().size(), kMaxPathComponentBytes);
}

} // namespace

TEST(SanitizePathComponent, Table)
{
    struct Case
    {
        const char* name; // UTF-8
        const char* expected;
    };
    // Separators become '_' while pairs of dots and leading dots vanish, so "../../x" keeps its
    // two separators as "__x". The fallback appears when nothing else is left, as for "...".
    const Case cases[] = {
        {"ScanPos0001", "ScanPos0001"},
        {"scan.final", "scan.final"},
        {"Station 12 (north)", "Station 12 (north)"},
        {"../../x", "__x"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {"/", "_"},
        {"/etc/passwd", "_etc_passwd"},
        {".hidden", "hidden"},
        {"...", "FALLBACK"},
        {".", "FALLBACK"},
        {"..", "FALLBACK"},
        {"", "FALLBACK"},
        {"a..b", "ab"},
        {"a\tb\x01"
         "c\x7f",
         "abc"},
        {"\n\r", "FALLBACK"},
        {"line\xc2\x85"
         "break",
         "linebreak"}, // U+0085, a C1 control
        {"Скан №1", "Скан №1"},
        {"測量站", "測量站"},
    };
    for (const Case& c : cases) {
        const std::string out = sanitize_path_component(std::string(c.name), std::string("FALLBACK"));
        EXPECT_EQ(out, c.expected) << "input: " << c.name;
        expect_plain_component(QString::fromStdString(out));
    }
}

TEST(SanitizePathComponent, HostileNamesGiveDistinctPlainComponents)
{
    // Distinct results hold for this list and not in general: "a/b" and "a\b" both give "a_b" in
    // the table above, so adding the second one here would fail.
    const QStringList names = {"../../x", "a/b", ".hidden", QString("a") + QChar(1) + "b\tc",
                               "Скан",    "x",   "a_c",     "..\\..\\y"};
    std::set<QString> seen;
    for (const QString& n : names) {
        const QString s = sanitize_path_component(n, "fallback");
        expect_plain_component(s);
        EXPECT_TRUE(seen.insert(s).second)
            << "collision for " << n.toStdString() << " -> " << s.toStdString();
    }
}

TEST(SanitizePathComponent, LongNamesAreCutAtCharacterBoundaries)
{
    struct Case
    {
        QString unit;
        int repeat;
        int expected_units;
    };
    // For the three-byte case 200 / 3 gives 66 characters or 198 bytes: a character that does not
    // fit whole is dropped, not split.
    const Case cases[] = {
        {"a", 300, kMaxPathComponentBytes},                         // 1 byte per character
        {QString::fromUtf8("я"), 150, kMaxPathComponentBytes / 2},  // 2 bytes
        {QString::fromUtf8("站"), 100, kMaxPathComponentBytes / 3}, // 3 bytes, 200 is not a multiple
        {QString::fromUtf8("😀"), 80, kMaxPathComponentBytes / 4},   // 4 bytes, a surrogate pair each
    };
    for (const Case& c : cases) {
        const QString s = sanitize_path_component(c.unit.repeated(c.repeat));
        EXPECT_EQ(s, c.unit.repeated(c.expected_units)) << c.unit.toStdString();
        EXPECT_LE(s.toUtf8().size(), kMaxPathComponentBytes);
        // Half a surrogate pair left at the cut would not survive the trip to UTF-8 and back.
        EXPECT_EQ(QString::fromUtf8(s.toUtf8()), s) << "cut inside a character";
    }
}

TEST(PathIsInside, Table)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString base = tmp.path() + "/data";
    ASSERT_TRUE(QDir().mkpath(base));
    struct Case
    {
        QString path;
        bool inside;
    };
    // Nothing below the folder has been created, so a missing file must not change the answer. The
    // folder does not count as inside itself, and ".." is worked out: "/x/../a.bin" stays in,
    // "/x/../../a.bin" climbs out.
    const Case cases[] = {
        {base + "/a.bin", true},
        {base + "/PointClouds/Input/p_1/a.rbin", true},
        {base + "/not/yet/made/a.bin", true},
        {base + "//Images//x.jpg", true},
        {base + "/x/../a.bin", true},
        {base, false},
        {base + "/", false},
        {base + "/..", false},
        {base + "/../a.bin", false},
        {base + "/x/../../a.bin", false},
        {base + "x/a.bin", false}, // a sibling whose name starts like the folder
        {tmp.path() + "/a.bin", false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_is_inside(base, c.path), c.inside) << c.path.toStdString();
    // An empty base holds nothing; it does not stand for the current folder or the root.
    EXPECT_FALSE(path_is_inside("", base + "/a.bin"));
}

TEST(PathIsInside, LinksAreFollowed)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString base = tmp.path() + "/data";
    const QString outside = tmp.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(base + "/inner"));
    ASSERT_TRUE(QDir().mkpath(outside));
    // QFile::link takes the target first and the name of the link second.
    ASSERT_TRUE(QFile::link(outside, base + "/escape"));
    ASSERT_TRUE(QFile::link(base + "/inner", base + "/alias"));
    ASSERT_TRUE(QFile::link(tmp.path() + "/nowhere", base + "/dangling"));

    EXPECT_FALSE(path_is_inside(base, base + "/escape/a.bin"));
    EXPECT_FALSE(path_is_inside(base, base + "/escape/new/folder/a.bin"));
    EXPECT_TRUE(path_is_inside(base, base + "/alias/a.bin"));
    // The target lies outside and does not exist. A check that fell back to comparing the text
    // when it could not resolve the link would answer true.
    EXPECT_FALSE(path_is_inside(base, base + "/dangling/a.bin"));
    // ".." behind a link is the parent of the link's target
    EXPECT_TRUE(path_is_inside(base, base + "/escape/../data/a.bin"));
    // Read as text this is a.bin in the data folder; through the link it is a.bin beside that
    // folder.
    EXPECT_FALSE(path_is_inside(base, base + "/escape/../a.bin"));
    EXPECT_TRUE(path_is_inside(base, base + "/alias/../inner/a.bin"));

    // the data folder itself reached through a link still holds its own files
    ASSERT_TRUE(QFile::link(base, tmp.path() + "/data-link"));
    EXPECT_TRUE(path_is_inside(tmp.path() + "/data-link", base + "/inner/a.bin"));
}
