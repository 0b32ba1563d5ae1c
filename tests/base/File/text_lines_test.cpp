/*
 * Checks the index of lines over a text and the splitting of a line into fields. A text reaches
 * the index from memory or from a file, and both ways must give the same lines whatever the number
 * of threads.
 */
#include "base/File/TextLines.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <omp.h>

#include <fstream>
#include <string>
#include <vector>

using namespace Noxa;

namespace {

std::vector<std::string> lines_of(const TextLines& t)
{
    std::vector<std::string> out;
    for (uint64_t i = 0; i < t.count(); ++i)
        out.emplace_back(t.line(i));
    return out;
}

} // namespace

TEST(TextLines, EveryLineIsKept)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    // A line feed ends a line and does not open another, so "\n\nx\n\n" with its four line feeds
    // has four lines.
    const Case cases[] = {
        {"empty", "", {}},
        {"final line feed", "a b\nc\n", {"a b", "c"}},
        {"no final line feed", "a b\nc", {"a b", "c"}},
        {"carriage returns", "a b\r\nc\r\n", {"a b", "c"}},
        {"carriage return, no final line feed", "a\r\nc\r", {"a", "c"}},
        {"blank lines", "\n\nx\n\n", {"", "", "x", ""}},
        {"only a line feed", "\n", {""}},
        {"a carriage return inside stays", "a\rb\n", {"a\rb"}},
    };
    for (const Case& c : cases) {
        TextLines t;
        t.assign(c.text);
        EXPECT_EQ(lines_of(t), c.lines) << c.what;
    }
}

TEST(TextLines, LargeFileIndexedInParallelAsInOneThread)
{
    // larger than the size below which the index is built in one thread
    std::string text;
    // The text comes to 1,048,894 bytes, just over 1 MiB; fewer or shorter lines could bring it
    // below the size that is indexed in parallel.
    for (int i = 0; i < 120000; ++i)
        text += std::to_string(i) + (i % 3 ? " x\n" : " yy\r\n");
    text += "last";
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/big.txt";
    std::ofstream(path, std::ios::binary) << text;

    TextLines parallel, single;
    std::string error;
    ASSERT_TRUE(parallel.read_file(path, error)) << error;
    const int before = omp_get_max_threads();
    // The setting outlives this call, so the old count is put back at once for whatever runs next.
    omp_set_num_threads(1);
    single.assign(text);
    omp_set_num_threads(before);
    ASSERT_EQ(parallel.count(), 120001u);
    EXPECT_EQ(lines_of(parallel), lines_of(single));
    EXPECT_EQ(parallel.line(0), "0 yy");
    EXPECT_EQ(parallel.line(119999), "119999 x");
    EXPECT_EQ(parallel.line(120000), "last");
}

TEST(TextLines, MissingFileIsAnErrorAndLeavesNoLines)
{
    TextLines t;
    // Old lines go in first, so that the count of 0 below shows that the failed read dropped them.
    t.assign("a\nb\n");
    std::string error;
    EXPECT_FALSE(t.read_file("/nonexistent/dir/file.ptx", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_EQ(t.count(), 0u);
}

TEST(TextLines, FieldsAreSplitAtRunsOfWhiteSpace)
{
    std::string_view f[3];
    // The result also counts a field that did not fit into f, so it can exceed the array size and
    // is no bound for reading f.
    EXPECT_EQ(split_fields("  1\t2   3 4\r", f, 3), 4u);
    EXPECT_EQ(f[0], "1");
    EXPECT_EQ(f[1], "2");
    EXPECT_EQ(f[2], "3");
    EXPECT_EQ(split_fields(" \t ", f, 3), 0u);
    EXPECT_EQ(split_fields("", f, 3), 0u);
}
