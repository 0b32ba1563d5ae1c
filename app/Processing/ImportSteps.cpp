/*
 * Filters a freshly read scan, shrinks its storage and builds the position records it is filed
 * under. The filters run in a fixed order, intensity before depth, while one counter compares the
 * points still valid with the scan's full size after each step. Compaction then swaps coordinates,
 * intensities and colours for smaller forms, each independently of the others. The record helpers
 * pass positions by shared pointer, so what they change is seen by everyone who holds the
 * position.
 */
#include "app/Processing/ImportSteps.h"

#include "base/File/PathNames.h"
#include "base/SplatCloud/RangeData.h"
#include "platform/log/Log.h"

#include <cmath>
#include <limits>

namespace Noxa {

namespace {

// Whether the intensities differ between points. Writers without intensities to store often write
// the same value (0) for every point; such values say nothing about weak or saturated returns.
bool intensities_vary(const RangeData& scan)
{
    // Float intensities take precedence over the byte ones. NaN values are skipped, since NaN
    // compares unequal to everything and would pass for variation: NaN, 0, 0 gives false, while 0,
    // NaN, 0.2 gives true. A scan with nothing but NaN counts as not varying.
    if (scan.has(RangeData::kIntensities)) {
        bool seen = false;
        float first = 0.f;
        for (const float v : scan.intensities()) {
            if (std::isnan(v))
                continue;
            if (!seen) {
                first = v;
                seen = true;
            } else if (v != first) {
                return true;
            }
        }
        return false;
    }
    if (scan.has(RangeData::kIntensities8)) {
        const std::vector<unsigned char>& values = scan.intensities8();
        // front() is evaluated only inside the loop, so an empty vector never reaches it.
        for (const unsigned char v : values)
            if (v != values.front())
                return true;
    }
    return false;
}

uint64_t valid_points(const RangeData& scan)
{
    // Without status bits no point can be marked invalid, so the full count stands.
    if (!scan.has(RangeData::kStatusBits))
        return scan.num_points();
    uint64_t n = 0;
    for (size_t i = 0; i < scan.num_points(); ++i)
        n += scan.is_valid(i);
    return n;
}

// Counts the points each step leaves and keeps the notice of the first step that left fewer than
// 1 % of them.
class StepCount
{
public:
    // The total includes points that are already invalid, which is why a first call of after()
    // straight after reading can report losses from the reading itself. The scan is held by
    // reference and must outlive this object.
    StepCount(const RangeData& scan, const std::string& name)
        : m_scan(scan), m_total(scan.num_points()), m_name(name)
    {
        if (m_name.empty())
            m_scan.header.getString("name", m_name);
    }
    void after(const char* step)
    {
        if (!m_notice.empty())
            return;
        // Each step is measured against the original total, not against the step before. With 1000
        // points, 500 left after reading give no notice; 8 left after the intensity filter do, and
        // that step is named. Later steps then return early, so the notice keeps pointing at the
        // first cause.
        m_notice = few_points_notice(m_name, m_total, valid_points(m_scan), step);
        if (!m_notice.empty())
            NOXA_LOG_F(WARNING, "%s", m_notice.c_str());
    }
    const std::string& notice() const { return m_notice; }

private:
    const RangeData& m_scan;
    uint64_t m_total;
    std::string m_name;
    std::string m_notice;
};

} // namespace

std::string few_points_notice(const std::string& scan, uint64_t total, uint64_t left, const std::string& step)
{
    // The limit itself gives no notice: of 250 points the share is 2.5, so 3 left pass and 2 left
    // are reported. An empty scan is never reported.
    if (total == 0 || double(left) >= kFewPointsShare * double(total))
        return std::string();
    return (scan.empty() ? std::string("a scan") : scan) + ": " + std::to_string(left) + " of " +
           std::to_string(total) + " points left after " + step;
}

std::string filter_imported_scan(RangeData& scan, bool scanner_import, const std::string& name)
{
    StepCount count(scan, name);
    count.after("reading (points without a valid measurement)");
    const bool has_intensities = scan.has(RangeData::kIntensities) || scan.has(RangeData::kIntensities8);
    if (has_intensities && !intensities_vary(scan)) {
        NOXA_LOG_S(INFO) << "Every point has the same intensity: no point is filtered by its intensity";
        const float unbounded = std::numeric_limits<float>::infinity();
        // Infinite bounds take the intensity limits out of play, while the third argument stays as
        // in the other branch. With the usual bounds, a scan storing 0 everywhere would lie wholly
        // below 0.01.
        scan.filter_by_signal_response(-unbounded, unbounded, 0.0001f);
    } else {
        scan.filter_by_signal_response(0.01f, 0.95f, 0.0001f);
    }
    count.after("the intensity filter (weak, saturated and mixed returns)");
    // A point list without rows and columns (an unstructured E57 scan, an XYZ file) has no
    // neighbours to compare depths with.
    int64_t rows = 0, columns = 0;
    if (!scan.header.getInt("numRows", rows) || !scan.header.getInt("numColumns", columns) || rows <= 0 ||
        columns <= 0) {
        NOXA_LOG_S(INFO) << "The scan has no row and column grid: points at depth discontinuities are kept";
        return count.notice();
    }
    // The depth test measures ranges from the frame's origin: for points stored relative to an
    // offset (a survey frame) that origin is not the scanner.
    if (scan.header.contains("cartesianOffset")) {
        NOXA_LOG_S(INFO) << "The scan's points are stored relative to an offset, not to the scanner: points "
                            "at depth discontinuities are kept";
        return count.notice();
    }
    if (scanner_import || scan.has_spherical_coords())
        scan.filter_grid_depth_discontinuities(8.0);
    else
        scan.filter_grid_depth_discontinuities_cartesian(8.0);
    count.after("the depth-discontinuity filter");
    return count.notice();
}

void compact_imported_coordinates(RangeData& scan)
{
    // The packed form is added while the full spherical coordinates are still there, and those go
    // last; dropping them first would leave nothing to pack. A scan without spherical coordinates
    // keeps its Cartesian ones, which are then its only geometry.
    if (scan.has_spherical_coords()) {
        scan.remove_standard(RangeData::kCartesianCoords);
        scan.add_spherical_compressed();
        scan.remove_standard(RangeData::kSphericalCoords);
    }
}

void compact_imported_intensities(RangeData& scan)
{
    // The floats are dropped only when the byte version was made, so a failed conversion leaves
    // the intensities as they were.
    if (scan.add_intensities8())
        scan.remove_standard(RangeData::kIntensities);
}

void compact_imported_colors(RangeData& scan)
{
    // Balance and brightness are adjusted before packing because the packed colours replace the
    // originals. If packing fails, RGB32 stays, already adjusted.
    if (scan.has_hdr_colors()) {
        scan.white_balance();
        scan.auto_brightness(0.45);
        if (scan.add_y16uv8())
            scan.remove_standard(RangeData::kRGB32);
    }
}

void compact_imported_scan(RangeData& scan)
{
    compact_imported_coordinates(scan);
    compact_imported_intensities(scan);
    compact_imported_colors(scan);
}

ScanProjectData::ScanPosPtr make_imported_position(const std::string& name, const Eigen::Matrix4d& sop,
                                                   const std::string& scan_name, bool range_data)
{
    auto position = std::make_shared<ScanProjectData::ScanPos>();
    position->header.setString("name", name);
    position->header.setMatrix("sop", sop);
    add_imported_scan(position, scan_name, range_data);
    return position;
}

void add_imported_scan(const ScanProjectData::ScanPosPtr& position, const std::string& scan_name,
                       bool range_data)
{
    auto scan = std::make_shared<ScanProjectData::Scan>();
    scan->header.setString("name", scan_name);
    if (range_data)
        scan->header.setString("type", "RangeData");
    position->scans.push_back(scan);
    // Index 0 is set on every call, so the first scan remains the main one when more are appended.
    position->header.setInt("mainScan", 0);
}

void mark_origin_not_scanner(const ScanProjectData::ScanPosPtr& position)
{
    position->header.setInt(ScanProjectData::kScannerAtOrigin, 0);
}

void log_scanner_import_terms(size_t tasks, bool colorize, bool import_images)
{
    NOXA_LOG_F(INFO, "Number of scans to import: %zu", tasks);
    NOXA_LOG_F(INFO, "Colorize point clouds: %d", int(colorize));
    NOXA_LOG_F(INFO, "Import images: %d", int(import_images));
}

std::string imported_position_name(const std::string& name, uint64_t number)
{
    // The sanitised text only decides whether the name is usable; the name itself is returned
    // unchanged. For example, "..." with number 7 becomes "ScanPos0007".
    if (sanitize_path_component(name).empty())
        return ScanProjectData::default_scanpos_name(number);
    return name;
}

std::string imported_point_file(const std::string& data_directory,
                                const ScanProjectData::ScanPosPtr& position)
{
    if (data_directory.empty() || !position)
        return std::string();
    // A throwaway project holding just this position lets scan_name build the path, so both
    // indices are 0 whatever place the position later gets in the real project.
    ScanProjectData one;
    one.header.setString("projectFile", data_directory + "/ScanProject.json");
    one.scan_positions.push_back(position);
    return one.scan_name(0, 0, ScanProjectData::PointCloudsInput);
}

ScanProjectData imported_position_record(const std::string& data_directory,
                                         const ScanProjectData::ScanPosPtr& position,
                                         const std::vector<ScanProjectData::CameraPtr>& cameras)
{
    // The record has its own camera list but shares the cameras and the position: a camera
    // appended to the record does not reach the caller's list, while a change to the position
    // does.
    ScanProjectData record;
    record.header.setString("projectFile", data_directory + "/ScanProject.json");
    record.cameras = cameras;
    record.scan_positions.push_back(position);
    return record;
}

} // namespace Noxa
