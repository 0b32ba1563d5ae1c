#pragma once
// Cleanup edits for tests: header-only, like the selection classes they use.

#include "base/Selection/SelectionOpsList.h"
#include "base/Selection/SphereSelection.h"

#include <memory>

namespace Noxa {
namespace Test {

// One finished cleanup step removing the points within `radius` of `centre` (scan coordinates).
inline SelectionOpsList edits_removing_sphere(const Vec3f& centre, float radius)
{
    SelectionOps step;
    step.ops.push_back(std::make_shared<SphereSelection>(centre, radius, true, SelectionBase::Union));
    step.timestamp = 1000;
    SelectionOpsList list;
    list.push_back(step);
    return list;
}

} // namespace Test
} // namespace Noxa
