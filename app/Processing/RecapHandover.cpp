/*
 * Turns one scan into the values the project library takes. The grid is decided first, by
 * recap_grid, and then steers fill_point_buffer: Entries maps each buffer entry to a point or to
 * an empty cell, and every attribute is filled through that mapping, so all arrays have the same
 * length and order. The grid's cells hold point indices, so the scan's points must not be
 * reordered or removed between the two calls.
 */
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
    // The test ignores case, so "Site.RCP" stays as it is, while "Site.v2" becomes "Site.v2.rcp".
    if (!name.endsWith(".rcp", Qt::CaseInsensitive))
        name += ".rcp";
    // cleanPath resolves "." and ".." first, so the check below judges the path that is really
    // returned.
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
    // Copied element by element because Eigen stores a Matrix4d column by column; copying its
    // memory would hand over the transpose. The entry at row 1, column 3 lands in values[7].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            values[r * 4 + c] = pose(r, c);
    m.transform = RCMatrix4x4T<double>(values);
    m.isStructured = structured;
    // For an unstructured scan the caller's rows and columns are ignored and the metadata keeps
    // its own defaults.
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

RecapGrid recap_grid(const RangeData& scan)
{
    RecapGrid grid;
    int64_t rows = 0, columns = 0;
    // A header without a usable grid returns here with `why` still empty, since there is no grid
    // to explain. The upper limits make the later casts to uint32_t lossless and keep the product
    // of both sizes within 64 bits.
    if (!scan.header.getInt("numRows", rows) || !scan.header.getInt("numColumns", columns) || rows <= 0 ||
        columns <= 0 || rows > int64_t(UINT32_MAX) || columns > int64_t(UINT32_MAX))
        return grid;
    const uint64_t n = scan.num_points();
    const uint64_t cells = uint64_t(rows) * uint64_t(columns); // below 2^64
    // Every refusal leaves through here with `structured` false and `cells` still empty, so the
    // points go out in their own order.
    const auto unstructured = [&](const std::string& why) {
        grid.why = std::to_string(n) + " points in a grid of " + std::to_string(rows) + " rows and " +
                   std::to_string(columns) + " columns: " + why;
        return grid;
    };
    if (n > cells)
        return unstructured("more points than cells");
    // When the points exactly fill the grid this block is skipped: they are taken in their own
    // order, without a look at their indices.
    if (n < cells) {
        if (!scan.has(RangeData::kRowColIndex))
            return unstructured("the points have no row and column indices");
        // Tested before the table below is allocated, because that takes 8 bytes per cell and a
        // header may claim a huge grid. The division rounds down: 1000 points pass with up to
        // 16015 cells.
        if (cells / 16 > n)
            return unstructured("more than 16 cells per point");
        std::vector<int64_t> placed(size_t(cells), -1);
        const std::vector<Vec2ui>& rc = scan.row_col_index();
        for (uint64_t i = 0; i < n; ++i) {
            if (rc[i][0] >= uint64_t(rows) || rc[i][1] >= uint64_t(columns))
                return unstructured("a point lies outside the grid");
            // Cells are numbered column by column: in a grid of 100 rows, row 5 of column 2 is
            // cell 2 * 100 + 5 = 205.
            int64_t& cell = placed[size_t(uint64_t(rc[i][1]) * uint64_t(rows) + rc[i][0])];
            if (cell >= 0)
                return unstructured("two points share a cell");
            cell = int64_t(i);
        }
        // Handed over only once every point has found its own cell, so a refusal halfway leaves no
        // partial table behind.
        grid.cells = std::move(placed);
    }
    grid.structured = true;
    grid.rows = uint32_t(rows);
    grid.columns = uint32_t(columns);
    return grid;
}

