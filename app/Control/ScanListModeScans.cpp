/*
 * Answers the modes by looking the scan up in the application's list on each call, so no scan is
 * cached here and changes to the list show at once. A failed lookup ends in a neutral result
 * instead of an access. The pointers handed out belong to the scans, so callers should fetch them
 * anew rather than keep them across changes to the list.
 */
#include "app/Control/ScanListModeScans.h"

#include "app/Data/ScanPtrVec.h"
#include "base/SplatCloud/SplatData.h"
#include "base/Utils/MatrixUtils.h"

namespace Noxa {

ScanListModeScans::ScanListModeScans(ScanPtrVec* scans) : m_scans(scans)
{
}

ScanListModeScans::~ScanListModeScans() = default;

int ScanListModeScans::count() const
{
    return int(m_scans->size());
}

bool ScanListModeScans::isShown(int id) const
{
    // The lookup comes first, so the list is asked for a mark only when it has the scan.
    return m_scans->scanAt(id) && m_scans->isShown(id);
}

bool ScanListModeScans::isMoveable(int id) const
{
    return m_scans->scanAt(id) && m_scans->isMoveable(id);
}

bool ScanListModeScans::hasDisplay(int id) const
{
    const Scan* scan = m_scans->scanAt(id);
    return scan && scan->isCloudLoaded();
}

ModeScans::Pose ScanListModeScans::transform(int id) const
{
    const Scan* scan = m_scans->scanAt(id);
    return scan ? scan->transform : kIdentity4<double>;
}

void ScanListModeScans::setTransform(int id, const Pose& pose)
{
    // Changes only the drawn transform; the stored pose keeps its value, which lets a drag start
    // over from it.
    if (Scan* scan = m_scans->scanAt(id))
        scan->transform = pose;
}

ModeScans::Pose ScanListModeScans::storedPose(int id) const
{
    const Scan* scan = m_scans->scanAt(id);
    return scan ? scan->storedPose : kIdentity4<double>;
}

SplatData* ScanListModeScans::points(int id) const
{
    const Scan* scan = m_scans->scanAt(id);
    // The registration cloud keeps the points alive as long as the scan holds it.
    return scan && scan->isCloudLoaded() ? scan->splatData().get() : nullptr;
}

SplatDataSelection* ScanListModeScans::selection(int id) const
{
    const Scan* scan = m_scans->scanAt(id);
    // Guarded by the same loaded test as the points.
    return scan && scan->isCloudLoaded() ? scan->selection().get() : nullptr;
}

SelectionOps* ScanListModeScans::currentStep(int id)
{
    Scan* scan = m_scans->scanAt(id);
    // Points at a member of the scan itself, so it is valid only while that scan exists.
    return scan ? &scan->currentStep : nullptr;
}

SelectionOpsList* ScanListModeScans::editingList(int id)
{
    Scan* scan = m_scans->scanAt(id);
    return scan ? &scan->userEdits : nullptr;
}

void ScanListModeScans::reupload(int id)
{
    if (Scan* scan = m_scans->scanAt(id))
        scan->uploadStatusBits();
}

} // namespace Noxa
