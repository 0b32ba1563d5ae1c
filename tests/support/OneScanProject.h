#pragma once
// A scan-project record with one scan position "ScanPos001" whose main scan is range data, in the
// data directory `data_dir` (nothing is written). Header-only: users link the scan library.

#include "scan/Project/ScanProjectData.h"

#include <QString>

#include <memory>
#include <string>

namespace Noxa {
namespace Test {

inline ScanProjectData make_one_scan_project(const QString& data_dir, const std::string& hash = "k3Xr09Qa")
{
    ScanProjectData data;
    data.header.setString("projectFile", (data_dir + "/ScanProject.json").toStdString());
    auto pos = std::make_shared<ScanProjectData::ScanPos>();
    pos->header.setString("name", "ScanPos001");
    pos->header.setString("hash", hash);
    pos->header.setInt("mainScan", 0);
    auto scan = std::make_shared<ScanProjectData::Scan>();
    scan->header.setString("name", "ScanPos001");
    scan->header.setString("type", "RangeData");
    pos->scans.push_back(scan);
    data.scan_positions.push_back(pos);
    return data;
}

} // namespace Test
} // namespace Noxa
