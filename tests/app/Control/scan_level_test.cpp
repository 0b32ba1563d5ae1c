// The levelling mode: patches picked on a tilted floor, the height asked for each, the solved
// correction, Accept with and without Negate Axis, and the cases that leave it unsolved.

#include "ModeTestSupport.h"
#include "app/Control/ScanLevel.h"
#include "gl/support/GlTarget.h"

#include <QApplication>
#include <QInputDialog>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

constexpr int kSize = 200;

// The floor z = 0.1 x + 0.05 y + 0.3 of the scan's frame, a grid 0.1 apart.
float floor_height(float x, float y)
{
    return 0.1f * x + 0.05f * y + 0.3f;
}

std::vector<Vec3f> tilted_floor()
{
    std::vector<Vec3f> points;
    for (int i = -10; i <= 10; ++i)
        for (int j = -10; j <= 10; ++j)
            points.emplace_back(0.1f * i, 0.1f * j, floor_height(0.1f * i, 0.1f * j));
    return points;
}

class ScanLevelFixture : public ::testing::Test
{
protected:
    ScanLevelFixture()
        : view(look_at_view(Vec3d(0, -3, 5), Vec3d(0, 0, 0), Vec3d(0, 0, 1), 60.0, kSize, kSize))
    {
        scans.add(tilted_floor(), pose).moveable = true;
    }
    ScanLevel& make_mode()
    {
        mode = std::make_unique<ScanLevel>(&view, &picking, &scans, &hud.hud, [this](double& h) {
            ++questions;
            h = answer;
            return !cancel;
        });
        return *mode;
    }
    // The scan and the camera moved by `offset` (national-grid coordinates, say).
    void move_scene(const Vec3d& offset)
    {
        pose = pose_translation(Vec3d(2, 1, 0.5) + offset);
        scans[0].transform = pose;
        view = look_at_view(Vec3d(0, -3, 5) + offset, offset, Vec3d(0, 0, 1), 60.0, kSize, kSize);
    }
    // Hovers over the floor point (x, y) of the scan and clicks there.
    void click_floor(float x, float y)
    {
        const Vec3f local(x, y, floor_height(x, y));
        const Vec3d p = pose_apply(pose, to_vec3d(local));
        const Vec3f n = to_vec3f(pose_apply_direction(pose, Vec3d(-0.1, -0.05, 1).normalized()));
        picking.set(0, p, n);
        const Vec2f c = cursor_of(view, p);
        mode->mouseMove(c[0], c[1]);
        press(*mode);
    }
    bool buttons_shown() const
    {
        return !hud.hud.mp_b_accept->isHidden() && !hud.hud.mp_b_reset->isHidden() &&
               !hud.hud.mp_b_negate_axis->isHidden();
    }

    Pose pose = pose_translation(Vec3d(2, 1, 0.5));
    ViewState view;
    FakePicking picking;
    FakeScans scans;
    TestHud hud;
    std::unique_ptr<ScanLevel> mode;
    double answer = 1.5;
    bool cancel = false;
    int questions = 0;
};

} // namespace

// Also far from the world origin: a georeferenced scan is levelled to the same tenth of a millimetre.
TEST_F(ScanLevelFixture, OnePatchOnATiltedFloorEndsAtTheEnteredHeight)
{
    for (const Vec3d& offset : {Vec3d(0, 0, 0), Vec3d(512345.0, 5412345.0, 312.0)})
        for (bool negate : {false, true}) {
            SCOPED_TRACE(offset[0]);
            move_scene(offset);
            make_mode();
            EXPECT_EQ(hud.texts(),
                      std::vector<std::string>{"Pick some points to define a new horizontal plane"});
            click_floor(0.3f, -0.2f);
            ASSERT_TRUE(mode->solved());
            ASSERT_EQ(mode->patches().size(), 1u);
            EXPECT_GE(mode->patches()[0].points.size(), 3u);
            EXPECT_TRUE(buttons_shown());
            const Vec3d reference = mode->referencePoint();
            const std::vector<Vec3d> patch = mode->patches()[0].points;

            hud.hud.mp_b_negate_axis->setChecked(negate);
            QSignalSpy sop(mode.get(), &ScanLevel::signalSopChanged);
            hud.hud.mp_b_accept->click();
            EXPECT_EQ(sop.count(), 1);
            // The correction moved the scan: patch points go where the new pose takes them.
            Pose inverse_old;
            pose_inverse(pose, inverse_old);
            const Pose motion = pose_multiply(scans[0].transform, inverse_old);
            const double sign = negate ? -1.0 : 1.0;
            for (const Vec3d& p : patch)
                EXPECT_NEAR(pose_apply(motion, p)[2], sign * 1.5, 1e-4) << negate;
            const Vec3d r = pose_apply(motion, reference);
            EXPECT_NEAR(r[0], reference[0], 1e-4);
            EXPECT_NEAR(r[1], sign * reference[1], 1e-4); // the flip turns y over as well
            EXPECT_NEAR(r[2], sign * 1.5, 1e-4);
        }
}

