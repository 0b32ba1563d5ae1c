// Reading shader sources: include expansion with "#line" markers, plain and scrambled files, the
// key, the inserted text, and the build's scrambling tool against the reader. No GL needed.

#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ShaderFiles.h"
#include "gl/OpenGL/ShaderKey.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <map>

using namespace Noxa;
using Noxa::Test::ShaderFolder;

namespace {

// Adds no separator, because the lines bring their own line ends. A missing or doubled one
// therefore shows up in the comparison.
std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line;
    return out;
}

struct IncludeCase
{
    const char* name;
    std::map<std::string, std::string> files; // relative path -> text
    const char* main;                         // the stage's own file
    bool ok;
    // Not looked at when ok is false.
    const char* expected; // the joined lines
};

// File numbers: the stage's file is 0, each further file the next number when first met.
const IncludeCase kIncludeCases[] = {
    {"IncludedTwiceGivesTextOnce",
     {{"main.vsh", "#version 330 core\n#include \"a.glsl\"\nx\n#include \"a.glsl\""}, {"a.glsl", "A"}},
     "main.vsh",
     true,
     "#version 330 core\n#line 0 1\nA\n#line 2 0\nx\n#line 0 1\n#line 4 0\n"},
    {"MutualIncludesTerminate",
     {{"a.vsh", "#include \"b.glsl\"\nA"}, {"b.glsl", "#include \"a.vsh\"\nB"}},
     "a.vsh",
     true,
     "#line 0 1\n#line 0 0\n#line 1 1\nB\n#line 1 0\nA\n"},
    {"SubFolderResolvesItsOwnIncludes",
     {{"main.vsh", "#include \"sub/x.glsl\"\nM"},
      {"sub/x.glsl", "#include \"y.glsl\"\nX"},
      {"sub/y.glsl", "inner y"},
      {"y.glsl", "outer y"}},
     "main.vsh",
     true,
     "#line 0 1\n#line 0 2\ninner y\n#line 1 1\nX\n#line 1 0\nM\n"},
    {"BlanksAroundIncludeAreRecognised",
     {{"main.vsh", "a\n  \t#include     \"a.glsl\"   \nb"}, {"a.glsl", "A"}},
     "main.vsh",
     true,
     "a\n#line 0 1\nA\n#line 2 0\nb\n"},
    {"IncludeWithoutBlankIsPlainText",
     {{"main.vsh", "#include\"a.glsl\"\nb"}, {"a.glsl", "A"}},
     "main.vsh",
     true,
     "#include\"a.glsl\"\nb\n"},
    {"MissingClosingQuoteTakesRestOfLine",
     {{"main.vsh", "#include \"a.glsl\nb"}, {"a.glsl", "A"}},
     "main.vsh",
     true,
     "#line 0 1\nA\n#line 1 0\nb\n"},
    {"PlainFileEndingWithLineEndKeepsLastEmptyLine", {{"main.vsh", "a\n"}}, "main.vsh", true, "a\n\n"},
    {"MissingIncludeFails", {{"main.vsh", "#include \"gone.glsl\"\nb"}}, "main.vsh", false, ""},
    {"IncludeWithoutQuoteFails",
     {{"main.vsh", "#include a.glsl\nb"}, {"a.glsl", "A"}},
     "main.vsh",
     false,
     ""},
};

// Adds nothing to the base; it exists so that each table entry runs as a test of its own.
class IncludeExpansion : public ::testing::TestWithParam<IncludeCase>
{
};

TEST_P(IncludeExpansion, GivesLinesAndLineMarkers)
{
    const IncludeCase& c = GetParam();
    ShaderFolder folder;
    for (const auto& file : c.files)
        folder.write(file.first, file.second);

    Noxa::Test::ConsoleCapture console;
    std::vector<std::string> files;
    std::vector<std::string> lines;
    const bool ok = GLSL::Shader::expand_includes(files, lines, folder.file(c.main));
    ASSERT_EQ(ok, c.ok);
    if (!c.ok) {
        // A failed include must make load return nothing at all, not the part read up to that
        // point.
        EXPECT_TRUE(GLSL::Shader::load(folder.file(c.main), "").empty());
        return;
    }
    EXPECT_EQ(joined(lines), c.expected);
    // OpenGL joins the strings of a shader source without separators, so a line lacking its line
    // end would run into the next one.
    for (const std::string& line : lines)
        EXPECT_EQ(line.back(), '\n');
    // With no text to insert, load must give exactly the expanded lines.
    EXPECT_EQ(GLSL::Shader::load(folder.file(c.main), ""), lines);
}

