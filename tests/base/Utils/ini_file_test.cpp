// INI settings files: parsing, writing back, number access and the read-only mode.
#include "base/Utils/INIFile.h"
#include "support/FileContents.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Noxa;
using Noxa::Test::read_file;

namespace {

// Gives each test its own temporary directory. The INIFile objects live in the test bodies and are
// destroyed before the fixture, so their last write still finds the directory.
class INIFileTest : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return (m_dir.path() + "/").toStdString() + name; }

    std::string write_file(const std::string& name, const std::string& text) const
    {
        const std::string p = path(name);
        // Qualified, because inside the class the plain name would mean this two-argument member.
        Noxa::Test::write_file(p, text);
        return p;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(INIFileTest, ParseAndWriteBackCases)
{
    struct Case
    {
        const char* name;
        const char* input;
        // The exact file content after opening and writing; each section ends with two blank
        // lines.
        const char* written;
    };
    // Comments are stored as entries too and take part in the order by key. In the first case the
    // key " sizes..." starts with a blank and sorts before "width", so the comment moves above it.
    const Case cases[] = {
        {"comment before entry, empty value dropped", "[S]\nwidth = 10\n# sizes\nheight=\n",
         "[S]\n# sizes\nwidth=10\n\n\n"},
        {"double hash kept once", "[S]\n## note\n", "[S]\n# note\n\n\n"},
        {"sections sorted", "[B]\nb=2\n[A]\na=1\n", "[A]\na=1\n\n\n[B]\nb=2\n\n\n"},
        {"blanks inside brackets kept", "[ my section ]\nk=v\n", "[ my section ]\nk=v\n\n\n"},
        {"split at first equals", "[S]\nk = a=b\n", "[S]\nk=a=b\n\n\n"},
        {"entries and comments before any section dropped", "x=1\n# lost\n[S]\ny=2\n", "[S]\ny=2\n\n\n"},
        {"header without entries leaves no section", "[Empty]\n[S]\ny=2\n", "[S]\ny=2\n\n\n"},
        {"trailing hash belongs to value, CRLF trimmed", "[S]\r\nk=v # not a comment\r\n",
         "[S]\nk=v # not a comment\n\n\n"},
        {"later value replaces earlier", "[S]\nk=1\nk=2\n", "[S]\nk=2\n\n\n"},
        {"empty key dropped, junk ignored", "[S]\n=5\njunk line\nk=v\n", "[S]\nk=v\n\n\n"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = write_file("case" + std::to_string(i++) + ".ini", c.input);
        {
            INIFile ini;
            // Takes up the warning that a comment before the first section causes.
            testing::internal::CaptureStdout();
            ASSERT_TRUE(ini.open(p));
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(ini.write());
        }
        const std::string written = read_file(p);
        EXPECT_EQ(written, c.written);
        // A second round trip changes nothing.
        {
            // Opened for writing, so leaving this block rewrites the file; the comparison has to
            // come after it.
            INIFile again;
            ASSERT_TRUE(again.open(p));
        }
        EXPECT_EQ(read_file(p), written);
    }
}

TEST_F(INIFileTest, CommentOutsideSectionWarns)
{
    const std::string p = write_file("c.ini", "# head\n[S]\n# inside\nk=v\n");
    INIFile ini(true);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ini.open(p));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "INIFile WARNING: Comment out of section might be discarded\n");
    std::string v;
    // A comment's key is its text, the marker and a running number; the value is the text alone.
    // The number here is 0, so the discarded "# head" did not use one up.
    EXPECT_TRUE(ini.getString(v, "S", " insideINIFILE_KEY_COMMENT_0"));
    EXPECT_EQ(v, " inside");
}

TEST_F(INIFileTest, KeyContainingCommentMarkerIsWrittenAsComment)
{
    const std::string p = path("m.ini");
    {
        INIFile ini;
        ASSERT_TRUE(ini.open(p, true));
        // An entry counts as a comment because of the marker in its key. On writing, only the
        // value appears after the hash. It was set before "n" but comes out after it, since keys
        // are sorted.
        ini.setString("S", "xINIFILE_KEY_COMMENT_7", "hello");
        ini.setInt("S", "n", -3);
    }
    // Read after the block, because it is the destructor that writes the file.
    EXPECT_EQ(read_file(p), "[S]\nn=-3\n#hello\n\n\n");
}

