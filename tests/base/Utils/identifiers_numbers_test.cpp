/*
 * Checks random strings, the conversion of 16-bit floats to 32 bits, and the reading of numbers
 * and timestamps from text. The float conversion is compared bit by bit with a slow reference
 * computed from the sign, exponent and mantissa fields. The parsing tests are tables that fix
 * three things per text: the success flag, the value left behind and, for 64-bit integers, the
 * console message. Output variables start with a value the call should not leave by accident, so
 * an untouched variable shows.
 */
#include "base/Utils/HalfFloat.h"
#include "base/Utils/NumberParsing.h"
#include "base/Utils/RandomString.h"

#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <clocale>
#include <cmath>
#include <cstring>

using namespace Noxa;
using Noxa::Test::ConsoleCapture;

namespace {

// Comparing bits tells -0 from 0 and lets NaN equal NaN, which == on floats does not.
uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Reference binary16 -> binary32 built from the definition of the format.
float reference_half(uint16_t h)
{
    // One sign bit, five exponent bits, ten mantissa bits. 0x3C00 has e = 15 and m = 0, which
    // gives 1024 * 2^-10 = 1.
    const int sign = h >> 15, e = (h >> 10) & 0x1F, m = h & 0x3FF;
    float v;
    if (e == 0)
        v = std::ldexp(static_cast<float>(m), -24);
    else if (e == 31)
        v = m == 0 ? INFINITY : NAN;
    else
        v = std::ldexp(static_cast<float>(m + 1024), e - 25);
    // Negating also turns 0 into -0, as 0x8000 requires.
    return sign ? -v : v;
}

} // namespace

TEST(RandomString, LengthAndAlphabet)
{
    EXPECT_EQ(randomString(0), "");
    const std::string a = randomString(8), b = randomString(8);
    EXPECT_EQ(a.size(), 8u);
    // Rests on chance: two draws of eight characters are very unlikely to be equal.
    EXPECT_NE(a, b);
    for (char c : randomString(1000))
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
}

TEST(HalfFloat, KnownValues)
{
    struct Case
    {
        uint16_t half;
        uint32_t float_bits;
    };
    // 0x0001 and 0x03FF are the smallest and largest subnormals. 0x7BFF is the largest finite
    // value: 2047 * 2^5 = 65504.
    const Case cases[] = {{0x3C00, bits(1.0f)},
                          {0xC000, bits(-2.0f)},
                          {0x0001, bits(std::ldexp(1.0f, -24))},
                          {0x03FF, bits(std::ldexp(1023.0f, -24))},
                          {0x7C00, 0x7F800000u},
                          {0xFC00, 0xFF800000u},
                          {0x8000, 0x80000000u},
                          {0x0000, 0u},
                          {0x7E00, 0x7FC00000u},
                          {0x7BFF, bits(65504.0f)}};
    for (const Case& c : cases)
        EXPECT_EQ(bits(half_to_float(c.half)), c.float_bits) << std::hex << c.half;
}

TEST(HalfFloat, EveryHalfConvertsExactly)
{
    // KnownValues converts without this call, so converting is expected to work with or without
    // it.
    initHalfFloatTables();
    std::vector<uint16_t> halves(65536);
    for (int h = 0; h < 65536; ++h)
        halves[h] = static_cast<uint16_t>(h);
    // Sized in advance, because 64 chunks of 1024 are written in parallel, each to its own slice.
    std::vector<float> out(65536);
    // converting from many threads at once is safe: the tables are constant
#pragma omp parallel for schedule(dynamic, 1024)
    for (int chunk = 0; chunk < 64; ++chunk)
        half_to_float(halves.data() + chunk * 1024, out.data() + chunk * 1024, 1024);
    // Compared after the parallel loop, since a failing ASSERT returns from the function and that
    // is not allowed inside a parallel region.
    for (int h = 0; h < 65536; ++h) {
        const float ref = reference_half(static_cast<uint16_t>(h));
        if (std::isnan(ref)) {
            // NaNs keep sign and payload: the mantissa moves up by 13 bits
            const uint32_t expect = ((h & 0x8000u) << 16) | 0x7F800000u | ((h & 0x3FFu) << 13);
            // Example: 0x7E00 has mantissa 0x200, shifted to 0x400000, which gives 0x7FC00000.
            ASSERT_EQ(bits(out[h]), expect) << std::hex << h;
        } else {
            ASSERT_EQ(bits(out[h]), bits(ref)) << std::hex << h;
        }
    }
}