TEST_F(ScanLevelFixture, TooFewPointsOrACancelledHeightStayUnsolved)
{
    make_mode();
    cancel = true;
    click_floor(0.f, 0.f);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(mode->patches().empty());

    // A radius that holds only the picked grid point: one patch of one point.
    cancel = false;
    mode->setRadius(0.01);
    click_floor(0.f, 0.f);
    ASSERT_EQ(mode->patches().size(), 1u);
    EXPECT_EQ(mode->patches()[0].points.size(), 1u);
    EXPECT_FALSE(mode->solved());
    EXPECT_FALSE(buttons_shown());
    QSignalSpy sop(mode.get(), &ScanLevel::signalSopChanged);
    hud.hud.mp_b_accept->click();
    EXPECT_EQ(sop.count(), 0);
    EXPECT_EQ(scans[0].transform, pose);

    // A click off the scans only refreshes the hints.
    picking.set_nothing();
    mode->mouseMove(0.5f, 0.5f);
    EXPECT_FALSE(mode->hoverValid());
    press(*mode);
    EXPECT_EQ(questions, 2);

    // Reset drops the patches.
    mode->setRadius(0.15);
    click_floor(0.f, 0.f);
    ASSERT_TRUE(mode->solved());
    hud.hud.mp_b_reset->click();
    EXPECT_TRUE(mode->patches().empty());
    EXPECT_FALSE(mode->solved());
}

TEST_F(ScanLevelFixture, AcceptWithoutMoveableScansOnlyTellsTheUser)
{
    make_mode();
    click_floor(0.f, 0.f);
    ASSERT_TRUE(mode->solved());
    scans[0].moveable = false;
    mode->slotScanPosCheckstateChanged();
    QSignalSpy sop(mode.get(), &ScanLevel::signalSopChanged);
    hud.hud.mp_b_accept->click();
    EXPECT_EQ(sop.count(), 0);
    EXPECT_EQ(scans[0].transform, pose);
    EXPECT_EQ(hud.texts(), std::vector<std::string>{"Mark some scans as moveable"});
}

TEST(ScanLevelDialog, AsksForTheHeightInTheLevellingDialog)
{
    for (bool accept : {true, false}) {
        std::string seen;
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return; // not shown yet
            answer.stop();
            seen = dialog->windowTitle().toStdString() + " | " + dialog->labelText().toStdString() + " | " +
                   QString::number(dialog->doubleValue()).toStdString() + " | " +
                   QString::number(dialog->doubleMinimum()).toStdString() + " .. " +
                   QString::number(dialog->doubleMaximum()).toStdString() + " | " +
                   QString::number(dialog->doubleDecimals()).toStdString();
            dialog->setDoubleValue(-2.125);
            accept ? dialog->accept() : dialog->reject();
        });
        answer.start();
        double height = 99.0;
        EXPECT_EQ(ScanLevel::dialogHeightAsker()(height), accept);
        EXPECT_EQ(seen, "Adjust height value | New z-coordinate (default z = 0) | 0 | -8848 .. 8848 | 3");
        if (accept)
            EXPECT_DOUBLE_EQ(height, -2.125);
    }
}
