/*
 * Checks how byte arrays are stored in a stream, either plain or snappy-compressed behind an
 * eight-byte little-endian length. The reader is told the uncompressed size by its caller, since a
 * plain array does not record it. Tests write and read back, compare the exact bytes, and feed
 * damaged streams, which must be refused without writing past the destination. Several arrays can
 * follow one another, so the stream position after a call matters as much as the data.
 */
#include "base/File/ByteArray.h"

#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <snappy.h>

#include <cstring>
#include <sstream>
#include <vector>

using namespace Noxa;
using Noxa::Test::ConsoleCapture;

namespace {

// Repeats every 13 bytes but shifts by one after each 100, so it compresses well while misplaced
// blocks still differ.
std::vector<char> pattern(size_t n)
{
    std::vector<char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<char>((i * 7) % 13 + (i / 100));
    return v;
}

// Builds the length with the low byte first by shifting, so the expected bytes do not depend on
// the machine's byte order.
std::string le64(uint64_t v)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

} // namespace

TEST(ByteArray, CompressedRoundTripAdvancesByLengthAndPayload)
{
    const std::vector<char> data = pattern(1000);
    std::stringstream s;
    // The returned size counts the payload without the eight bytes of length in front.
    const size_t length = write_byte_array(s, data.data(), data.size(), true);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(s.str().size(), 8 + length);
    EXPECT_EQ(s.str().substr(0, 8), le64(length));

    std::vector<char> back(1000, 'x');
    ASSERT_TRUE(read_byte_array(s, back.data(), back.size(), true));
    EXPECT_EQ(back, data);
    // The reader must stop right after the payload, because another array may begin there.
    EXPECT_EQ(static_cast<size_t>(s.tellg()), 8 + length);
}

TEST(ByteArray, PlainRoundTripHasNoLength)
{
    const std::vector<char> data = pattern(77);
    std::stringstream s;
    EXPECT_EQ(write_byte_array(s, data.data(), data.size(), false), 77u);
    EXPECT_EQ(s.str(), std::string(data.begin(), data.end()));
    std::vector<char> back(77);
    ASSERT_TRUE(read_byte_array(s, back.data(), back.size(), false));
    EXPECT_EQ(back, data);
}

TEST(ByteArray, EmptyCompressedArrayIsNineBytes)
{
    std::stringstream s;
    // Snappy encodes empty input as a single zero byte, its uncompressed length, so 8 + 1 bytes
    // are written. A null pointer is accepted here as the size is 0.
    EXPECT_EQ(write_byte_array(s, nullptr, 0, true), 1u);
    EXPECT_EQ(s.str(), le64(1) + std::string(1, '\0'));
    EXPECT_TRUE(read_byte_array(s, nullptr, 0, true));
}

TEST(ByteArray, HandBuiltCompressedArrayIsRead)
{
    // snappy raw: varint 3, then a literal tag of length 3 ("abc")
    const std::string payload = std::string("\x03", 1) + std::string("\x08", 1) + "abc";
    // The tag 0x08 is (3 - 1) << 2, with the low bits 00 marking a literal. The payload is 1 + 1 +
    // 3 = 5 bytes long, and that is the stored length.
    std::stringstream s(le64(payload.size()) + payload);
    // There is no room for a terminator, so the comparison passes the length explicitly.
    char out[3];
    ASSERT_TRUE(read_byte_array(s, out, 3, true));
    EXPECT_EQ(std::string(out, 3), "abc");
}

TEST(ByteArray, DamagedArraysFailCleanly)
{
    const std::vector<char> data = pattern(1000);
    std::stringstream good;
    write_byte_array(good, data.data(), data.size(), true);
    const std::string bytes = good.str();

    std::string other;
    // A valid snappy block of 999 bytes, wrong just because the caller asks for 1000.
    snappy::Compress(data.data(), 999, &other);

    struct Case
    {
        const char* name;
        std::string stream;
        size_t n;
        bool compressed;
        const char* message; // expected on standard error ("" for none)
    };
    // Snappy needs at most 32 + n + n / 6 bytes, 1198 for n = 1000. The row with 1199 supplies
    // 2000 bytes, so it must fail on the length and not on the end of the stream. In the garbage
    // row each byte has the varint continuation bit set, so the size never ends. A stream cut
    // inside the length fails without a message.
    const Case cases[] = {
        {"cut inside the length", bytes.substr(0, 5), 1000, true, ""},
        {"cut inside the payload", bytes.substr(0, bytes.size() - 3), 1000, true,
         "read_byte_array(): bad stream"},
        {"wrong uncompressed size", le64(other.size()) + other, 1000, true,
         "read_byte_array(): data uncompress failed"},
        {"length beyond the maximum", le64(32 + 1000 + 166 + 1) + std::string(2000, 'a'), 1000, true,
         "read_byte_array(): bad stream"},
        {"huge length", le64(~0ull) + "abc", 1000, true, "read_byte_array(): bad stream"},
        {"garbage payload", le64(20) + std::string(20, '\xff'), 1000, true,
         "read_byte_array(): data uncompress failed"},
        {"short plain array", std::string(10, 'a'), 16, false, "read_byte_array(): bad stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::stringstream s(c.stream);
        // Sixteen guard bytes follow the destination, so a write past n shows up below.
        std::vector<char> dest(c.n + 16, '\x5a');
        ConsoleCapture capture;
        EXPECT_FALSE(read_byte_array(s, dest.data(), c.n, c.compressed));
        // The empty message needs its own branch, since find("") succeeds on any text.
        if (*c.message)
            EXPECT_NE(capture.err().find(c.message), std::string::npos) << capture.err();
        else
            EXPECT_EQ(capture.err(), "");
        // nothing written beyond the n bytes
        for (size_t i = c.n; i < dest.size(); ++i)
            ASSERT_EQ(dest[i], '\x5a');
    }
}

TEST(ByteArray, WriteToFailedStreamReportsZero)
{
    std::stringstream s;
    s.setstate(std::ios::badbit);
    ConsoleCapture capture;
    const char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(write_byte_array(s, data, 4, false), 0u);
    // For a compressed array 0 cannot be mistaken for success, because even an empty one returns
    // 1.
    EXPECT_EQ(write_byte_array(s, data, 4, true), 0u);
    EXPECT_NE(capture.err().find("write_byte_array(): bad stream"), std::string::npos);
}

TEST(ByteArray, StreamHasMoreDataLeavesPositionAlone)
{
    const std::vector<char> a = pattern(50), b = pattern(60);
    std::stringstream s;
    write_byte_array(s, a.data(), a.size(), true);
    write_byte_array(s, b.data(), b.size(), false);
    std::vector<char> back(50);
    ASSERT_TRUE(read_byte_array(s, back.data(), 50, true));
    // The check must not consume a byte: the plain array behind it has no length, so a shift by
    // one would go unnoticed until its content is compared.
    EXPECT_TRUE(stream_has_more_data(s));
    std::vector<char> back2(60);
    ASSERT_TRUE(read_byte_array(s, back2.data(), 60, false));
    EXPECT_EQ(back2, b);
    EXPECT_FALSE(stream_has_more_data(s));
}