TEST(NumberParsing, Int64Table)
{
    struct Case
    {
        const char* text;
        // The return value also counts when `ok` is false: "42 " still returns 42, while text
        // without a number or out of range returns 0.
        int64_t value;
        bool ok;
        const char* out;
    };
    const Case cases[] = {
        {"42", 42, true, ""},
        {" -17", -17, true, ""},
        {"42 ", 42, false, "Not fully processed\n"},
        {"x42", 0, false, "invalid_argument: invalid stoll argument\n"},
        {"", 0, false, "invalid_argument: invalid stoll argument\n"},
        {"9223372036854775807", INT64_MAX, true, ""},
        {"9223372036854775808", 0, false, "exception: stoll argument out of range\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConsoleCapture capture;
        // Starts as the opposite of what is expected, so a call that never sets the flag fails the
        // test.
        bool ok = !c.ok;
        EXPECT_EQ(string_to_int64(c.text, &ok), c.value);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(capture.out(), c.out);
    }
    ConsoleCapture capture;
    // Without a flag to report to, the leftover "z" is accepted and nothing is printed.
    EXPECT_EQ(string_to_int64("7z"), 7);
    EXPECT_EQ(capture.out(), "");
}

TEST(NumberParsing, DoubleIgnoresProcessLocale)
{
    // this machine may have no comma locale; the C.UTF-8 fallback still exercises the path
    const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case
    {
        const char* text;
        double value;
        bool ok;
    };
    const Case cases[] = {{"1.5", 1.5, true},  {"-2e3", -2000.0, true}, {"1,5", 1.0, false},
                          {"abc", 0.0, false}, {"1e999", 0.0, false},   {"", 0.0, false}};
    for (const Case& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(string_to_double(c.text, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    // The locale belongs to the whole process. The loop uses only EXPECT, so this is reached even
    // after a failure.
    if (set)
        std::setlocale(LC_NUMERIC, "C");
}

TEST(NumberParsing, WholeFieldsOfTextFiles)
{
    constexpr NumberField kFinite = NumberField::Finite, kNoValue = NumberField::NoFiniteValue,
                          kNaN = NumberField::NotANumber;
    struct Case
    {
        const char* text;
        NumberField kind;
        double value;
    };
    // a field is a number only when all of it is used and the value is finite; written numbers
    // without a finite value are told apart from text that is no number at all
    const Case fields[] = {{"1.5", kFinite, 1.5},
                           {"+2.25", kFinite, 2.25},
                           {"-3e2", kFinite, -300.0},
                           {".5", kFinite, 0.5},
                           {"1,5", kNaN, 0},
                           {"1.5x", kNaN, 0},
                           {"", kNaN, 0},
                           {"+", kNaN, 0},
                           {"+-1", kNaN, 0},
                           {"nan", kNoValue, 0},
                           {"-nan", kNoValue, 0},
                           {"inf", kNoValue, 0},
                           {"+inf", kNoValue, 0},
                           {"-Infinity", kNoValue, 0},
                           {"1e999", kNoValue, 0},
                           {"-1e999", kNoValue, 0},
                           {"1e-999", kNoValue, 0},
                           {"nan x", kNaN, 0},
                           {"infx", kNaN, 0},
                           {" 1", kNaN, 0},
                           {"0x10", kNaN, 0}};
    for (const Case& c : fields) {
        // 42 marks an untouched output: both functions may write the value only when the field is
        // a finite number.
        double v = 42.0;
        EXPECT_EQ(read_number_field(c.text, v), c.kind) << c.text;
        EXPECT_EQ(v, c.kind == kFinite ? c.value : 42.0) << c.text;
        v = 42.0;
        EXPECT_EQ(parse_number(c.text, v), c.kind == kFinite) << c.text;
        EXPECT_EQ(v, c.kind == kFinite ? c.value : 42.0) << c.text;
    }
    // `value` is a double but holds only small whole numbers, so the cast back to int64_t is
    // exact. It is not looked at when `ok` is false.
    struct IntegerCase
    {
        const char* text;
        bool ok;
        double value;
    };
    // 300 and -1 pass, so limiting the value to a byte, for example, is left to the caller.
    // "255.0" is refused although its value is whole.
    const IntegerCase integers[] = {
        {"255", true, 255},  {"+7", true, 7}, {"-1", true, -1},  {"300", true, 300},
        {"255.0", false, 0}, {"", false, 0},  {"12a", false, 0}, {"99999999999999999999", false, 0}};
    for (const IntegerCase& c : integers) {
        int64_t v = 42;
        EXPECT_EQ(parse_integer(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? int64_t(c.value) : 42) << c.text;
    }
}

TEST(NumberParsing, Timestamps)
{
    // Dates in text are read as local time. Building the expected value with a local QDateTime
    // keeps the test independent of the time zone.
    const int64_t local = QDateTime(QDate(2021, 3, 17), QTime(14, 5, 9, 42)).toMSecsSinceEpoch();
    const int64_t local_s = QDateTime(QDate(2021, 3, 17), QTime(14, 5, 9)).toMSecsSinceEpoch();
    struct Case
    {
        const char* text;
        bool result;
        int64_t value;
    };
    // Plain digits are taken as milliseconds since the epoch. "17.03.2021" matches no date format,
    // so it is read as an integer up to the first dot: the result is false, yet the value becomes
    // 17.
    const Case cases[] = {
        {"1615989909042", true, 1615989909042},   {"2021/03/17-14:05:09.042", true, local},
        {"2021/03/17-14:05:09", true, local_s},   {"2021-03-17 14:05:09", true, local_s},
        {"2021-03-17 14:05:09.042", true, local}, {"17.03.2021", false, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConsoleCapture capture;
        int64_t v = -1;
        EXPECT_EQ(parseTimestamp(c.text, v), c.result);
        EXPECT_EQ(v, c.value);
    }
}
