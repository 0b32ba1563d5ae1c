// The interaction state of the window and the host that builds its modes.

#include "app/Control/State.h"
#include "app/Widgets/IdButton.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/MainWindowStateHost.h"
#include "gl/Camera/CameraAnimator.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/SceneObserver.h"

namespace Noxa {

void MainWindow::createState()
{
    mp_state_host = std::make_unique<MainWindowStateHost>(*this);
    StateCamera camera;
    camera.observer = mp_scene_observer.get();
    camera.animator = &m_camera_animator;
    camera.extern_modifier = mp_camera_extern;
    camera.orbit_modifier = mp_camera_position_target;
    mp_state = new State(mp_state_host.get(), state_widgets_of(form()), camera, this);
    // After the state's own connection, which writes each frame of a flight into the camera: the
    // last frame is in the camera when the pick buffer is drawn again.
    connect(&m_camera_animator, &CameraAnimator::signalUpdateFramePositionTargetUp, this,
            &MainWindow::slotUpdateFramePositionTargetUp);
    // The top-down button belongs to the connections of the tool box, but its receiver exists only
    // from here on.
    connect(mp_b_top_view, &QAbstractButton::toggled, mp_state, &State::slotSwitchTopDown);
    mp_state->setIdle(false);
    mp_state->slotUpdateButtonEnable();
}

} // namespace Noxa
