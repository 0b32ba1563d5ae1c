// The scans' colours: one hue per scan, greyed while other scans are moveable.

#include "app/Data/ScanPtrVec.h"

#include "base/Color/ColorScheme.h"

namespace Noxa {

namespace {

constexpr float kGreyedSaturation = 0.1f;

} // namespace

void ScanPtrVec::colorScan(Scan& scan)
{
    scan.hsl = scan_color_hsl(scan.id);
    applySaturation(scan, anyMoveable());
}

bool ScanPtrVec::anyMoveable() const
{
    for (int id = 0; id < int(size()); ++id)
        if (isMoveable(id))
            return true;
    return false;
}

void ScanPtrVec::applySaturation(Scan& scan, bool anyMoveable) const
{
    scan.hsl[1] = (!anyMoveable || isMoveable(scan.id)) ? 1.0f : kGreyedSaturation;
    const Vec3f rgb = scan_render_color(scan.hsl);
    scan.color = Vec4f(rgb[0], rgb[1], rgb[2], 1.f);
}

} // namespace Noxa
