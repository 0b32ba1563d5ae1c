#pragma once
// Helpers of the scan and scan-list tests: a project record of n scan positions, the tree as the
// main window sets it up, clouds of any size without point data, and scans written by the
// libraries. Header-only.

#include "app/Data/ScanPtrVec.h"
#include "app/Processing/SplatCloudLoader.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "base/Selection/SphereSelection.h"
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SplatData.h"
#include "scan/Project/ScanProjectData.h"
#include "support/DisplayChain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace Noxa {
namespace Test {

// Scan positions "ScanPos001".. with range-data main scans and hashes "hash0001"..
inline void make_project(ScanProjectData& data, const QString& data_dir, int n)
{
    data.clear();
    data.header.setString("projectFile", (data_dir + "/ScanProject.json").toStdString());
    for (int i = 0; i < n; ++i) {
        auto pos = std::make_shared<ScanProjectData::ScanPos>();
        const std::string name = ScanProjectData::default_scanpos_name(uint64_t(i + 1));
        pos->header.setString("name", name);
        pos->header.setString("hash", QString("hash%1").arg(i + 1, 4, 10, QChar('0')).toStdString());
        pos->header.setInt("mainScan", 0);
        auto scan = std::make_shared<ScanProjectData::Scan>();
        scan->header.setString("name", name);
        scan->header.setString("type", "RangeData");
        pos->scans.push_back(scan);
        data.scan_positions.push_back(pos);
    }
}

// Writes a synthetic structured scan as scan position `id`'s point file.
inline void write_range_scan(const ScanProjectData& data, int id, int rows, int columns, unsigned seed)
{
    CloudLoadRequest request;
    ASSERT_TRUE(make_cloud_load_request(data, id, 0.05f, request));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(request.point_file).absolutePath()));
    RangeData scan = make_synthetic_range_scan(rows, columns, seed);
    ASSERT_TRUE(scan.write_binary_file(request.point_file.toStdString(), false));
}

// The scan and group tree with its "Show" and "Move" columns.
class ScanTree : public GroupTreeWidget
{
public:
    ScanTree()
    {
        setHeaderText("Data");
        addColumn("Show");
        addColumn("Move");
    }
};

// A cloud of n points holding no point data, for counting: only its size is real.
inline std::shared_ptr<SplatData> hollow_cloud(size_t n)
{
    auto cloud = std::make_shared<SplatData>();
    PropertyHandle points = kNoProperty;
    if (cloud->get_property<Vec3f>(points, SplatDataBase::kPoints))
        cloud->remove_property(points);
    cloud->resize(n);
    return cloud;
}

// n points on the x axis at x = 0, 1, 2, ...
inline std::shared_ptr<SplatData> line_cloud(size_t n)
{
    auto cloud = std::make_shared<SplatData>();
    cloud->resize(n);
    for (size_t i = 0; i < n; ++i)
        cloud->points()[i] = Vec3f(float(i), 0.f, 0.f);
    return cloud;
}

// One finished step removing the points within `radius` of `centre`.
inline SelectionOps sphere_step(const Vec3f& centre, float radius, int64_t timestamp = 1000)
{
    SelectionOps step;
    step.ops.push_back(std::make_shared<SphereSelection>(centre, radius, true, SelectionBase::Union));
    step.timestamp = timestamp;
    return step;
}

// Runs the event loop until `done` holds or a generous limit passes.
inline bool wait_until(const std::function<bool()>& done, int limit_ms = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limit_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

inline std::shared_ptr<Scan> make_scan(int id, const QString& name = QString())
{
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return std::make_shared<Scan>(id, name.isEmpty() ? QString("Scan %1").arg(id) : name, identity);
}

} // namespace Test
} // namespace Noxa
