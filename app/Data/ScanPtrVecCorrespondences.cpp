// The correspondence lines of every scan rebuilt from its kept correspondences.

#include "app/Data/ScanPtrVec.h"

#include "base/Utils/HeatMap.h"
#include "gl/OpenGL/RenderObject.h"
#include "platform/log/Log.h"

namespace Noxa {

namespace {

Vec3f relative_to(const Vec3d& anchor, const Vec3d& world)
{
    const Vec3d d = world - anchor;
    return Vec3f(float(d[0]), float(d[1]), float(d[2]));
}

} // namespace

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
        // The records hold their positions relative to the first point, which the objects'
        // transforms carry in double: the lines of a georeferenced scan are drawn relative to the
        // camera, as the scan is, instead of from floats rounded to half a metre.
        const Vec3d anchor = pairs.front().point;
        std::vector<LineVertex> lineVertices, pointVertices;
        lineVertices.reserve(2 * pairs.size());
        pointVertices.reserve(2 * pairs.size());
        for (const PointCloudReg::Correspondence& c : pairs) {
            const Scan* partner = scanAt(int(c.partner_scan));
            if (!partner || c.partner_scan < 0) {
                ++skipped;
                continue;
            }
            const Vec3f heat = scale.color(float((c.point - c.partner).norm()));
            const Vec4f lineColor(heat[0], heat[1], heat[2], 1.f);
            const Vec3f point = relative_to(anchor, c.point);
            const Vec3f partnerPoint = relative_to(anchor, c.partner);
            lineVertices.push_back({point, lineColor, 8.f});
            lineVertices.push_back({partnerPoint, lineColor, 1.f});
            pointVertices.push_back({point, scan->color, 8.f});
            pointVertices.push_back({partnerPoint, partner->color, 8.f});
        }
        NOXA_LOG_S(INFO) << pairs.size() << " of " << i;
        place_at(*scan->correspondenceLines.lines, anchor);
        place_at(*scan->correspondenceLines.points, anchor);
        scan->correspondenceLines.lines->add_vertices(lineVertices);
        scan->correspondenceLines.points->add_vertices(pointVertices);
    }
    if (skipped > 0)
        NOXA_LOG_S(WARNING) << skipped << " correspondences name a scan outside the list and are not drawn";
}

} // namespace Noxa
