#pragma once
// In-memory scans and pick buffers for the interaction mode tests, a settable clock, and the
// heads-up widget with its status bar.

#include "app/Control/InteractionBase.h"
#include "app/Control/ModeMath.h"
#include "app/Control/ModeScans.h"
#include "app/Widgets/HudWidget.h"
#include "app/Widgets/StatusBar.h"
#include "base/Selection/SelectionOps.h"
#include "base/Selection/SelectionOpsList.h"
#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataSelection.h"
#include "gl/Camera/MillisecondClock.h"
#include "gl/Camera/PickingSource.h"
#include "gl/OpenGL/ViewState.h"

#include <QMouseEvent>
#include <QStatusBar>
#include <QWidget>

#include <memory>
#include <vector>

namespace Noxa {
namespace Test {

struct FakeScan
{
    std::shared_ptr<SplatData> cloud; // null: not loaded
    std::unique_ptr<SplatDataSelection> selection;
    Pose transform = pose_identity();
    Pose stored = pose_identity();
    bool shown = true;
    bool moveable = false;
    SelectionOps step;
    SelectionOpsList list;
    int reuploads = 0;
};

class FakeScans : public ModeScans
{
public:
    // A scan with the points (and normals, when given) in its own frame at the pose.
    FakeScan& add(const std::vector<Vec3f>& points, const Pose& pose = pose_identity(),
                  const std::vector<Vec3f>& normals = {})
    {
        auto scan = std::make_unique<FakeScan>();
        if (!points.empty() || !normals.empty()) {
            scan->cloud = std::make_shared<SplatData>();
            scan->cloud->resize(points.size());
            scan->cloud->points() = points;
            if (!normals.empty()) {
                scan->cloud->add_normals();
                scan->cloud->normals() = normals;
            }
            scan->selection = std::make_unique<SplatDataSelection>(scan->cloud.get());
        }
        scan->transform = pose;
        scan->stored = pose;
        scans.push_back(std::move(scan));
        return *scans.back();
    }
    FakeScan& operator[](int id) { return *scans[size_t(id)]; }

    int count() const override { return int(scans.size()); }
    bool isShown(int id) const override { return scans[size_t(id)]->shown; }
    bool isMoveable(int id) const override { return scans[size_t(id)]->moveable; }
    bool hasDisplay(int id) const override { return scans[size_t(id)]->cloud != nullptr; }
    Pose transform(int id) const override { return scans[size_t(id)]->transform; }
    void setTransform(int id, const Pose& pose) override { scans[size_t(id)]->transform = pose; }
    Pose storedPose(int id) const override { return scans[size_t(id)]->stored; }
    SplatData* points(int id) const override { return scans[size_t(id)]->cloud.get(); }
    SplatDataSelection* selection(int id) const override { return scans[size_t(id)]->selection.get(); }
    SelectionOps* currentStep(int id) override { return &scans[size_t(id)]->step; }
    SelectionOpsList* editingList(int id) override { return &scans[size_t(id)]->list; }
    void reupload(int id) override { ++scans[size_t(id)]->reuploads; }

    std::vector<std::unique_ptr<FakeScan>> scans;
};

// A pick buffer that reports what the test sets, wherever the cursor is; (-1, -1) forgets it.
class FakePicking : public IconPickingSource
{
public:
    void pick(float x, float y) override
    {
        last_x = x;
        last_y = y;
        forgotten = x < 0.f && y < 0.f;
    }
    int32_t picked_object_id() const override { return forgotten ? -1 : object_id; }
    int32_t picked_primitive_index() const override { return forgotten ? -1 : primitive; }
    bool picked_position(Vec3f& p) const override
    {
        if (forgotten || !has_point)
            return false;
        p = to_vec3f(position);
        return true;
    }
    bool picked_position_d(Vec3d& p) const override
    {
        if (forgotten || !has_point)
            return false;
        p = position;
        return true;
    }
    bool picked_normal(Vec3f& n) const override
    {
        if (forgotten || !has_point)
            return false;
        n = normal;
        return true;
    }
    bool picked_icon_point(Vec3d& point) const override { return false; }

