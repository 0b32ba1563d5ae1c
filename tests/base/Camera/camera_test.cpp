// The camera model's JSON form and comparison.
#include "base/Camera/Camera.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Noxa;

namespace {

// Text that does not parse gives a null document, whose object() is empty, so a typo in a JSON
// literal shows up as missing members and not as a parse error.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The numeric fields hold six different values and the two parameter lists differ in length, so
// members swapped by a reader or writer are noticed. The distortion model is deliberately not
// RadiusATAN, the value a default camera has.
Camera sample_camera()
{
    Camera c;
    c.name = "BLK360 camera 2";
    c.nx = 2048;
    c.ny = 1536;
    c.fx = 1012.25;
    c.fy = 1011.75;
    c.cx = 1023.5;
    c.cy = 767.125;
    c.radial = {0.1, -0.02, 0.003};
    c.tangential = {1e-4, -2e-4};
    c.distortion_model = Camera::RadiusSquared;
    return c;
}

} // namespace

TEST(Camera, DefaultCameraJson)
{
    Camera c;
    QJsonObject out;
    ASSERT_TRUE(c.toJson(out));
    // A default camera has its principal point at (1, 1), while sizes and focal lengths start at
    // 0. QJsonObject comparison ignores the order of members.
    const QJsonObject expected = parse(R"({"version":0,"name":"","PinholeModel":{"nx":0,"ny":0,
        "fx":0,"fy":0,"cx":1,"cy":1,"distortionModel":"RadiusATAN","radialParameter":[],
        "tangentialParameter":[]}})");
    EXPECT_EQ(out, expected);

    Camera back;
    // Start from another model, so the check at the end proves that fromJson sets it. isEqual
    // cannot show this, because it does not compare models.
    back.distortion_model = Camera::NoDistortion;
    ASSERT_TRUE(back.fromJson(out));
    // The tolerance must be above zero even for identical cameras: focal lengths need a difference
    // strictly below it, and 0 < 0 is false.
    EXPECT_TRUE(back.isEqual(c, 1e-12));
    EXPECT_EQ(back.distortion_model, Camera::RadiusATAN);
}

TEST(Camera, RoundTripThroughText)
{
    const Camera c = sample_camera();
    QJsonObject out;
    ASSERT_TRUE(c.toJson(out));
    // Going through text makes the exact comparisons below cover number printing too; 0.1 and 1e-4
    // have no exact binary form and must still come back unchanged.
    const QByteArray text = QJsonDocument(out).toJson();
    Camera back;
    ASSERT_TRUE(back.fromJson(QJsonDocument::fromJson(text).object()));
    EXPECT_EQ(back.name, c.name);
    EXPECT_EQ(back.nx, c.nx);
    EXPECT_EQ(back.ny, c.ny);
    EXPECT_EQ(back.fx, c.fx);
    EXPECT_EQ(back.fy, c.fy);
    EXPECT_EQ(back.cx, c.cx);
    EXPECT_EQ(back.cy, c.cy);
    EXPECT_EQ(back.radial, c.radial);
    EXPECT_EQ(back.tangential, c.tangential);
    EXPECT_EQ(back.distortion_model, Camera::RadiusSquared);
}

TEST(Camera, ParseCases)
{
    // The fields model and radial are checked for successful rows alone, so failing rows carry the
    // fillers -1 and 0. The field err must match the whole output, including its newline.
    struct Case
    {
        const char* name;
        const char* json;
        bool ok;
        const char* err;
        int model;
        size_t radial;
    };
    // A missing version, name or cy fails silently, while a wrong version or an absent model
    // prints a message. The "version 1" row has no model either, so its message shows that the
    // version is checked first. Without a recognised distortion model parsing succeeds but the
    // radial list stays empty, despite [1,2]. With RadiusSquared, [1,"x",3] keeps three entries:
    // the string is not dropped.
    const Case cases[] = {
        {"no version", R"({"name":"a","PinholeModel":{}})", false, "", -1, 0},
        {"no name", R"({"version":0})", false, "", -1, 0},
        {"version 1", R"({"version":1,"name":"a"})", false, "Unsupported version.\n", -1, 0},
        {"no model", R"({"version":0,"name":"a"})", false, "Unspecified camera model.\n", -1, 0},
        {"model lacks cy", R"({"version":0,"name":"a","PinholeModel":{"nx":1,"ny":1,"fx":1,"fy":1,"cx":1}})",
         false, "", -1, 0},
        {"no distortion model",
         R"({"version":0,"name":"a","PinholeModel":{"nx":1,"ny":1,"fx":1,"fy":1,"cx":1,"cy":1,
             "radialParameter":[1,2]}})",
         true, "", Camera::NoDistortion, 0},
        {"model in other case",
         R"({"version":0,"name":"a","PinholeModel":{"nx":1,"ny":1,"fx":1,"fy":1,"cx":1,"cy":1,
             "distortionModel":"radiusatan","radialParameter":[1,2]}})",
         true, "", Camera::NoDistortion, 0},
        {"squared with parameters",
         R"({"version":0,"name":"a","PinholeModel":{"nx":1,"ny":1,"fx":1,"fy":1,"cx":1,"cy":1,
             "distortionModel":"RadiusSquared","radialParameter":[1,"x",3]}})",
         true, "", Camera::RadiusSquared, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam;
        // GetCapturedStderr ends the capture, and gtest allows one at a time, so the two calls
        // must stay paired in the loop.
        testing::internal::CaptureStderr();
        EXPECT_EQ(cam.fromJson(parse(c.json)), c.ok);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        if (c.ok) {
            EXPECT_EQ(cam.distortion_model, c.model);
            EXPECT_EQ(cam.radial.size(), c.radial);
        }
    }
}

TEST(Camera, UnknownModelCannotBeWritten)
{
    Camera cam;
    ASSERT_TRUE(cam.fromJson(parse(R"({"version":0,"name":"n","PinholeModel":{"nx":1,"ny":1,
        "fx":1,"fy":1,"cx":1,"cy":1,"distortionModel":"Fisheye"}})")));
    QJsonObject out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cam.toJson(out));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not get mode string for distortion model\n");
    // A failed toJson leaves the members written so far in the output, so callers have to look at
    // the return value.
    EXPECT_TRUE(out.contains("version"));
    EXPECT_TRUE(out.contains("name"));
    EXPECT_FALSE(out.contains("PinholeModel"));
}

TEST(Camera, IsEqualTolerances)
{
    const Camera a = sample_camera();
    Camera b = a;
    b.name = "other";
    b.distortion_model = Camera::RadiusATAN;
    EXPECT_TRUE(a.isEqual(b, 1e-12));

    b = a;
    // 1012.25 and 1012.75 are both exact in binary, so the difference is exactly the tolerance and
    // tests the boundary.
    b.fx += 0.5;
    EXPECT_FALSE(a.isEqual(b, 0.5)); // focal lengths: strictly smaller
    b = a;
    b.radial[1] += 0.5;
    EXPECT_TRUE(a.isEqual(b, 0.5)); // parameters: at most the tolerance
    b.radial[1] += 0.25;
    EXPECT_FALSE(a.isEqual(b, 0.5));
    b = a;
    // Lists of different length are unequal, even if the extra entry is 0 and the tolerance is
    // large.
    b.tangential.push_back(0.0);
    EXPECT_FALSE(a.isEqual(b, 1.0));
    b = a;
    // Image sizes must match exactly: 1536 against 1537 fails with a tolerance of 100.
    b.ny += 1;
    EXPECT_FALSE(a.isEqual(b, 100.0));
}
