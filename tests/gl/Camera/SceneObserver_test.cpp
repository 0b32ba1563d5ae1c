// Routing of input through the rig and camera modifiers, change polling, scene size, the per-frame
// view state, and the externally driven camera modifier.

#include "gl/Camera/CameraModifierExtern.h"
#include "gl/Camera/SceneObserver.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Noxa;

namespace {

// Writes what it receives into a shared log and consumes the keys it is told to.
template <typename Base> class Recording : public Base
{
public:
    // The log is borrowed and shared by several recorders, which is what makes the order of calls
    // across modifiers visible. It must outlive them.
    Recording(std::string name, std::vector<std::string>* log)
        : Base(nullptr), m_name(std::move(name)), m_log(log)
    {
    }

    void wheel(QWheelEvent*) override { record("wheel"); }
    void mousePress(QMouseEvent*, int w, int h) override
    {
        record("press " + std::to_string(w) + "x" + std::to_string(h));
    }
    void mouseMove(QMouseEvent*, int, int) override { record("move"); }
    void mouseRelease(QMouseEvent*, int, int) override { record("release"); }
    bool keyPress(QKeyEvent* e) override
    {
        record("key " + std::to_string(e->key()));
        // The key is logged before the answer is given, so a key that is refused still leaves an
        // entry.
        return e->key() == consumed_key;
    }
    bool keyRelease(QKeyEvent* e) override
    {
        record("key up " + std::to_string(e->key()));
        return e->key() == consumed_key;
    }
    void update(double) override { record("update"); }

    // The default matches none of the keys sent here, so a recorder consumes nothing until a test
    // sets it.
    int consumed_key = -1;

protected:
    void record(const std::string& what) { m_log->push_back(m_name + ": " + what); }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

class RecordingRig : public Recording<RigModifierBase>
{
public:
    using Recording::Recording;
    // Keeps the rig without changing its pose, so the routing tests see just the observer's own
    // effects.
    bool attach(std::shared_ptr<MoveableObject> rig) override
    {
        m_rig = rig;
        record("attach");
        return true;
    }
};

class RecordingCamera : public Recording<CameraModifierBase>
{
public:
    using Recording::Recording;
    bool attach(std::shared_ptr<GLCamera> camera) override
    {
        m_camera = camera;
        record("attach");
        return true;
    }
    void detach() override
    {
        // The base call is needed to let go of the camera; without it camera() would still return
        // the old one after a replacement.
        record("detach");
        CameraModifierBase::detach();
    }
};

class ObserverWithRecorders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig = std::make_shared<RecordingRig>("rig", &log);
        cam = std::make_shared<RecordingCamera>("camera", &log);
        observer.setRigModifier(rig);
        observer.setCameraModifier(cam);
        // Setting the modifiers has already logged their attach calls. Clearing them lets a test
        // compare the whole log with what it caused itself.
        log.clear();
    }

    // Declared before the observer and the recorders, so it is destroyed after them and is still
    // there if one of them logs on its way out.
    std::vector<std::string> log;
    SceneObserver observer;
    std::shared_ptr<RecordingRig> rig;
    std::shared_ptr<RecordingCamera> cam;
};

// Position and buttons are the same for every type, because the recorders look at neither.
QMouseEvent mouse(QEvent::Type type)
{
    return QMouseEvent(type, QPointF(10, 10), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
}

QWheelEvent wheel_event()
{
    return QWheelEvent(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
}

Vec3d camera_view_direction(const GLCamera& camera)
{
    // The camera looks down its own -z, so its z axis points backwards.
    return -camera.axis(2);
}

} // namespace

TEST_F(ObserverWithRecorders, AKeyTheRigConsumesNeverReachesTheCamera)
{
    rig->consumed_key = Qt::Key_R;
    cam->consumed_key = Qt::Key_C;
    struct Case
    {
        int key;
        bool handled;
        std::vector<std::string> log;
    };
    // Key codes are logged as numbers, so the expected entries are built from the same Qt
    // constants.
    const std::string r = std::to_string(Qt::Key_R), c = std::to_string(Qt::Key_C),
                      x = std::to_string(Qt::Key_X);
    // The three outcomes: consumed by the rig and hidden from the camera, passed on and consumed
    // by the camera, and seen by both but handled by neither.
    const Case cases[] = {
        {Qt::Key_R, true, {"rig: key " + r}},
        {Qt::Key_C, true, {"rig: key " + c, "camera: key " + c}},
        {Qt::Key_X, false, {"rig: key " + x, "camera: key " + x}},
    };
    for (const Case& k : cases) {
        log.clear();
        QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier);
        EXPECT_EQ(observer.keyPress(&press), k.handled) << k.key;
        EXPECT_EQ(log, k.log);
    }
    log.clear();
    // Releases follow the same rule as presses, so a consumer of the press also keeps the release
    // to itself.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_R, Qt::NoModifier);
    EXPECT_TRUE(observer.keyRelease(&release));
    EXPECT_EQ(log, std::vector<std::string>({"rig: key up " + r}));
}

