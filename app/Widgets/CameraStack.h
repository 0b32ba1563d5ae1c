#pragma once
// The main window's eye on the scene: the scene observer with its rig kept at the identity pose,
// the orbit navigation (position and target) as its camera modifier, and the external frame
// modifier that flights and the top-down view switch to. The orbit navigation picks through the
// scans' and the icons' pick buffers.

#include "app/Widgets/ViewerRecords.h"

#include <memory>

namespace Noxa {

class CameraModifierExtern;
class CameraModifierPositionTarget;
class RigModifierIdentity;
class SceneObserver;

struct CameraStack
{
    // The field of view the observer's camera starts with, in degrees.
    static constexpr float kStartFovy = 95.f;

    // The observer with the identity rig and the orbit navigation attached.
    static CameraStack create(const ColorPickingPair& picking);

    std::shared_ptr<SceneObserver> observer;
    std::shared_ptr<RigModifierIdentity> rigIdentity;
    std::shared_ptr<CameraModifierPositionTarget> positionTarget;
    std::shared_ptr<CameraModifierExtern> cameraExtern;
};

} // namespace Noxa
