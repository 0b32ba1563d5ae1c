#pragma once
// The modes' view of the application's scan list: the tree's "Show" and "Move" marks, the scans'
// transforms and stored poses, their loaded clouds with selection and cleanup edits. An id outside
// the list reads as a hidden, unloaded scan at the identity and changes nothing.

#include "app/Control/ModeScans.h"

#include <memory>

namespace Noxa {

class ScanPtrVec;

class ScanListModeScans : public ModeScans
{
public:
    // The list is not owned and must outlive the adapter.
    explicit ScanListModeScans(ScanPtrVec* scans);
    ~ScanListModeScans() override;

    int count() const override;
    bool isShown(int id) const override;
    bool isMoveable(int id) const override;
    bool hasDisplay(int id) const override;
    Pose transform(int id) const override;
    void setTransform(int id, const Pose& pose) override;
    Pose storedPose(int id) const override;
    SplatData* points(int id) const override;
    SplatDataSelection* selection(int id) const override;
    SelectionOps* currentStep(int id) override;
    SelectionOpsList* editingList(int id) override;
    void reupload(int id) override;

private:
    ScanPtrVec* m_scans;
};

} // namespace Noxa