TEST_F(ObserverWithRecorders, MouseAndWheelReachBothRigFirst)
{
    QMouseEvent press = mouse(QEvent::MouseButtonPress), move = mouse(QEvent::MouseMove),
                release = mouse(QEvent::MouseButtonRelease);
    QWheelEvent w = wheel_event();
    // The viewer size has to arrive unchanged; the recorders write it into the log as 640x480.
    observer.mousePress(&press, 640, 480);
    observer.mouseMove(&move, 640, 480);
    observer.mouseRelease(&release, 640, 480);
    observer.wheel(&w);
    observer.update(0.0);
    const std::vector<std::string> expected = {
        "rig: press 640x480", "camera: press 640x480", "rig: move",  "camera: move",
        "rig: release",       "camera: release",       "rig: wheel", "camera: wheel",
        "rig: update",        "camera: update"};
    // Comparing one combined log checks the order as well as the delivery: two separate logs could
    // not show that the rig came first.
    EXPECT_EQ(log, expected);
}

TEST_F(ObserverWithRecorders, OnePoseSignalPerPollWhateverChanged)
{
    // Counts the emissions. The signal is emitted during pollChanged(), so no event loop is needed
    // before reading the count.
    QSignalSpy spy(&observer, &SceneObserver::signalPoseChanged);
    struct Case
    {
        bool rig_changed, camera_changed, polled;
    };
    // The last case matters most: with both modifiers changed, one signal per modifier would give
    // two.
    const Case cases[] = {
        {false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const Case& c : cases) {
        spy.clear();
        rig->setChanged(c.rig_changed);
        cam->setChanged(c.camera_changed);
        EXPECT_EQ(observer.pollChanged(), c.polled);
        EXPECT_EQ(spy.count(), c.polled ? 1 : 0);
        // Polling keeps the flags: the viewer clears them after the frame.
        EXPECT_EQ(rig->changed(), c.rig_changed);
        EXPECT_EQ(cam->changed(), c.camera_changed);
    }
    // Clearing through the observer reaches both modifiers, and markChanged() sets both again.
    observer.clearChanged();
    EXPECT_FALSE(observer.pollChanged());
    observer.markChanged();
    EXPECT_TRUE(rig->changed() && cam->changed());
}

TEST_F(ObserverWithRecorders, ReplacingTheCameraModifierDetachesTheOldOne)
{
    auto next = std::make_shared<RecordingCamera>("next", &log);
    EXPECT_TRUE(observer.setCameraModifier(next));
    // The old modifier is detached before the new one is attached, so the two do not hold the
    // camera at the same time.
    EXPECT_EQ(log, std::vector<std::string>({"camera: detach", "next: attach"}));
    EXPECT_EQ(cam->camera(), nullptr);
    EXPECT_EQ(next->camera(), observer.camera);
}

TEST(SceneObserver, WithoutModifiersNothingIsHandled)
{
    // No modifier has been set, so key routing and polling have to cope with both being absent.
    SceneObserver observer;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(observer.keyPress(&press));
    EXPECT_FALSE(observer.pollChanged());
}

TEST(SceneObserver, SceneSizeSetsNearAndFar)
{
    struct Case
    {
        float size, near_plane, far_plane;
    };
    // The near plane is the size divided by 1000 and the far plane ten times the size: 37.5 gives
    // 0.0375 and 375. The ratio of far to near is therefore fixed at 10,000.
    const Case cases[] = {{100.f, 0.1f, 1000.f}, {1.f, 0.001f, 10.f}, {37.5f, 0.0375f, 375.f}};
    for (const Case& c : cases) {
        // A new observer per case, so that planes left from the previous size cannot pass the
        // check.
        SceneObserver observer;
        observer.setSceneSize(c.size);
        EXPECT_FLOAT_EQ(observer.camera->nearPlane(), c.near_plane);
        EXPECT_FLOAT_EQ(observer.camera->farPlane(), c.far_plane);
        EXPECT_DOUBLE_EQ(observer.sceneSize(), c.size);
    }
}

// With content set, each update fits the planes to what is in view and slows the navigation to it;
// content out of view or none at all gives the scene size's planes back.
TEST(SceneObserver, UpdateFitsTheClipPlanesToTheContentInView)
{
    SceneObserver observer;
    observer.setRigModifier(std::make_shared<RigModifierIdentity>(observer.viewState()));
    auto extern_modifier = std::make_shared<CameraModifierExtern>(observer.viewState());
    // On a national grid, 10 m in front of a 2 m scan; the scene is 1,000 km across.
    const Vec3d grid(637000.0, 849000.0, 120.0);
    extern_modifier->setPositionTargetUp(grid + Vec3d(0, -10, 0), grid, Vec3d(0, 0, 1));
    observer.setCameraModifier(extern_modifier);
    observer.camera->setViewport(800, 600);
    observer.camera->setAspect(800.f / 600.f);
    // Gives fallback planes of 500 and 5,000,000. The scan at 10 m would be cut away by that near
    // plane, so the fit is what makes it visible.
    observer.setSceneSize(5e5f);
    ContentBox scan;
    scan.min = Vec3d(-1, -1, -1);
    scan.max = Vec3d(1, 1, 1);
    // Elements 12 to 14 hold the translation of a column-major 4 x 4 matrix. The box itself stays
    // small and local, and the pose carries the large grid coordinates.
    scan.pose[12] = grid[0];
    scan.pose[13] = grid[1];
    scan.pose[14] = grid[2];
    ContentBox behind = scan;
    // The camera stands 10 south of the scan and looks north, so this copy lies 90 behind it. It
    // is passed in together with the visible one to show that it does not widen the planes.
    behind.pose[13] -= 100.0;
    observer.setContent({scan, behind});
    observer.update(0.0);

    const ViewState& vs = *observer.viewState();
    // The front of the box is 10 - 1 = 9 ahead, and the near plane is set at half of that. The far
    // plane lies a little past the back, which is 11 ahead.
    EXPECT_NEAR(vs.near_plane, 4.5, 1e-4);
    EXPECT_GT(vs.far_plane, 11.f);
    EXPECT_LT(vs.far_plane, 12.f);
    EXPECT_FLOAT_EQ(vs.far_plane, observer.camera->farPlane());
    // Navigation speed follows the fitted far plane, about 11 to 12 here, instead of the scene
    // size of 500,000.
    EXPECT_NEAR(observer.camera->navigationScale(), vs.far_plane, 1e-4);
    // The scan's middle projects into the middle of the view, inside the depth range.
    const Vec3d middle = vs.project(grid);
    EXPECT_NEAR(middle[0], 0.0, 1e-9);
    EXPECT_GT(middle[2], -1.0);
    EXPECT_LT(middle[2], 1.0);

    // With nothing in view the fitted values from the previous update must not linger: planes and
    // navigation scale go back to those of the scene size.
    observer.setContent({behind});
    observer.update(0.0);
    EXPECT_FLOAT_EQ(observer.camera->nearPlane(), 500.f);
    EXPECT_FLOAT_EQ(observer.camera->farPlane(), 5e6f);
    EXPECT_DOUBLE_EQ(observer.camera->navigationScale(), 5e5);
    // An empty list takes the same way back as content that is out of view.
    observer.setContent({});
    observer.update(0.0);
    EXPECT_FLOAT_EQ(observer.camera->nearPlane(), 500.f);
}

TEST(SceneObserver, UpdateFillsTheViewStateFromCameraAndRig)
{
    SceneObserver observer;
    // An identity rig adds no motion of its own, so the camera position in the view state can be
    // compared with the one requested below.
    observer.setRigModifier(std::make_shared<RigModifierIdentity>(observer.viewState()));
    auto extern_modifier = std::make_shared<CameraModifierExtern>(observer.viewState());
    extern_modifier->setPositionTargetUp(Vec3d(0, -10, 2), Vec3d(0, 0, 2), Vec3d(0, 0, 1));
    observer.setCameraModifier(extern_modifier);
    observer.camera->setViewport(800, 600);
    observer.camera->setAspect(800.f / 600.f);
    observer.setSceneSize(20.f);
    observer.update(0.016);

    const ViewState& vs = *observer.viewState();
    EXPECT_EQ(vs.width, 800);
    EXPECT_EQ(vs.height, 600);
    // A scene size of 20 gives 20 / 1000 = 0.02 and 20 * 10 = 200; no content is set, so nothing
    // narrows these planes.
    EXPECT_FLOAT_EQ(vs.near_plane, 0.02f);
    EXPECT_FLOAT_EQ(vs.far_plane, 200.f);
    // The default horizontal angle, which the aspect set above leaves alone.
    EXPECT_FLOAT_EQ(vs.fov_horizontal, 80.f);
    EXPECT_FLOAT_EQ(vs.fov_vertical, observer.camera->getFovy());
    EXPECT_NEAR((vs.camera_position - Vec3f(0, -10, 2)).norm(), 0.f, 1e-5f);
    // The target lies straight ahead: the middle of the viewport.
    const Vec3f target_ndc = ViewState::transform_point(vs.view_projection, Vec3f(0, 0, 2));
    EXPECT_NEAR(target_ndc[0], 0.f, 1e-6f);
    EXPECT_NEAR(target_ndc[1], 0.f, 1e-6f);
}

TEST(SceneObserver, IdentityRigStaysAtTheOrigin)
{
    SceneObserver observer;
    Eigen::Matrix4d moved = Eigen::Matrix4d::Identity();
    moved(0, 3) = 5.0;
    // The rig is moved before the modifier is set, so that there is something for the modifier to
    // reset; a fresh rig would pass without any work.
    observer.rig->setTransform(moved);
    observer.setRigModifier(std::make_shared<RigModifierIdentity>(observer.viewState()));
    EXPECT_EQ(observer.rig->transform(), Eigen::Matrix4d::Identity());
}

TEST(CameraModifierExtern, NewFrameLooksDownMinusZ)
{
    // The frame is usable without a view state and without a camera attached.
    CameraModifierExtern modifier(nullptr);
    Vec3d position, target, up;
    modifier.getFrame(position, target, up);
    EXPECT_EQ(position, Vec3d(0, 0, 0));
    // The target is one unit ahead of the position along the view direction.
    EXPECT_EQ(target, Vec3d(0, 0, -1));
    EXPECT_EQ(up, Vec3d(0, 1, 0));
}

TEST(CameraModifierExtern, PositionTargetUpWaitsForTheNextFrame)
{
    SceneObserver observer;
    auto modifier = std::make_shared<CameraModifierExtern>(observer.viewState());
    observer.setCameraModifier(modifier);
    // Attaching may have set the flag already. Clearing it makes the check below depend on the
    // request alone.
    observer.clearChanged();
    const Eigen::Matrix4d before = observer.camera->transform();

    const Vec3d position(3, 4, 5), target(-1, 2, 0), up(0, 0, 1);
    ASSERT_TRUE(modifier->setPositionTargetUp(position, target, up));
    // The request is just stored: neither the pose nor the flag changes until a frame is set.
    EXPECT_EQ(observer.camera->transform(), before);
    EXPECT_FALSE(modifier->changed());

    Vec3d p, t, u;
    modifier->getFrame(p, t, u);
    // The z axis points from the target back to the position because the camera looks down -z. Up
    // x z then gives the x axis and z x x the y axis; % is the cross product. Swapping the
    // operands would mirror the view.
    const Vec3d z = (position - target).normalized();
    const Vec3d x = (up % z).normalized();
    // Unlike the request above, this acts at once on the attached camera and raises the flag.
    modifier->setFrame(position, x, z % x, z);
    EXPECT_TRUE(modifier->changed());
    EXPECT_EQ(observer.camera->position(), position);
    EXPECT_NEAR((camera_view_direction(*observer.camera) - (target - position).normalized()).norm(), 0.0,
                1e-12);
    // Position minus target is (4, 2, 5) with length 6.708, so z[2] = 0.745 and the y axis rises
    // by sqrt(1 - 25/45) = 0.667. The positive root rules out an upside-down camera.
    EXPECT_NEAR(observer.camera->axis(1)[2], std::sqrt(1.0 - z[2] * z[2]), 1e-12); // up tilts towards +z
}

TEST(CameraModifierExtern, DegenerateRequestsKeepThePreviousFrame)
{
    CameraModifierExtern modifier(nullptr);
    // Stores a valid frame at (1, 0, 0) looking at the origin, to be found again after the
    // refusals.
    ASSERT_TRUE(modifier.setPositionTargetUp(Vec3d(1, 0, 0), Vec3d(0, 0, 0), Vec3d(0, 0, 1)));
    struct Case
    {
        Vec3d position, target, up;
    };
    // Neither request defines a set of axes: the first has a view direction of length zero, the
    // second a zero cross product of up and view line.
    const Case cases[] = {
        {{2, 2, 2}, {2, 2, 2}, {0, 0, 1}}, // position on its target
        {{0, 0, 5}, {0, 0, 0}, {0, 0, 1}}, // up along the view line
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(modifier.setPositionTargetUp(c.position, c.target, c.up));
        Vec3d p, t, u;
        // Read back after each refusal, so a setter that stored part of the request, such as the
        // position, before noticing the error is caught.
        modifier.getFrame(p, t, u);
        EXPECT_EQ(p, Vec3d(1, 0, 0));
        EXPECT_NEAR((t - Vec3d(0, 0, 0)).norm(), 0.0, 1e-12);
        EXPECT_NEAR((u - Vec3d(0, 0, 1)).norm(), 0.0, 1e-12);
    }
}