    // Reports the point with the normal under the cursor, of scan `id`.
    void set(int id, const Vec3f& p, const Vec3f& n) { set(id, to_vec3d(p), n); }
    void set(int id, const Vec3d& p, const Vec3f& n)
    {
        object_id = id;
        primitive = 0;
        position = p;
        normal = n;
        has_point = true;
    }
    void set_nothing()
    {
        object_id = -1;
        primitive = -1;
        has_point = false;
    }

    int32_t object_id = -1;
    int32_t primitive = -1;
    Vec3d position{0.0, 0.0, 0.0};
    Vec3f normal{0.f, 0.f, 1.f};
    bool has_point = false;
    bool forgotten = false;
    float last_x = 0.f, last_y = 0.f;
};

// Milliseconds that the test sets.
struct TestClock
{
    int64_t now = 1000000;
    MillisecondClock clock()
    {
        return [this] { return now; };
    }
};

// The heads-up widget over a bare parent with its status bar.
struct TestHud
{
    QWidget parent;
    QStatusBar qt_bar{&parent};
    StatusBar bar{&qt_bar};
    HudWidget hud{&bar, &parent};

    // The texts of the shown infos in display order.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const StatusBarInfo& info : bar.infos())
            out.push_back(info.text.toStdString());
        return out;
    }
};

inline QMouseEvent left_event(QEvent::Type type)
{
    return QMouseEvent(type, QPointF(0, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
}

// Left button press and release at the last cursor position.
inline void press(InteractionBase& mode)
{
    QMouseEvent e = left_event(QEvent::MouseButtonPress);
    mode.mousePress(&e);
}
inline void release(InteractionBase& mode)
{
    QMouseEvent e = left_event(QEvent::MouseButtonRelease);
    mode.mouseRelease(&e);
}
inline void click(InteractionBase& mode)
{
    press(mode);
    release(mode);
}

// The normalised cursor position (y downward) of a world point.
inline Vec2f cursor_of(const ViewState& view, const Vec3d& p)
{
    const Vec3d ndc = view.project(p);
    return Vec2f(float((ndc[0] + 1.0) / 2.0), float(1.0 - (ndc[1] + 1.0) / 2.0));
}
inline Vec2f cursor_of(const ViewState& view, const Vec3f& p)
{
    return cursor_of(view, to_vec3d(p));
}

// Moves the cursor over the world point, which the picking reports for scan 0 with an upward normal.
inline void hover(InteractionBase& mode, FakePicking& picking, const ViewState& view, const Vec3f& p)
{
    picking.set(0, p, Vec3f(0, 0, 1));
    const Vec2f c = cursor_of(view, p);
    mode.mouseMove(c[0], c[1]);
}

// The plane tool (already chosen) clicked on three patches of the z = 0 floor around (0, -0.2, 0);
// their points fit the plane z = 0 with an upward normal when the floor has upward normals.
inline void sample_floor_with_plane_tool(InteractionBase& mode, FakePicking& picking, const ViewState& view)
{
    for (const Vec3f& p : {Vec3f(-0.6f, -0.6f, 0), Vec3f(0.6f, -0.6f, 0), Vec3f(0, 0.6f, 0)}) {
        hover(mode, picking, view, p);
        click(mode);
    }
}

// A floor of 21 x 21 points, 0.1 apart, around the origin at height z.
inline std::vector<Vec3f> floor_grid(float z = 0.f)
{
    std::vector<Vec3f> points;
    for (int i = -10; i <= 10; ++i)
        for (int j = -10; j <= 10; ++j)
            points.emplace_back(0.1f * i, 0.1f * j, z);
    return points;
}

} // namespace Test
} // namespace Noxa
