#pragma once
// What the user chose in the BLK360 import panel, handed to the BLK360 import job through a shared
// pointer: the connected client (its session stays open for the job), a copy of the device's
// measurement list, one task per ticked measurement and the two options. The panel fills it on the
// GUI thread; the job only reads it.

#include "scan/Scanner/BLK/Blk360Import.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Noxa {

struct ImportTasksBLK
{
    struct Task
    {
        int64_t measurement = 0; // index into measurements
        std::string name;        // UTF-8, the measurement's name without its time
    };

    Blk360ImportPtr client;
    std::vector<Blk360Import::MeasurementInfo> measurements;
    std::vector<Task> tasks;    // in the panel's row order
    bool colorize = false;      // colour the points from the panorama
    bool import_images = false; // store the panorama images in the project
};

using ImportTasksBLKPtr = std::shared_ptr<ImportTasksBLK>;

} // namespace Noxa
