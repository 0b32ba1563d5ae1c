#pragma once
// What the user chose in the RTC360 import panel, handed to the RTC360 import job through a shared
// pointer: the project read by Rtc360Import::readProject, one task per ticked setup, and the two
// options. The panel fills it on the GUI thread; the job only reads it.

#include "scan/Project/ScanProjectData.h"
#include "scan/Scanner/RTC/Rtc360Import.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Noxa {

struct ImportTasksRTC
{
    struct Task
    {
        int64_t job = 0;       // index into project.jobs
        int64_t setup = 0;     // index into that job's setups
        int64_t reduction = 1; // keep every reduction-th circle and point (1: as scanned)
    };

    Rtc360Import::Project project; // its jobs with their setups, and its absolute folder
    std::vector<Task> tasks;       // in the panel's tree order
    bool colorize = false;         // colour the points
    bool import_images = false;    // store the setups' images in the project
};

using ImportTasksRTCPtr = std::shared_ptr<ImportTasksRTC>;

// The name of a scan resolution level: "High" (0), "Medium" (1), "Low" (any other).
const char* rtc360_level_name(int64_t level);
// The reduction factor of a setup scanned at level `scanned` and imported at level `chosen`
// (-1: as scanned): 1, or 2 to the power (chosen - scanned); never finer than scanned.
int64_t rtc360_reduction_factor(int64_t scanned, int64_t chosen);
// Whether a scan position of the record came from the setup made at `creation_time`: the import
// writes the setup's creation time as the position's integer "timestamp".
bool rtc360_setup_imported(const ScanProjectData& record, uint64_t creation_time);

} // namespace Noxa
