#include "gl/Camera/ModifierBase.h"

namespace Noxa {

void ModifierBase::wheel(QWheelEvent*)
{
    m_changed = false;
}

void ModifierBase::mousePress(QMouseEvent*, int, int)
{
    m_changed = false;
}

void ModifierBase::mouseMove(QMouseEvent*, int, int)
{
    m_changed = false;
}

void ModifierBase::mouseRelease(QMouseEvent*, int, int)
{
    m_changed = false;
}

bool ModifierBase::keyPress(QKeyEvent*)
{
    m_changed = false;
    return false;
}

bool ModifierBase::keyRelease(QKeyEvent*)
{
    m_changed = false;
    return false;
}

bool RigModifierIdentity::attach(std::shared_ptr<MoveableObject> rig)
{
    m_rig = std::move(rig);
    if (m_rig)
        m_rig->setTransform(Eigen::Matrix4d::Identity());
    return true;
}

} // namespace Noxa
