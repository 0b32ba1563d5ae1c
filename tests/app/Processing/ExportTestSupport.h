#pragma once
// The project the export tests export from: scan positions written as the imports write them, a
// folder to export to, and the job input made from the record as the main window makes it. Also
// scanner rasters with their Cartesian points, poses and the user's cleanup steps.

#include "JobTestSupport.h"
#include "app/Processing/ImportSteps.h"
#include "base/Selection/SphereSelection.h"
#include "base/SplatCloud/PointCloudFile.h"
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "support/StreamCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <string>
#include <vector>

namespace Noxa {
namespace Test {

inline constexpr double kDeg = M_PI / 180.0;

// A project whose positions are written as the imports write them, and the folder to export to.
struct ExportProject
{
    ExportProject() : data_dir(tmp.path().toStdString() + "/site.tgx.data"), out(tmp.path() + "/export")
    {
        record.header.setString("projectFile", data_dir + "/ScanProject.json");
        QDir().mkpath(out);
    }

    int add(const ScanProjectData::ScanPosPtr& position)
    {
        record.scan_positions.push_back(position);
        const std::string file =
            record.scan_name(record.scanpos_count() - 1, 0, ScanProjectData::PointCloudsInput);
        QDir().mkpath(QFileInfo(QString::fromStdString(file)).absolutePath());
        return int(record.scanpos_count()) - 1;
    }
    int add_range_data(const std::string& name, const Eigen::Matrix4d& sop, const RangeData& scan)
    {
        const int id = add(make_imported_position(name, sop, name, true));
        EXPECT_TRUE(scan.write_binary_file(
            record.scan_name(uint64_t(id), 0, ScanProjectData::PointCloudsInput), false));
        return id;
    }
    // A position holding `points` points at the origin.
    int add_points(const std::string& name, size_t points)
    {
        SplatDataBase cloud;
        cloud.resize(points);
        return add_point_cloud(name, Eigen::Matrix4d::Identity(), cloud);
    }
    int add_point_cloud(const std::string& name, const Eigen::Matrix4d& sop, SplatDataBase& cloud)
    {
        const int id = add(make_imported_position(name, sop, "Scan0", false));
        EXPECT_TRUE(cloud.write_binary_file(
            record.scan_name(uint64_t(id), 0, ScanProjectData::PointCloudsInput).c_str(),
            kPointCloudFileAuto));
        return id;
    }

    // The job input for `target`, with the positions `ids` and, per position, the user's edits.
    ExportJob job(const QString& target, const std::vector<int>& ids,
                  const std::vector<SelectionOpsList>& edits = {}) const
    {
        ExportJob input;
        input.target = target;
        for (size_t k = 0; k < ids.size(); ++k)
            input.positions.push_back(
                make_export_position(record, ids[k], k < edits.size() ? edits[k] : SelectionOpsList()));
        return input;
    }
    // The E57 export into the export folder.
    JobEvents run(const std::vector<int>& ids, const std::vector<SelectionOpsList>& edits = {},
                  JobStop stop = JobStop())
    {
        ExportJob e57 = job(out, ids, edits);
        e57.stop = stop;
        ConsoleCapture quiet;
        return run_job([&](Worker& w) { w.slotExportE57(e57); });
    }
    QStringList exported() const { return QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    std::string file(const QString& name) const { return (out + "/" + name).toStdString(); }

    QTemporaryDir tmp;
    std::string data_dir;
    QString out;
    ScanProjectData record;
};

inline Eigen::Matrix4d pose_of(double heading_deg, const Eigen::Vector3d& t)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 3>(0, 0) = Eigen::AngleAxisd(heading_deg * kDeg, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    m.block<3, 1>(0, 3) = t;
    return m;
}

inline Eigen::Vector3d apply(const Eigen::Matrix4d& m, const Vec3f& p)
{
    return m.block<3, 3>(0, 0) * Eigen::Vector3d(p[0], p[1], p[2]) + m.block<3, 1>(0, 3);
}

// A scanner raster of rows x columns in the compact form the imports store, with the Cartesian
// points it was made from. Points whose index is a multiple of 17 had no return.
inline RangeData scanner_raster(int rows, int cols, std::vector<Vec3f>& cartesian)
{
    RangeData scan;
    scan.add_standard(RangeData::kSphericalCoords);
    scan.add_standard(RangeData::kIntensities);
    scan.resize(size_t(rows * cols));
    scan.header.setInt("numRows", rows);
    scan.header.setInt("numColumns", cols);
    scan.add_row_col_index();
    cartesian.resize(scan.num_points());
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const size_t i = size_t(c * rows + r);
            const float range = 4.0f + 0.05f * float(c), phi = 3.0f * float(c),
                        theta = 60.0f + 2.0f * float(r);
            scan.spherical_coords()[i] = Vec3f(range, phi, theta);
            cartesian[i] = Vec3f(float(range * std::sin(theta * kDeg) * std::cos(phi * kDeg)),
                                 float(range * std::sin(theta * kDeg) * std::sin(phi * kDeg)),
                                 float(range * std::cos(theta * kDeg)));
            scan.intensities()[i] = 0.5f;
            if (i % 17 == 0)
                scan.status_bits()[i] = RangeData::kStatusInvalid;
        }
    compact_imported_scan(scan);
    return scan;
}

inline SelectionOpsList sphere_edit(const Vec3f& centre, float radius)
{
    SelectionOps step;
    step.ops.push_back(std::make_shared<SphereSelection>(centre, radius, true, SelectionBase::Union));
    step.timestamp = 1000;
    SelectionOpsList list;
    list.push_back(step);
    return list;
}

} // namespace Test
} // namespace Noxa
