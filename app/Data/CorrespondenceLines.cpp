/*
 * Makes the two overlay objects once, both in one translucent white, and empties them together;
 * clearing keeps the objects, so shared pointers stay good.
 */
#include "app/Data/CorrespondenceLines.h"

namespace Noxa {

CorrespondenceLines::CorrespondenceLines()
    : lines(std::make_shared<LineRenderObject>()), points(std::make_shared<VertexRenderObject>())
{
    lines->color = Vec4f(1.f, 1.f, 1.f, 0.6f);
    points->color = Vec4f(1.f, 1.f, 1.f, 0.6f);
    points->depth_offset = 0.05f;
}

void CorrespondenceLines::clear()
{
    lines->clear();
    points->clear();
}

} // namespace Noxa
