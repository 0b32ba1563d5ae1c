/*
 * Builds scan-project records in memory from fixed values, so that tests can name the exact
 * numbers and texts they expect back. The full record is put together from the smaller makers, and
 * its images refer to cameras by index, so the order in which cameras are pushed matters. The file
 * helpers work on raw bytes and JSON beside the record's own save and load, which lets a test
 * compare or damage what is on disk.
 */
#pragma once
// Small scan-project records for the tests: a full record with every kind of entry, and helpers to
// write hand-made files.

#include "scan/Project/ScanProjectData.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <Eigen/Geometry>

#include <memory>
#include <string>

namespace Noxa {
namespace Test {

// The focal length is half the width and the principal point is the middle: 4000 x 3000 gives fx =
// fy = 2000, cx = 2000, cy = 1500.
inline ScanProjectData::CameraPtr make_camera(const char* name, int nx, int ny)
{
    auto c = std::make_shared<Camera>();
    c->name = QString::fromUtf8(name);
    c->nx = nx;
    c->ny = ny;
    c->fx = c->fy = 0.5 * nx;
    c->cx = 0.5 * nx;
    c->cy = 0.5 * ny;
    c->radial = {0.01, -0.002};
    c->tangential = {1e-4};
    return c;
}

// Eigen multiplies each step on the right, giving translation times rotation: a point is turned
// first, then moved, and the last column holds x, y, z unchanged.
inline Eigen::Matrix4d make_pose(double angle_deg, double x, double y, double z)
{
    Eigen::Affine3d a = Eigen::Affine3d::Identity();
    a.translate(Eigen::Vector3d(x, y, z));
    a.rotate(Eigen::AngleAxisd(angle_deg * M_PI / 180.0, Eigen::Vector3d(0.2, 0.3, 1.0).normalized()));
    return a.matrix();
}

// A scan position as an import makes it: name, pose, one range-data scan as main scan.
inline ScanProjectData::ScanPosPtr make_scanpos(const std::string& name, const std::string& hash,
                                                const Eigen::Matrix4d& sop)
{
    auto pos = std::make_shared<ScanProjectData::ScanPos>();
    // Replaces the hash a new ScanPos gives itself, so that expected values stay the same from run
    // to run.
    pos->header.setString("hash", hash);
    pos->header.setString("name", name);
    pos->header.setMatrix("sop", sop);
    pos->header.setInt("mainScan", 0);
    auto scan = std::make_shared<ScanProjectData::Scan>();
    scan->header.setString("name", name);
    scan->header.setString("type", "RangeData");
    pos->scans.push_back(scan);
    return pos;
}

// The camera id is an index into the record's cameras and is stored unchecked.
inline ScanProjectData::ImagePtr make_image(const std::string& name, int64_t camera_id)
{
    auto image = std::make_shared<ScanProjectData::Image>();
    image->header.setString("name", name);
    image->header.setString("suffix", "jpg");
    image->header.setInt("cameraId", camera_id);
    image->header.setMatrix("mounting", make_pose(90, 0, 0, 0.2));
    image->layers.push_back(std::make_shared<ScanProjectData::ImageLayer>());
    return image;
}

// Positions, scans, images with layers, cameras, a mounting and keys the record gives no
// meaning to; names in Latin and Cyrillic letters.
inline void fill_full_project(ScanProjectData& data, const std::string& project_file)
{
    data.clear();
    data.header.setString("projectName", "Site Nord");
    data.header.setString("projectFile", project_file);
    data.header.setStringVec("vendorTags", {"a", "Ω"});
    data.cameras.push_back(make_camera("PanoCam", 4000, 3000));
    data.cameras.push_back(make_camera("Камера", 2048, 1024));
    auto mounting = std::make_shared<ScanProjectData::Mounting>();
    mounting->header.setMatrix("matrix", make_pose(10, 1, 2, 3));
    data.mountings.push_back(mounting);

    auto p0 = make_scanpos("ScanPos0001", "k3Xr09Qa", make_pose(30, 1.5, -2.25, 0.125));
    p0->header.setStringVec("groupHierarchy", {"Floor 1", "Хол"});
    // Needs more than 32 bits, so a narrowed integer would show.
    p0->header.setInt("timestamp", 1700000000123);
    p0->images.push_back(make_image("pano_0", 0));
    p0->images.push_back(make_image("pano_1", 1));
    p0->images[1]->layers.push_back(std::make_shared<ScanProjectData::ImageLayer>());
    p0->images[1]->layers[1]->header.setInt("exposureStep", 2);
    p0->images[1]->header.setDouble("vendorGain", 1.25);
    data.scan_positions.push_back(p0);

    auto p1 = make_scanpos("Станция 2", "Zz09abcD", make_pose(-75, 10, 20, -1));
    p1->scans[0]->header.setStringVec("vendorList", {"x", "y"});
    // 1e-300 is too small for a float and would turn into 0 there.
    p1->header.setDoubleVec("vendorVec", {1.0, 1e-300, -2.5e10});
    data.scan_positions.push_back(p1);
}

// Gives an empty array both for an empty file and for one that cannot be opened.
inline QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool write_json_file(const QString& path, const QJsonObject& root)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(QJsonDocument(root).toJson()) > 0;
}

// Comparing with the size lets an empty array count as written: 0 == 0.
inline bool write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace Test
} // namespace Noxa
