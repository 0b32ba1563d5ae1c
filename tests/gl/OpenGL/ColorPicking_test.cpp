// Colour-id picking without GL: decoding the id images at a window position, and the world
// position and normal of the picked point or face.

#include "gl/OpenGL/ColorPicking.h"

#include "base/SplatCloud/SplatData.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

using namespace Noxa;

namespace {

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// 4 x 2 id images, bottom row first, with one primitive/object pair written at (x, y) counted
// from the top (window rows).
struct Images
{
    int width = 4, height = 2;
    std::vector<uint8_t> primitives = std::vector<uint8_t>(4 * 2 * 4, 0);
    std::vector<uint8_t> objects = std::vector<uint8_t>(4 * 2 * 4, 0);

    void put(int x, int window_y, int primitive, int object)
    {
        const size_t offset = (static_cast<size_t>(height - 1 - window_y) * width + x) * 4;
        pick_id_to_color(primitive, primitives[offset], primitives[offset + 1], primitives[offset + 2],
                         primitives[offset + 3]);
        pick_id_to_color(object, objects[offset], objects[offset + 1], objects[offset + 2],
                         objects[offset + 3]);
    }
};

std::shared_ptr<SplatData> three_points(bool normals)
{
    auto cloud = std::make_shared<SplatData>();
    cloud->resize(3);
    for (int i = 0; i < 3; ++i)
        cloud->set_point(i, Vec3f(float(i), 10.f * i, 1.f));
    if (normals) {
        cloud->add_normals();
        for (int i = 0; i < 3; ++i)
            cloud->set_normal(i, Vec3f(0, 0, 1));
    }
    return cloud;
}

TEST(ColorPickingTest, WindowPositionDecodesTheIdImages)
{
    Images images;
    images.put(1, 0, 70000, 3); // a primitive index past 16 bits
    images.put(3, 1, 0, 0);
    SplatCloudColorPicking picking;
    picking.set_pick_images(images.width, images.height, images.primitives, images.objects);

    struct Case
    {
        float x, y;
        int primitive, object;
    };
    const Case cases[] = {
        {0.25f, 0.f, 70000, 3}, // px = round(4 x 0.25) = 1, py = 0
        {0.3f, 0.2f, 70000, 3}, // rounds to the same pixel
        {0.75f, 0.5f, 0, 0},    // px 3, py 1: id 0 is drawn as (0, 0, 0, 2)
        {0.f, 0.f, -1, -1},     // nothing drawn: transparent black
        {1.f, 0.f, -1, -1},     // px 4 lies outside
        {0.5f, 1.f, -1, -1},    // py 2 lies outside
        {-0.2f, 0.f, -1, -1},
    };
    for (const Case& c : cases) {
        picking.pick(c.x, c.y);
        EXPECT_EQ(picking.picked_primitive_index(), c.primitive) << c.x << "," << c.y;
        EXPECT_EQ(picking.picked_object_id(), c.object) << c.x << "," << c.y;
    }
    // Images shorter than their size give nothing rather than a read past their end.
    picking.set_pick_images(8, 8, images.primitives, images.objects);
    picking.pick(0.9f, 0.9f);
    EXPECT_EQ(picking.picked_object_id(), -1);
}

TEST(ColorPickingTest, SplatPositionAndNormalWithTheirTransform)
{
    const auto cloud = three_points(true);
    SplatCloudColorPicking picking;
    // Scale 2, then move by (1, 0, 0).
    const double transform[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1};
    picking.set_object(cloud.get(), transform, 5);

    Vec3f position(-7, -7, -7), normal(-7, -7, -7);
    picking.set_picked(5, 2); // the last point
    ASSERT_TRUE(picking.picked_position(position));
    EXPECT_EQ(position, Vec3f(5, 40, 2));
    ASSERT_TRUE(picking.picked_normal(normal));
    EXPECT_EQ(normal, Vec3f(0, 0, 2)); // not renormalised

    const Vec3f untouched(-7, -7, -7);
    for (const auto& p : std::vector<std::pair<int, int>>{{5, 3}, {5, -1}, {-1, 0}, {6, 0}}) {
        picking.set_picked(p.first, p.second); // index = count, negative, background, no record
        position = untouched;
        normal = untouched;
        EXPECT_FALSE(picking.picked_position(position)) << p.first << "," << p.second;
        EXPECT_FALSE(picking.picked_normal(normal));
        EXPECT_EQ(position, untouched);
        EXPECT_EQ(normal, untouched);
    }
}

TEST(ColorPickingTest, ZeroWIsNotDividedAndMissingNormalsGiveFalse)
{
    const auto cloud = three_points(false);
    SplatCloudColorPicking picking;
    // The bottom row (0, 0, 0, 0) makes w = 0.
    const double transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0};
    picking.set_object(cloud.get(), transform, 1);
    picking.set_picked(1, 1);
    Vec3f position;
    ASSERT_TRUE(picking.picked_position(position));
    EXPECT_EQ(position, Vec3f(1, 10, 4));
    Vec3f normal(9, 9, 9);
    EXPECT_FALSE(picking.picked_normal(normal)); // the cloud has no normals
    EXPECT_EQ(normal, Vec3f(9, 9, 9));
}

