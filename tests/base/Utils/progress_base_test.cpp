/*
 * Pins which progress updates are accepted, what the bar prints for them, and how start() treats
 * total, step and caption. An accepted update prints to std::cout, where a StreamCapture collects
 * the text for the checks; a rejected one leaves both the output and the current value alone. One
 * object can be started repeatedly, each start() setting a new total.
 */
#include "base/Utils/ProgressBase.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using Noxa::ProgressBase;
using Noxa::Test::StreamCapture;

namespace {

// Counts the dashes between the brackets, or returns -1 when the text is not a bar. The 3 is the
// length of ": [". With 50 cells, each stands for 2 percent, so 100 of 1000 fills 5.
int filled_cells(const std::string& text)
{
    const size_t open = text.find(": [");
    const size_t close = text.find("] eta: ");
    if (open == std::string::npos || close == std::string::npos)
        return -1;
    EXPECT_EQ(close - open - 3, 50u) << text;
    int n = 0;
    for (size_t i = open + 3; i < close; ++i)
        n += text[i] == '-';
    return n;
}

} // namespace

TEST(ProgressBase, UpdateAcceptanceTable)
{
    struct Step
    {
        uint64_t value;
        bool accepted;
        uint64_t current_after;
    };
    struct Case
    {
        uint64_t total, step;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // multiples of the step beyond the current value; 0 and the total always
        {1000,
         100,
         {{50, false, 0},
          {100, true, 100},
          {100, false, 100},
          {300, true, 300},
          {200, false, 300},
          {0, true, 0},
          {1000, true, 1000},
          {1000, true, 1000},
          {2000, true, 2000}}},
        {10, 1, {{1, true, 1}, {3, true, 3}, {2, false, 3}, {0, true, 0}}},
        // a total of 0 counts as 1; a step of 0 as 1
        {0, 0, {{0, true, 0}, {1, true, 1}, {5, true, 5}}},
    };
    StreamCapture capture(std::cout);
    for (const Case& c : cases) {
        // One object runs through all steps of a case in order, because each verdict depends on
        // the current value left by the step before: 200 is refused after 300, but 0 sets the
        // value back.
        ProgressBase p;
        p.start(c.total, c.step, "cap");
        for (const Step& s : c.steps) {
            EXPECT_EQ(p.update(s.value), s.accepted) << c.total << "/" << s.value;
            EXPECT_EQ(p.current(), s.current_after) << c.total << "/" << s.value;
        }
    }
}

TEST(ProgressBase, BarText)
{
    StreamCapture capture(std::cout);
    ProgressBase p;
    p.start(1000, 100, "Reading Data");
    EXPECT_FALSE(p.update(50));
    EXPECT_EQ(capture.take(), "");

    ASSERT_TRUE(p.update(100));
    std::string text = capture.take();
    EXPECT_EQ(text.rfind("\rReading Data: [", 0), 0u) << text;
    EXPECT_EQ(filled_cells(text), 5);

    ASSERT_TRUE(p.update(1000));
    text = capture.take();
    EXPECT_EQ(filled_cells(text), 50);
    EXPECT_NE(text.find("] eta:   0h  0min  0sec           "), std::string::npos) << text;
    EXPECT_EQ(text.back(), ' '); // no line end: the next report overwrites this one

    // Estimated time: 10 of 100 items after 10 s leaves 90 s.
    p.start(100, 1, "x");
    EXPECT_NE(p.barText(10, 10000.0).find("eta:   0h  1min 30sec"), std::string::npos);
    // The second argument is the elapsed time in milliseconds. With no items done there is no rate
    // to extrapolate from, and the estimate is expected to be zero.
    EXPECT_NE(p.barText(0, 0.0).find("eta:   0h  0min  0sec"), std::string::npos);
    EXPECT_EQ(filled_cells(p.barText(0, 0.0)), 0);
}

TEST(ProgressBase, CaptionLockAndDigits)
{
    StreamCapture capture(std::cout);
    ProgressBase p;
    EXPECT_EQ(p.total(), 100u);
    // A locked caption wins over the one passed to start(); setting it with false releases the
    // lock, so the next start() takes its own.
    p.setCaption("Registration", true);
    p.start(12345, 1, "ignored");
    EXPECT_EQ(p.caption(), "Registration");
    EXPECT_EQ(p.digits(), 5);
    p.setCaption("free", false);
    p.start(1, 1, "taken");
    EXPECT_EQ(p.caption(), "taken");
    EXPECT_EQ(p.digits(), 1);
    // A total of 0 is raised to 1, so the digit count is 1 as well.
    p.start(0, 1, "zero");
    EXPECT_EQ(p.total(), 1u);
    EXPECT_EQ(p.digits(), 1);
}
