/*
 * Builds the observer first, because every modifier is constructed on its view state, then
 * attaches the identity rig and the orbit navigation.
 */
#include "app/Widgets/CameraStack.h"

#include "gl/Camera/CameraModifierExtern.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/GLCamera.h"
#include "gl/Camera/SceneObserver.h"

namespace Noxa {

CameraStack CameraStack::create(const ColorPickingPair& picking)
{
    CameraStack stack;
    stack.observer = std::make_shared<SceneObserver>();
    ViewState* view_state = stack.observer->viewState();
    stack.rigIdentity = std::make_shared<RigModifierIdentity>(view_state);
    stack.positionTarget =
        std::make_shared<CameraModifierPositionTarget>(view_state, picking.splats, nullptr, picking.icons);
    // Shares the view state but stays unattached here; the observer follows the orbit navigation
    // until someone switches modifiers.
    stack.cameraExtern = std::make_shared<CameraModifierExtern>(view_state);
    stack.observer->setRigModifier(stack.rigIdentity);
    stack.observer->setCameraModifier(stack.positionTarget);
    stack.observer->camera->setFovy(kStartFovy);
    return stack;
}

} // namespace Noxa
