#pragma once
// What the interaction modes read and change of the project's scans. The modes see the scans only
// through this interface: the application hands them the scan list's adapter, tests hand them
// small in-memory scans.
//
// A scan is addressed by its id (its index in the scan list). Poses are 4 x 4 doubles, column-major,
// mapping the scan's own frame into the project frame.

#include <array>

namespace Noxa {

class SelectionOps;
class SelectionOpsList;
class SplatData;
class SplatDataSelection;

class ModeScans
{
public:
    using Pose = std::array<double, 16>;

    virtual ~ModeScans() = default;

    virtual int count() const = 0;
    // The scan's "Show" and "Move" marks of the scan tree.
    virtual bool isShown(int id) const = 0;
    virtual bool isMoveable(int id) const = 0;
    // The scan's cloud is loaded for display (its display object exists).
    virtual bool hasDisplay(int id) const = 0;

    // The current transform (what is drawn) and the stored pose (the pose at the last save).
    virtual Pose transform(int id) const = 0;
    virtual void setTransform(int id, const Pose& pose) = 0;
    virtual Pose storedPose(int id) const = 0;

    // The point data of the scan's registration cloud in its own frame; null while not loaded.
    virtual SplatData* points(int id) const = 0;
    // The selection state of the loaded cloud; null while not loaded.
    virtual SplatDataSelection* selection(int id) const = 0;
    // The unfinished cleanup step and the finished ones; never null for a valid id.
    virtual SelectionOps* currentStep(int id) = 0;
    virtual SelectionOpsList* editingList(int id) = 0;
    // Hands the changed status bits of the scan's points to its display object.
    virtual void reupload(int id) = 0;
};

} // namespace Noxa
