#pragma once
// The folders that hold each scan position's files: one per position under each of the data
// directory's fixed sub-folders ("PointClouds/Input/<name>_<hash>", "Images/3_Undistorted/...").
// An import that was interrupted (a crash, a killed process) can leave folders of positions that
// never reached the project's record; they hold the user's data, so they are named, never removed,
// and a new position never writes into one.

#include "scan/Project/ScanProjectData.h"

#include <string>
#include <vector>

namespace Noxa {

// The folders below the data directory's fixed sub-folders that no scan position of the record
// names, as absolute paths, sorted; empty without a data directory.
std::vector<std::string> folders_without_scan_position(const ScanProjectData& record);

// Gives `position` (not yet in a project) a folder name that no folder of the data directory has:
// while a folder of its name and hash exists under any of the fixed sub-folders, it draws a new
// "hash". False when no free name was found (the position is left as it was). Without a data
// directory nothing is taken (its files cannot be written anyway).
bool take_free_position_folder(const std::string& data_directory,
                               const ScanProjectData::ScanPosPtr& position);

} // namespace Noxa
