// The top-down modifier: fitting the view to an area, height limits, panning and short clicks.

#include "gl/Camera/CameraModifierExtern.h"
#include "gl/Camera/CameraModifierImagePlane.h"
#include "gl/Camera/ModifierTestSupport.h"
#include "gl/Camera/SceneObserver.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// An observer looking down at the origin from 30 units with a 4:3 viewport, and a top-down
// modifier fitted around the origin at that distance.
class TopDown : public ::testing::Test
{
protected:
    // The start modifier first gives the camera a slanted pose, so a straight-down view afterwards
    // is the fit's doing.
    void SetUp() override
    {
        observer.camera->setViewport(kWidth, kHeight);
        observer.camera->setAspect(float(kWidth) / kHeight);
        observer.setSceneSize(10.f);
        auto start = std::make_shared<CameraModifierExtern>(observer.viewState());
        start->setPositionTargetUp(Vec3d(0, -20, 22), Vec3d(0, 0, 0), Vec3d(0, 0, 1));
        observer.setCameraModifier(start);
        observer.update(0.0);

        modifier = std::make_shared<CameraModifierImagePlane>(observer.viewState());
        modifier->setClock([this]() { return now; });
        // The input helper gets a raw pointer, so a test that replaces modifier has to set the
        // target again.
        input.setTarget(modifier.get());
        modifier->fitToArea(Vec3d(1, 0, 0), Vec3d(0, 1, 0), Vec3d(0, 0, 0), distance_to_centre);
        observer.setCameraModifier(modifier);
        observer.update(0.0);
    }

    // Works on the view state's matrix and in float, so the tests update the observer after a pan
    // and compare with a tolerance.
    Vec3f ndc(const Vec3d& p) const
    {
        return ViewState::transform_point(observer.viewState()->view_projection, Vec3f(p[0], p[1], p[2]));
    }

    // The length of the start offset (0, -20, 22): sqrt(400 + 484) is about 29.73, the 30 units
    // named above.
    const double distance_to_centre = std::sqrt(20.0 * 20.0 + 22.0 * 22.0);
    SceneObserver observer;
    std::shared_ptr<CameraModifierImagePlane> modifier;
    Noxa::Test::ModifierInput input{kWidth, kHeight};
    int64_t now = 5000;
    StreamCapture out{std::cout};
};

} // namespace

TEST_F(TopDown, AfterFittingTheAreaAndItsMarginAreInView)
{
    // The camera looks straight down with world x to the right and world y up.
    EXPECT_LT((-observer.camera->axis(2) - Vec3d(0, 0, -1)).norm(), 1e-12);
    EXPECT_LT((observer.camera->axis(0) - Vec3d(1, 0, 0)).norm(), 1e-12);

    // Fovy is the full vertical angle in degrees, so pi / 360 gives half the angle in radians.
    const double t = std::tan(observer.camera->getFovy() * M_PI / 360.0);
    const double half_v = t * distance_to_centre;
    const double half_u = double(kWidth) / kHeight * half_v;
    bool touches = false;
    for (double su : {-1.0, 1.0}) {
        for (double sv : {-1.0, 1.0}) {
            const Vec3f corner = ndc(Vec3d(su * half_u, sv * half_v, 0));
            EXPECT_LT(std::abs(corner[0]), 1.f);
            EXPECT_LT(std::abs(corner[1]), 1.f);
            EXPECT_EQ(corner[0] > 0, su > 0); // not mirrored
            EXPECT_EQ(corner[1] > 0, sv > 0);
            // With half_v as h, the padded half-sizes are 4/3 h + 4 across and h + 4 up. A 4:3
            // view of that height shows 4/3 h + 5.33 across, so the vertical edge is the one that
            // should touch.
            const Vec3f margin = ndc(Vec3d(su * (half_u + 4), sv * (half_v + 4), 0));
            EXPECT_LE(std::abs(margin[0]), 1.f + 1e-5f);
            EXPECT_LE(std::abs(margin[1]), 1.f + 1e-5f);
            touches |= std::abs(margin[0]) > 0.999f || std::abs(margin[1]) > 0.999f;
        }
    }
    EXPECT_TRUE(touches) << "the fit is tight in one direction";

    Vec3d position, target, up;
    modifier->getPositionTargetUp(position, target, up);
    EXPECT_LT((target - Vec3d(0, 0, 0)).norm(), 1e-9);
    EXPECT_LT((position - Vec3d(0, 0, modifier->height())).norm(), 1e-9);
    EXPECT_LT((up - Vec3d(0, 1, 0)).norm(), 1e-12);
}