// The case name becomes part of the test name, so names in the table must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IncludeExpansion, ::testing::ValuesIn(kIncludeCases),
                         [](const ::testing::TestParamInfo<IncludeCase>& info) { return info.param.name; });

TEST(ShaderSource, IncludesAreReadFromScrambledTwins)
{
    ShaderFolder folder;
    // The files are written and asked for under their plain names. "b.glsl" is named from within
    // inc/a.glsl, so it has to be found relative to inc, also when read from a scrambled file.
    folder.write_scrambled("main.vsh", "#version 330 core\n#include \"inc/a.glsl\"\nmain();\n");
    folder.write_scrambled("inc/a.glsl", "#include \"b.glsl\"\nA\n");
    folder.write_scrambled("inc/b.glsl", "B\n");
    // Scrambled files end without a last empty line: the final line end closes the last line.
    EXPECT_EQ(joined(GLSL::Shader::load(folder.file("main.vsh"), "")),
              "#version 330 core\n#line 0 1\n#line 0 2\nB\n#line 1 1\nA\n#line 2 0\nmain();\n");
}

TEST(ShaderSource, PlainFileWinsOverScrambledTwin)
{
    ShaderFolder folder;
    folder.write("s.fsh", "plain");
    folder.write_scrambled("s.fsh", "scrambled");
    EXPECT_EQ(joined(GLSL::Shader::load(folder.file("s.fsh"), "")), "plain\n");

    // Here just the scrambled twin exists, so it is the fallback. With neither file, load returns
    // no lines.
    folder.write_scrambled("t.fsh", "scrambled");
    EXPECT_EQ(joined(GLSL::Shader::load(folder.file("t.fsh"), "")), "scrambled\n");
    EXPECT_TRUE(GLSL::Shader::load(folder.file("none.fsh"), "").empty());
}

TEST(ShaderSource, InsertedTextGoesAfterFirstVersionLine)
{
    ShaderFolder folder;
    folder.write("v.vsh", "// head\n#version 450 core\nbody\n#version again\n");
    Noxa::Test::ConsoleCapture console;
    const std::vector<std::string> lines = GLSL::Shader::load(folder.file("v.vsh"), "#define X 1");
    // The inserted text is an element of its own, exactly as passed and without an added line end,
    // so a caller who wants it on a separate line has to end it with one. The second "#version"
    // line gets no insertion, and the last "\n" is the empty line after the final line end.
    EXPECT_EQ(lines, (std::vector<std::string>{"// head\n", "#version 450 core\n", "#define X 1", "body\n",
                                               "#version again\n", "\n"}));
    EXPECT_EQ(console.err(), "");
}

TEST(ShaderSource, EmptyFilesWithInsertedTextWarnAndStartWithIt)
{
    ShaderFolder folder;
    folder.write("plain.vsh", "");
    folder.write_scrambled("scrambled.vsh", "");

    Noxa::Test::ConsoleCapture console;
    // An empty plain file still counts as one empty line, while an empty scrambled file has none.
    // Without text to insert, the absent version line causes no warning.
    EXPECT_EQ(GLSL::Shader::load(folder.file("plain.vsh"), ""), std::vector<std::string>{"\n"});
    EXPECT_TRUE(GLSL::Shader::load(folder.file("scrambled.vsh"), "").empty());
    EXPECT_EQ(console.err(), "");

    // With no version line to follow, the text goes to the front, and each load warns once with
    // the file's path.
    EXPECT_EQ(GLSL::Shader::load(folder.file("plain.vsh"), "ins"), (std::vector<std::string>{"ins", "\n"}));
    EXPECT_EQ(GLSL::Shader::load(folder.file("scrambled.vsh"), "ins"), std::vector<std::string>{"ins"});
    EXPECT_EQ(console.err(), "WARNING: shader does not contain version string: " + folder.file("plain.vsh") +
                                 "\nWARNING: shader does not contain version string: " +
                                 folder.file("scrambled.vsh") + "\n");
}