TEST(ColorPickingTest, MeshFaceCentroidAndNormal)
{
    TriMeshd mesh;
    const auto a = mesh.add_vertex(TriMeshd::Point(0, 0, 0));
    const auto b = mesh.add_vertex(TriMeshd::Point(3, 0, 0));
    const auto c = mesh.add_vertex(TriMeshd::Point(0, 3, 0));
    const auto d = mesh.add_vertex(TriMeshd::Point(0, 0, 3));
    mesh.add_face(a, b, c);
    mesh.add_face(a, d, b); // normal +y
    MeshColorPicking picking;
    picking.set_object(&mesh, kIdentity, 2);
    {
        Noxa::Test::ConsoleCapture console;
        const double moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
        picking.set_object(&mesh, moved, 2);
        EXPECT_EQ(console.err(), "WARNING: SelectionSphere: overwriting existing splat data ptr\n");
    }
    EXPECT_EQ(picking.objects().size(), 1u);
    Vec3f position, normal;
    picking.set_picked(2, 1);
    ASSERT_TRUE(picking.picked_position(position));
    EXPECT_NEAR((position - Vec3f(1, 0, 11)).norm(), 0.f, 1e-6f);
    ASSERT_TRUE(picking.picked_normal(normal));
    EXPECT_NEAR((normal - Vec3f(0, 1, 0)).norm(), 0.f, 1e-6f);
    picking.set_picked(2, 2); // index = face count
    EXPECT_FALSE(picking.picked_position(position));
    EXPECT_EQ(picking.primitive_count(mesh), 2u);
}

TEST(ColorPickingTest, IconPointIsThePickedIconsOrigin)
{
    // A scan-position icon: every vertex at the origin, placed by its transform.
    TriMeshd icon;
    TriMeshd::VertexHandle v[4];
    for (auto& h : v)
        h = icon.add_vertex(TriMeshd::Point(0, 0, 0));
    icon.add_face(v[0], v[1], v[2]);
    icon.add_face(v[0], v[2], v[3]);
    MeshColorPicking picking;
    const double pose[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    picking.set_object(&icon, pose, 12);
    IconPickingSource& source = picking; // what the camera modifiers hold
    Vec3d point(0, 0, 0);
    picking.set_picked(12, 1);
    ASSERT_TRUE(source.picked_icon_point(point));
    EXPECT_EQ(point, Vec3d(4, 5, 6));
    EXPECT_TRUE(source.has_pick());
    picking.set_picked(13, 1);
    EXPECT_FALSE(source.picked_icon_point(point));
    source.pick(-1.f, -1.f); // forgets the cursor
    EXPECT_FALSE(source.has_pick());
}

} // namespace