TEST_F(TopDown, HeightNeverDropsBelowATenth)
{
    input.wheel(1000, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(modifier->height(), 0.1);
    EXPECT_NEAR(observer.camera->position()[2], 0.1, 1e-12);
    // Five plain notches out add 5 * 0.2 = 1.0 to the limit of 0.1.
    input.wheel(-5);
    EXPECT_NEAR(modifier->height(), 1.1, 1e-12);

    // Shift + right drag up lowers the camera, down raises it: 1 px = far / 10 * 3 / 600 = 0.05.
    input.press(400, 300, Qt::RightButton, Qt::ShiftModifier);
    input.move(400, 100, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(modifier->height(), 0.1);
    // The 200 px up asked for 10 units down from 1.1 and stopped at 0.1. These 20 px down add 1.0
    // from there: the part cut off by the limit is not carried along, or the height would still be
    // 0.1.
    input.move(400, 120, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_NEAR(modifier->height(), 1.1, 1e-12);
}

TEST_F(TopDown, BelowTheThresholdShiftDragNoLongerChangesTheHeight)
{
    // A modifier that was never fitted hovers at height 0.
    auto fitted = std::make_shared<CameraModifierImagePlane>(observer.viewState());
    fitted->fitRectangle(Vec3d(-1, -1, 0), Vec3d(2, 0, 0), Vec3d(0, 2, 0), Vec3d(0, 0, 0));
    modifier = std::make_shared<CameraModifierImagePlane>(observer.viewState());
    input.setTarget(modifier.get());
    observer.setCameraModifier(modifier);
    // Guards the check below: from a height above the threshold, the 100 px drag down would add
    // about 100 * 0.05 = 5.
    ASSERT_EQ(modifier->height(), 0.0);
    input.press(400, 300, Qt::RightButton, Qt::ShiftModifier);
    input.move(400, 400, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(modifier->height(), 0.0);
    EXPECT_GT(fitted->height(), 0.099); // a fit keeps a margin of 4 in view, far above the threshold
}

TEST_F(TopDown, DraggingPansSoThatTheSceneFollowsTheMouse)
{
    // The view is perpendicular to the plane z = 0, so its points share one depth and an
    // off-centre point shifts as far as the centre does.
    const Vec3f before = ndc(Vec3d(1, 1, 0));
    input.press(400, 300, Qt::MiddleButton);
    input.move(440, 270, Qt::MiddleButton);
    observer.update(0.0);
    const Vec3f after = ndc(Vec3d(1, 1, 0));
    // 40 px right and 30 px up are 0.1 NDC in x and y.
    EXPECT_NEAR(after[0] - before[0], 0.1f, 1e-4f);
    EXPECT_NEAR(after[1] - before[1], 0.1f, 1e-4f);
}

TEST_F(TopDown, ShortStillRightClicksReportThePlanePoint)
{
    struct Case
    {
        int64_t duration_ms;
        int move_px;
        bool reports;
    };
    // The duration limit is exclusive: 119 ms reports, 120 ms does not. The last case is short
    // enough but moves 6 px, which also rules out a click.
    const Case cases[] = {{100, 0, true}, {119, 0, true}, {120, 0, false}, {150, 0, false}, {100, 6, false}};
    for (const Case& c : cases) {
        out.reset();
        const Eigen::Matrix4d before = observer.camera->transform();
        input.press(400, 300, Qt::RightButton);
        if (c.move_px)
            input.move(400 + c.move_px, 300, Qt::NoButton);
        now += c.duration_ms;
        input.release(400 + c.move_px, 300, Qt::RightButton);
        const std::string text = out.text();
        EXPECT_EQ(text.find("Flyto: " + std::to_string(c.duration_ms)) != std::string::npos, c.reports)
            << c.duration_ms << " ms";
        // For the cases that must stay silent this is the stronger check, as it does not depend on
        // the printed duration.
        EXPECT_EQ(text.find("target: ") != std::string::npos, c.reports);
        EXPECT_EQ(observer.camera->transform(), before);
    }
    // Half way to the right edge lies half the visible half-width to the right of the centre.
    out.reset();
    // x = 600 is 2 * 600 / 800 - 1 = 0.5 in NDC and y = 300 is the middle, so v should be 0.
    input.press(600, 300, Qt::RightButton);
    now += 50;
    input.release(600, 300, Qt::RightButton);
    const std::string text = out.text();
    const size_t at = text.find("target: ");
    ASSERT_NE(at, std::string::npos);
    // Skips the 8 characters of the label. The assertion before it matters: npos + 8 wraps round
    // to 7 and would read unrelated text.
    std::istringstream numbers(text.substr(at + 8));
    double u = 0, v = 0;
    numbers >> u >> v;
    const double t = std::tan(observer.camera->getFovy() * M_PI / 360.0);
    EXPECT_NEAR(u, 0.5 * double(kWidth) / kHeight * t * modifier->height(), 1e-3);
    EXPECT_NEAR(v, 0.0, 1e-3);
}
