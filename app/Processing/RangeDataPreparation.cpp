/*
 * Brings a scan's colours and coordinates into the form that loading and export use, changing the
 * scan in place. Tone mapping runs first, so colours are derived from intensities only where the
 * scan still has none. The conversion to cartesian coordinates comes last and alone decides the
 * return value; the use changes only what is logged.
 */
#include "app/Processing/RangeDataPreparation.h"

#include "base/Color/ColorGradingSettings.h"
#include "base/SplatCloud/RangeData.h"
#include "platform/log/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>

namespace Noxa {

namespace {

void tonemap(RangeData& scan, RangeDataUse use)
{
    if (!scan.has_hdr_colors())
        return;
    ColorGradingSettings settings;
    default_tonemap_settings(settings);
    scan.tonemap_colors(settings);
    // Removed only after tone mapping, which takes the HDR colours as its input.
    scan.remove_standard(RangeData::kRGB32);
    scan.remove_standard(RangeData::kY16UV8);
    if (use == RangeDataUse::Export) {
        const auto op = settings.current_operator();
        NOXA_LOG_F(INFO, "Tonmapping colors for export. Operator: %s",
                   op ? op->name.toStdString().c_str() : "none");
    }
}

void colors_from_intensities(RangeData& scan, RangeDataUse use)
{
    if (scan.has_colors())
        return;
    const bool exporting = use == RangeDataUse::Export;
    // Failing to derive colours is only logged; a scan without colours still counts as prepared.
    if (scan.color_code_intensities()) {
        if (exporting)
            NOXA_LOG_F(INFO, "Point colors derived from intensities");
    } else {
        NOXA_LOG_F(WARNING, "%s",
                   exporting ? "Exporting point cloud without colors" : "Loading point-cloud without colors");
    }
}

bool cartesian_from_spherical(RangeData& scan, RangeDataUse use)
{
    // Without spherical coordinates there is nothing to convert, which counts as success.
    if (!scan.has_spherical_coords())
        return true;
    if (!scan.add_cartesian_coords()) {
        NOXA_LOG_F(WARNING, "Failed to compute cartesian coordinates");
        return false;
    }
    // Dropped only once the conversion has succeeded; after a failure the scan keeps its spherical
    // data.
    scan.remove_standard(RangeData::kSphericalCoords);
    scan.remove_standard(RangeData::kSphericalCompressedAngles);
    scan.remove_standard(RangeData::kSphericalDistances);
    if (use == RangeDataUse::Export)
        NOXA_LOG_F(INFO, "Cartesian coordinates computed from spherical");
    return true;
}

} // namespace

bool prepare_range_data(RangeData& scan, RangeDataUse use)
{
    tonemap(scan, use);
    colors_from_intensities(scan, use);
    return cartesian_from_spherical(scan, use);
}

void print_header(const RangeData& scan)
{
    QJsonObject json;
    scan.header.toJson(json);
    std::cout << QJsonDocument(json).toJson(QJsonDocument::Indented).toStdString() << std::endl;
}

} // namespace Noxa
