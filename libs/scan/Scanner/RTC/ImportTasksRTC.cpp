#include "scan/Scanner/RTC/ImportTasksRTC.h"

#include <algorithm>

namespace Noxa {

const char* rtc360_level_name(int64_t level)
{
    return level == 0 ? "High" : (level == 1 ? "Medium" : "Low");
}

int64_t rtc360_reduction_factor(int64_t scanned, int64_t chosen)
{
    if (chosen < 0)
        return 1;
    // levels beyond "Low" name no finer steps; the factor stays within what the scan can give
    const int64_t steps = std::min<int64_t>(std::max<int64_t>(chosen - scanned, 0), 16);
    return int64_t(1) << steps;
}

bool rtc360_setup_imported(const ScanProjectData& record, uint64_t creation_time)
{
    for (const ScanProjectData::ScanPosPtr& pos : record.scan_positions) {
        int64_t timestamp = 0;
        if (pos && pos->header.getInt("timestamp", timestamp) && uint64_t(timestamp) == creation_time)
            return true;
    }
    return false;
}

} // namespace Noxa