TEST(ShaderKey, KeyRepeatsFromItsStartOverLongerBuffers)
{
    const std::string key = shader_key(shader_key_step());
    ASSERT_EQ(key.size(), 10000u);
    // Descrambling zero bytes yields the key bytes themselves. The length covers two full passes
    // of the 10000-byte key and part of a third: byte 10000 must equal key[0] and byte 25002 must
    // equal key[5002].
    std::string zeros(25003, '\0');
    descramble(&zeros[0], zeros.size(), shader_key_step());
    for (size_t k = 0; k < zeros.size(); ++k)
        ASSERT_EQ(zeros[k], key[k % key.size()]) << "byte " << k;
    // The key is not one piece repeated: the pieces differ.
    EXPECT_NE(key.substr(0, 100), key.substr(100, 100));
}

TEST(ShaderKey, StepOrdersThePieces)
{
    const std::string step1 = shader_key(1);
    const std::string step3 = shader_key(3);
    // Piece i of step 3 is piece 3i mod 100 of step 1.
    for (size_t i = 0; i < 100; ++i)
        ASSERT_EQ(step3.substr(i * 100, 100), step1.substr((i * 3 % 100) * 100, 100)) << "piece " << i;
}

TEST(ShaderFiles, FileLongerThanTheKeyReadsBack)
{
    std::string text;
    std::vector<std::string> expected;
    // Runs until the text is longer than three keys. Each fifth line ends in "\r\n" and the rest
    // in "\n", while the expected lines hold neither, so the reader has to strip both kinds.
    for (int i = 0; text.size() < 31000; ++i) {
        expected.push_back("vec4 line_" + std::to_string(i) + " = vec4(" + std::to_string(i * 7 % 13) + ");");
        text += expected.back() + (i % 5 == 0 ? "\r\n" : "\n");
    }
    ShaderFolder folder;
    folder.write_scrambled("long.glsl", text);

    // The old entry shows that a successful read replaces the contents instead of appending to
    // them.
    std::vector<std::string> lines{"left over"};
    // Unlike load, this reader takes the real name of the scrambled file, with the "c" at its end.
    ASSERT_TRUE(readScrambledTextLines(QString::fromStdString(folder.file("long.glsl") + "c"), lines));
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(readScrambledTextLines(QString::fromStdString(folder.file("missing.glslc")), lines));
}

TEST(ShaderFiles, BuildToolScramblesWhatTheReaderReads)
{
    ShaderFolder folder;
    const std::string text = "#version 330 core\nvoid main() {}\n// \xc3\xa4 utf-8\n";
    folder.write("in.fsh", text);
    const std::string out = folder.file("out/in.fshc");
    // Waits for the tool and returns its exit code, or a negative value if it crashed or could not
    // be started, so 0 covers both starting and finishing well.
    ASSERT_EQ(QProcess::execute(NOXA_SHADER_SCRAMBLE_TOOL,
                                {QString::fromStdString(folder.file("in.fsh")), QString::fromStdString(out)}),
              0);
    // Rules out a tool that merely copies its input.
    EXPECT_NE(Noxa::Test::read_bytes(out), text);

    std::vector<std::string> lines;
    ASSERT_TRUE(readScrambledTextLines(QString::fromStdString(out), lines));
    // The two UTF-8 bytes come back unchanged, and the final line end adds no empty line.
    EXPECT_EQ(lines, (std::vector<std::string>{"#version 330 core", "void main() {}", "// \xc3\xa4 utf-8"}));
}

TEST(ShaderFiles, SetShaderPathEndsWithSlash)
{
    // The path is shared by the whole process, so it is saved here and put back at the end. The
    // checks between are EXPECT, not ASSERT, so a failure still reaches the line that restores it.
    const QString before = shader_path();
    set_shader_path("/some/folder");
    EXPECT_EQ(shader_path(), "/some/folder/");
    set_shader_path("/other/");
    EXPECT_EQ(shader_path(), "/other/");
    set_shader_path(before);
}

} // namespace
