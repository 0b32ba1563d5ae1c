#pragma once
// Helpers of the application viewer tests: modes and a camera modifier that record what reaches
// them into one shared log, and the main window's records around one viewer. Header-only.

#include "app/Control/InteractionBase.h"
#include "app/Widgets/AppViewerWidget.h"
#include "gl/Camera/ModifierBase.h"
#include "gl/Camera/SceneObserver.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

namespace Noxa {
namespace Test {

using CallLog = std::vector<std::string>;

// An interaction mode that logs its hooks as "<name>:move", "<name>:press", ... and consumes the
// keys it is told to.
class RecordingMode : public InteractionBase
{
public:
    RecordingMode(const std::string& name, CallLog* log) : InteractionBase(nullptr), m_name(name), m_log(log)
    {
    }

    void mouseMove(float x, float y) override
    {
        m_log->push_back(m_name + ":move");
        last_x = x;
        last_y = y;
    }
    void mousePress(QMouseEvent*) override { m_log->push_back(m_name + ":press"); }
    void mouseRelease(QMouseEvent*) override { m_log->push_back(m_name + ":release"); }
    bool keyPress(int key) override
    {
        m_log->push_back(m_name + ":key");
        return key == consumed_key;
    }

    int consumed_key = -1;
    float last_x = -1.f, last_y = -1.f;

private:
    std::string m_name;
    CallLog* m_log;
};

// A camera modifier that logs "camera:press", "camera:move", "camera:release", "camera:wheel",
// "camera:key", and puts the camera at `eye` looking down the -z axis (y up on screen). It reports
// a changed pose until the viewer clears the flag.
class RecordingCamera : public CameraModifierBase
{
public:
    RecordingCamera(ViewState* view, CallLog* log) : CameraModifierBase(view), m_log(log)
    {
        m_changed = true;
    }

    bool attach(std::shared_ptr<GLCamera> camera) override
    {
        m_camera = std::move(camera);
        place(eye);
        return true;
    }
    void place(const Vec3d& position)
    {
        eye = position;
        if (m_camera) {
            m_camera->setRotationMatrix(Eigen::Matrix4d::Identity());
            m_camera->setPosition(position);
        }
        m_changed = true;
    }
    void mousePress(QMouseEvent*, int, int) override { m_log->push_back("camera:press"); }
    void mouseMove(QMouseEvent*, int, int) override { m_log->push_back("camera:move"); }
    void mouseRelease(QMouseEvent*, int, int) override { m_log->push_back("camera:release"); }
    void wheel(QWheelEvent*) override { m_log->push_back("camera:wheel"); }
    bool keyPress(QKeyEvent*) override
    {
        m_log->push_back("camera:key");
        return true;
    }

    Vec3d eye{0.0, 0.0, 3.0};

private:
    CallLog* m_log;
};

// The main window's records and one viewer on `host` (the viewer becomes the host's child).
struct ViewerRig
{
    explicit ViewerRig(QWidget* host, const ViewerScene& scene_in = ViewerScene())
        : observer(std::make_shared<SceneObserver>()), picker("picker", &log), mode("mode", &log),
          scene(scene_in)
    {
        picking.splats = std::make_shared<SplatCloudColorPicking>();
        picking.icons = std::make_shared<MeshColorPicking>();
        renderers = RendererSet::create();
        camera = std::make_shared<RecordingCamera>(observer->viewState(), &log);
        observer->setCameraModifier(camera);
        modes.picker = &picker;
        modes.active = &mode;
        if (!scene.parameters)
            scene.parameters = &parameters;
        viewer = new AppViewerWidget(observer, &picking, &renderers, &overlays, &modes, scene, host);
    }
    // The viewer goes first: it holds pointers into the records.
    ~ViewerRig() { delete viewer.data(); }

    CallLog log;
    std::shared_ptr<SceneObserver> observer;
    std::shared_ptr<RecordingCamera> camera;
    ColorPickingPair picking;
    RendererSet renderers;
    ViewerOverlays overlays;
    RecordingMode picker;
    RecordingMode mode;
    InteractionPair modes;
    ParameterList parameters;
    ViewerScene scene;
    QPointer<AppViewerWidget> viewer;
};

} // namespace Test
} // namespace Noxa
