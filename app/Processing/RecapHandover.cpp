#include "app/Processing/RecapHandover.h"

#include "base/File/PathNames.h"
#include "base/SplatCloud/RangeData.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFileInfo>

namespace Noxa {

using namespace Recap;

std::string recap_target_path(const QString& chosen)
{
    if (chosen.isEmpty())
        return std::string();
    const QFileInfo info(chosen);
    const QString folder = info.absolutePath();
    QString name = sanitize_path_component(info.fileName());
    if (name.isEmpty())
        return std::string();
    if (!name.endsWith(".rcp", Qt::CaseInsensitive))
        name += ".rcp";
    const QString path = QDir::cleanPath(QDir(folder).absoluteFilePath(name));
    if (!path_is_inside(folder, path))
        return std::string();
    return path.toStdString();
}

RCScanMetadata recap_scan_metadata(const std::string& name, const Eigen::Matrix4d& pose, bool structured,
                                   uint32_t rows, uint32_t columns)
{
    RCScanMetadata m;
    m.name = RCString(name);
    double values[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            values[r * 4 + c] = pose(r, c);
    m.transform = RCMatrix4x4T<double>(values);
    m.isStructured = structured;
    if (structured) {
        m.numRows = rows;
        m.numColumns = columns;
    }
    return m;
}

RCScanImportOptions recap_import_options()
{
    RCScanImportOptions o;
    o.pointSpacing = 0.01;
    o.keepStructure = true;
    o.filterNoise = false;
    return o;
}

namespace {

void add_positions(const RangeData& scan, RCPointBuffer& buffer)
{
    const size_t n = scan.num_points();
    const auto& xyz = scan.cartesian_coords();
    const bool with_status = scan.has(RangeData::kStatusBits);
    RCBuffer<RCVector3T<double>> values(n);
    for (size_t i = 0; i < n; ++i) {
        const bool removed =
            with_status && (scan.status_bits()[i] & (RangeData::kStatusInvalid | RangeData::kStatusFiltered));
        if (!removed)
            values[i] = RCVector3T<double>(xyz[i][0], xyz[i][1], xyz[i][2]);
    }
    buffer.addAttribute(RCAttributePosition);
    buffer.setPositions(values);
    NOXA_LOG_F(INFO, "Positions added");
}

void add_colors(const RangeData& scan, RCPointBuffer& buffer)
{
    RCBuffer<RCVector4T<unsigned char>> values(scan.num_points());
    const auto& rgb = scan.rgb8();
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = RCVector4T<unsigned char>(rgb[i][0], rgb[i][1], rgb[i][2], 255);
    buffer.addAttribute(RCAttributeColor);
    buffer.setColors(values);
    NOXA_LOG_F(INFO, "Colors added");
}

void add_intensities(const RangeData& scan, RCPointBuffer& buffer)
{
    RCBuffer<unsigned char> values(scan.num_points());
    values.values() = scan.intensities8();
    buffer.addAttribute(RCAttributeIntensity);
    buffer.setIntensities(values);
    NOXA_LOG_F(INFO, "Intensities added");
}

void add_rows_and_columns(const RangeData& scan, RCPointBuffer& buffer)
{
    const size_t n = scan.num_points();
    RCBuffer<unsigned int> rows(n), columns(n);
    const auto& rc = scan.row_col_index();
    for (size_t i = 0; i < n; ++i) {
        rows[i] = rc[i][0];
        columns[i] = rc[i][1];
    }
    buffer.addAttribute(RCAttributeRowIndex);
    buffer.addAttribute(RCAttributeColumnIndex);
    buffer.setRowIndices(rows);
    buffer.setColumnIndices(columns);
    NOXA_LOG_F(INFO, "Row / Column added");
}

} // namespace

bool fill_point_buffer(RangeData& scan, RCPointBuffer& buffer)
{
    if (!scan.has(RangeData::kCartesianCoords))
        return false;
    RCPointBuffer filled;
    filled.setCoordinateType(RCCoordinateCartesian);
    filled.resize(scan.num_points());
    add_positions(scan, filled);
    if (scan.has(RangeData::kRGB8))
        add_colors(scan, filled);
    if (scan.has(RangeData::kIntensities))
        scan.add_intensities8();
    if (scan.has(RangeData::kIntensities8))
        add_intensities(scan, filled);
    if (scan.has(RangeData::kRowColIndex))
        add_rows_and_columns(scan, filled);
    buffer = std::move(filled);
    return true;
}

} // namespace Noxa