TEST_F(INIFileTest, Numbers)
{
    const std::string p = write_file("n.ini", "[N]\nbig=4294967297\nletters=abc\npartial=12abc\nneg=-42\n"
                                              "huge=99999999999999999999\nd=2.25\n");
    INIFile ini(true);
    ASSERT_TRUE(ini.open(p));

    int v = 7;
    EXPECT_TRUE(ini.getInt(v, "N", "neg"));
    EXPECT_EQ(v, -42);

    // Beyond int: refused, the value left alone (never its low 32 bits).
    v = 7;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ini.getInt(v, "N", "big"));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(v, 7);

    // Unlike the refused "big", text that fails to parse does change the output: 0 for "letters"
    // and "huge", 12 for "partial". Callers that need their default must restore it after a false
    // result.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ini.getInt(v, "N", "letters"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "invalid_argument: invalid stoll argument\n");
    EXPECT_EQ(v, 0);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(ini.getInt(v, "N", "partial"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not fully processed\n");
    EXPECT_EQ(v, 12);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(ini.getInt(v, "N", "huge"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "exception: stoll argument out of range\n");
    EXPECT_EQ(v, 0);

    // A missing key or section is the other case that leaves the output alone.
    v = 5;
    EXPECT_FALSE(ini.getInt(v, "N", "missing"));
    EXPECT_FALSE(ini.getInt(v, "Missing", "neg"));
    EXPECT_EQ(v, 5);

    double d = 0;
    EXPECT_TRUE(ini.getDouble(d, "N", "d"));
    EXPECT_EQ(d, 2.25);
    d = 3;
    // Failing text sets a double to 0 as well, replacing the 3.
    EXPECT_FALSE(ini.getDouble(d, "N", "letters"));
    EXPECT_EQ(d, 0.0);

    // Read-only mode still allows setting values in memory. Doubles are stored as text with twelve
    // decimals, so finer digits do not survive.
    ini.setDouble("N", "half", 0.5);
    std::string text;
    ASSERT_TRUE(ini.getString(text, "N", "half"));
    EXPECT_EQ(text, "0.500000000000");
    ini.setDouble("N", "x", 1.5);
    EXPECT_TRUE(ini.getDouble(d, "N", "x"));
    EXPECT_EQ(d, 1.5);
    ini.setInt("N", "i", -17);
    EXPECT_TRUE(ini.getInt(v, "N", "i"));
    EXPECT_EQ(v, -17);
}

TEST_F(INIFileTest, SectionsAndRoundTrip)
{
    const std::string p = path("r.ini");
    {
        INIFile ini;
        // The second argument creates the file when it does not exist yet.
        ASSERT_TRUE(ini.open(p, true));
        ini.setInt("Viewer", "fov", 60);
        ini.setDouble("Viewer", "near", 0.01);
        ini.setString("Paths", "last", "/data/site 1/project.tgx");
        EXPECT_TRUE(ini.hasSection("Viewer"));
        EXPECT_FALSE(ini.hasSection("viewer"));
        EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"Paths", "Viewer"}));
        // Closing gives up the file, so a later write has no target and returns false.
        ini.close();
        EXPECT_FALSE(ini.is_open());
        EXPECT_FALSE(ini.write());
    }
    INIFile back(true);
    ASSERT_TRUE(back.open(p));
    int fov = 0;
    double near_ = 0;
    std::string last;
    EXPECT_TRUE(back.getInt(fov, "Viewer", "fov"));
    EXPECT_TRUE(back.getDouble(near_, "Viewer", "near"));
    EXPECT_TRUE(back.getString(last, "Paths", "last"));
    EXPECT_EQ(fov, 60);
    // Exact equality holds because "0.010000000000" parses to the same double as the literal 0.01.
    EXPECT_EQ(near_, 0.01);
    EXPECT_EQ(last, "/data/site 1/project.tgx");
}

TEST_F(INIFileTest, ReadOnlyFilesAreNeverWritten)
{
    const std::string original = "[S]\nk=v\n";
    const std::string p = write_file("ro.ini", original);
    {
        INIFile ini(true);
        ASSERT_TRUE(ini.open(p));
        // Changes the value in memory only. The file must survive write, close, reopening and the
        // destructor unchanged, each of which would be a chance to store the 5.
        ini.setInt("S", "k", 5);
        EXPECT_FALSE(ini.write());
        ini.close();
        ASSERT_TRUE(ini.open(p));
    }
    EXPECT_EQ(read_file(p), original);

    INIFile ro(true);
    testing::internal::CaptureStderr();
    // Creating a file counts as writing, so read-only mode refuses it even when asked, and nothing
    // may appear on disk.
    EXPECT_FALSE(ro.open(path("new.ini"), true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to create File. INIFile in read only mode.\n");
    EXPECT_FALSE(std::ifstream(path("new.ini")).good());
}

TEST_F(INIFileTest, OpenFailuresAndDestructorRewrite)
{
    INIFile missing;
    EXPECT_FALSE(missing.open(path("absent.ini")));
    EXPECT_FALSE(missing.is_open());

    testing::internal::CaptureStderr();
    // The parent directories do not exist, so the file cannot be created. The object from the
    // failed open above is reused, which must be possible.
    EXPECT_FALSE(missing.open(path("no/such/dir/x.ini"), true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to create INIFile : " + path("no/such/dir/x.ini") + "\n");

    // A writable file is rewritten on destruction even when nothing changed.
    const std::string p = write_file("w.ini", "[S]\n  k =  v  \n");
    {
        INIFile ini;
        ASSERT_TRUE(ini.open(p));
    }
    EXPECT_EQ(read_file(p), "[S]\nk=v\n\n\n");

    // Opening a second file writes the first back; the sections stay in memory.
    const std::string p2 = write_file("w2.ini", "[T]\nz=1\n");
    const std::string p3 = write_file("w3.ini", "[S]\nk=old\n");
    {
        INIFile ini;
        ASSERT_TRUE(ini.open(p2));
        // Never written explicitly: opening the next file has to store it in w2.ini first.
        ini.setInt("T", "z", 2);
        ASSERT_TRUE(ini.open(p3));
        std::string k;
        EXPECT_TRUE(ini.getString(k, "T", "z"));
    }
    EXPECT_EQ(read_file(p2), "[T]\nz=2\n\n\n");
    // The destructor writes everything in memory to the file open last, so w3.ini gains the
    // section [T] from w2.ini. Use a new object to keep the contents of two files apart.
    EXPECT_EQ(read_file(p3), "[S]\nk=old\n\n\n[T]\nz=2\n\n\n");
}