namespace {

// Entry k of the buffer holds point source(k), or nothing (an empty cell) when that is negative.
class Entries
{
public:
    // Keeps a reference to the grid, which must therefore outlive this object.
    Entries(const RangeData& scan, const RecapGrid& grid) : m_grid(grid)
    {
        m_count = grid.cells.empty() ? scan.num_points() : grid.cells.size();
    }
    size_t count() const { return m_count; }
    int64_t source(size_t k) const { return m_grid.cells.empty() ? int64_t(k) : m_grid.cells[k]; }

private:
    const RecapGrid& m_grid;
    size_t m_count = 0;
};

void add_positions(const RangeData& scan, const Entries& entries, RCPointBuffer& buffer)
{
    const auto& xyz = scan.cartesian_coords();
    const bool with_status = scan.has(RangeData::kStatusBits);
    RCBuffer<RCVector3T<double>> values(entries.count());
    for (size_t k = 0; k < entries.count(); ++k) {
        const int64_t i = entries.source(k);
        // The test for an empty cell comes first: a negative index converted to size_t would read
        // far outside the status bits.
        const bool removed =
            i < 0 || (with_status && (scan.status_bits()[size_t(i)] &
                                      (RangeData::kStatusInvalid | RangeData::kStatusFiltered)));
        // A removed point is skipped but keeps its entry, so the entries after it stay aligned
        // with the other attributes.
        if (!removed)
            values[k] = RCVector3T<double>(xyz[size_t(i)][0], xyz[size_t(i)][1], xyz[size_t(i)][2]);
    }
    buffer.addAttribute(RCAttributePosition);
    buffer.setPositions(values);
    NOXA_LOG_F(INFO, "Positions added");
}

void add_colors(const RangeData& scan, const Entries& entries, RCPointBuffer& buffer)
{
    RCBuffer<RCVector4T<unsigned char>> values(entries.count());
    const auto& rgb = scan.rgb8();
    for (size_t k = 0; k < entries.count(); ++k) {
        const int64_t i = entries.source(k);
        values[k] =
            i < 0 ? RCVector4T<unsigned char>(0, 0, 0, 255)
                  : RCVector4T<unsigned char>(rgb[size_t(i)][0], rgb[size_t(i)][1], rgb[size_t(i)][2], 255);
    }
    buffer.addAttribute(RCAttributeColor);
    buffer.setColors(values);
    NOXA_LOG_F(INFO, "Colors added");
}

void add_intensities(const RangeData& scan, const Entries& entries, RCPointBuffer& buffer)
{
    RCBuffer<unsigned char> values(entries.count());
    const auto& intensities = scan.intensities8();
    for (size_t k = 0; k < entries.count(); ++k) {
        const int64_t i = entries.source(k);
        values[k] = i < 0 ? 0 : intensities[size_t(i)];
    }
    buffer.addAttribute(RCAttributeIntensity);
    buffer.setIntensities(values);
    NOXA_LOG_F(INFO, "Intensities added");
}

void add_rows_and_columns(const RangeData& scan, const RecapGrid& grid, const Entries& entries,
                          RCPointBuffer& buffer)
{
    RCBuffer<unsigned int> rows(entries.count()), columns(entries.count());
    const auto& rc = scan.row_col_index();
    for (size_t k = 0; k < entries.count(); ++k) {
        const int64_t i = entries.source(k);
        // An empty cell gets its position back from its number, the reverse of the numbering in
        // recap_grid: with 100 rows, entry 205 gives row 5 and column 2. Negative sources occur
        // only with a partial grid, so grid.rows is not zero here.
        rows[k] = i < 0 ? unsigned(k % grid.rows) : rc[size_t(i)][0];
        columns[k] = i < 0 ? unsigned(k / grid.rows) : rc[size_t(i)][1];
    }
    buffer.addAttribute(RCAttributeRowIndex);
    buffer.addAttribute(RCAttributeColumnIndex);
    buffer.setRowIndices(rows);
    buffer.setColumnIndices(columns);
    NOXA_LOG_F(INFO, "Row / Column added");
}

} // namespace

bool fill_point_buffer(RangeData& scan, const RecapGrid& grid, RCPointBuffer& buffer)
{
    if (!scan.has(RangeData::kCartesianCoords))
        return false;
    const Entries entries(scan, grid);
    // Built apart and moved into `buffer` at the end, so an exception on the way also leaves the
    // caller's buffer as it was.
    RCPointBuffer filled;
    filled.setCoordinateType(RCCoordinateCartesian);
    // Sized before any attribute is set, to the same count that each value array uses.
    filled.resize(entries.count());
    add_positions(scan, entries, filled);
    if (scan.has(RangeData::kRGB8))
        add_colors(scan, entries, filled);
    // Must run before the next test, which then finds the 8-bit values made here. This step
    // changes the scan, which is why it is not passed as const.
    if (scan.has(RangeData::kIntensities))
        scan.add_intensities8();
    if (scan.has(RangeData::kIntensities8))
        add_intensities(scan, entries, filled);
    if (scan.has(RangeData::kRowColIndex))
        add_rows_and_columns(scan, grid, entries, filled);
    buffer = std::move(filled);
    return true;
}

} // namespace Noxa
