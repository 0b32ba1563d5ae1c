#pragma once
// The point pairs a scan's last registration matched, as two overlay objects: a line from each
// point to its partner coloured by their distance, and both end points in their scans' colours.
// Their records lie relative to the first point of the scan's pairs, which their transforms carry.
// The scan list rebuilds them after a registration (ScanPtrVec::updateCorrespondenceVisualization,
// in ScanPtrVecCorrespondences.cpp); the jobs' input clears them before a run.

#include "gl/OpenGL/LineRenderObject.h"

#include <memory>

namespace Noxa {

struct CorrespondenceLines
{
    CorrespondenceLines();

    // Empties both vertex lists (no GL call).
    void clear();

    std::shared_ptr<LineRenderObject> lines;
    std::shared_ptr<VertexRenderObject> points;
    bool show = false; // the View menu's switch; the viewer draws the objects while it is set
};

} // namespace Noxa
