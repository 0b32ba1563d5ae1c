#include "app/Data/CorrespondenceLines.h"

#include "app/Data/ScanPtrVec.h"
#include "base/Utils/HeatMap.h"
#include "platform/log/Log.h"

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

void ScanPtrVec::updateCorrespondenceVisualization()
{
    // Distances from 0 to twice the cloud distance d run through the colour scale.
    const HeatMap scale(0.f, 2.f * m_values[1], "Jet");
    size_t skipped = 0;
    for (size_t i = 0; i < size(); ++i) {
        Scan* scan = (*this)[i].get();
        if (!scan)
            continue;
        scan->correspondenceLines.clear();
        if (!scan->correspondences || scan->correspondences->empty())
            continue;
        const std::vector<PointCloudReg::Correspondence>& pairs = *scan->correspondences;
        std::vector<LineVertex> lineVertices, pointVertices;
        lineVertices.reserve(2 * pairs.size());
        pointVertices.reserve(2 * pairs.size());
        for (const PointCloudReg::Correspondence& c : pairs) {
            const Scan* partner = scanAt(int(c.partner_scan));
            if (!partner || c.partner_scan < 0) {
                ++skipped;
                continue;
            }
            const Vec3f heat = scale.color((c.point - c.partner).norm());
            const Vec4f lineColor(heat[0], heat[1], heat[2], 1.f);
            lineVertices.push_back({c.point, lineColor, 8.f});
            lineVertices.push_back({c.partner, lineColor, 1.f});
            pointVertices.push_back({c.point, scan->color, 8.f});
            pointVertices.push_back({c.partner, partner->color, 8.f});
        }
        NOXA_LOG_S(INFO) << pairs.size() << " of " << i;
        scan->correspondenceLines.lines->add_vertices(lineVertices);
        scan->correspondenceLines.points->add_vertices(pointVertices);
    }
    if (skipped > 0)
        NOXA_LOG_S(WARNING) << skipped << " correspondences name a scan outside the list and are not drawn";
}

} // namespace Noxa
