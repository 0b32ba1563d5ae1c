// What the RTC360 import panel derives for its task records: level names, reduction factors from
// the scanned and the chosen level, and which setups a project holds already.

#include "scan/Scanner/RTC/ImportTasksRTC.h"

#include <gtest/gtest.h>

using namespace Noxa;

TEST(ImportTasksRTC, LevelNames)
{
    EXPECT_STREQ(rtc360_level_name(0), "High");
    EXPECT_STREQ(rtc360_level_name(1), "Medium");
    EXPECT_STREQ(rtc360_level_name(2), "Low");
    EXPECT_STREQ(rtc360_level_name(7), "Low");
}

// A setup is never imported finer than it was scanned; each coarser level halves the grid.
TEST(ImportTasksRTC, ReductionFactorFromScannedAndChosenLevel)
{
    const struct
    {
        int64_t scanned, chosen, factor;
    } cases[] = {{1, 2, 2}, {1, 1, 1}, {1, -1, 1}, {0, 2, 4}, {0, 1, 2},
                 {0, 0, 1}, {2, 2, 1}, {2, -1, 1}, {1, 0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(rtc360_reduction_factor(c.scanned, c.chosen), c.factor) << c.scanned << " -> " << c.chosen;
}

TEST(ImportTasksRTC, ASetupIsInTheProjectWhenAPositionHasItsCreationTime)
{
    ScanProjectData record;
    for (int64_t t : {int64_t(-1), int64_t(1700000011), int64_t(1700000012)}) {
        auto pos = std::make_shared<ScanProjectData::ScanPos>();
        if (t >= 0)
            pos->header.setInt("timestamp", t);
        record.scan_positions.push_back(pos);
    }
    record.scan_positions[0]->header.setDouble("timestamp", 1700000013.0); // not an integer entry
    EXPECT_TRUE(rtc360_setup_imported(record, 1700000011));
    EXPECT_TRUE(rtc360_setup_imported(record, 1700000012));
    EXPECT_FALSE(rtc360_setup_imported(record, 1700000013));
    EXPECT_FALSE(rtc360_setup_imported(ScanProjectData(), 1700000011));
}
