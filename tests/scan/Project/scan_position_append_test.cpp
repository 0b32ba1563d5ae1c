// Appending a scan position made away from the record: its images' cameras become the record's,
// shared with an equal one.

#include "scan/Project/ScanPositionAppend.h"

#include <gtest/gtest.h>

using namespace Noxa;

namespace {

ScanProjectData::CameraPtr camera(double fx)
{
    auto c = std::make_shared<Camera>();
    c->fx = c->fy = fx;
    c->cx = 1064.0;
    c->cy = 776.0;
    c->nx = 2128;
    c->ny = 1552;
    return c;
}

ScanProjectData::ImagePtr image(int64_t camera_id)
{
    auto im = std::make_shared<ScanProjectData::Image>();
    im->header.setString("name", "RTCImage" + std::to_string(camera_id));
    im->header.setInt("cameraId", camera_id);
    return im;
}

int64_t camera_id(const ScanProjectData::ImagePtr& im)
{
    int64_t id = -1;
    im->header.getInt("cameraId", id);
    return id;
}

} // namespace

TEST(ScanPositionAppend, CamerasAreSharedOrAppendedAndImagesRenumbered)
{
    ScanProjectData record;
    record.cameras = {camera(700.0), camera(800.0)};
    record.scan_positions.push_back(std::make_shared<ScanProjectData::ScanPos>());

    // the import's list: a copy of the record's cameras, a camera equal to the second within
    // 1e-8, and two new ones
    const std::vector<ScanProjectData::CameraPtr> list{camera(700.0), camera(800.0), camera(800.0 + 1e-9),
                                                       camera(900.0), camera(950.0)};
    auto pos = std::make_shared<ScanProjectData::ScanPos>();
    for (int64_t id : {1, 2, 4, 3, 4, 7, -1})
        pos->images.push_back(image(id));
    pos->images.push_back(std::make_shared<ScanProjectData::Image>()); // no camera named

    EXPECT_EQ(append_scan_position(record, pos, list), 1);
    ASSERT_EQ(record.scanpos_count(), 2u);
    EXPECT_EQ(record.scan_positions[1], pos);
    ASSERT_EQ(record.cameras.size(), 4u);
    EXPECT_EQ(record.cameras[2]->fx, 950.0); // in the order the images name them
    EXPECT_EQ(record.cameras[3]->fx, 900.0);
    const int64_t expected[] = {1, 1, 2, 3, 2};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(camera_id(pos->images[i]), expected[i]) << i;
    // ids naming no camera of the list are dropped rather than pointing at a wrong camera
    for (size_t i = 5; i < 8; ++i)
        EXPECT_FALSE(pos->images[i]->header.contains("cameraId")) << i;
}
