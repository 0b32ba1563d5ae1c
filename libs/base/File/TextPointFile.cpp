#include "base/File/TextPointFile.h"

#include "base/File/TextLines.h"
#include "base/Geometry/OrthonormalFrame.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "base/Utils/NumberParsing.h"
#include "base/Utils/ProgressBase.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

namespace Noxa {

namespace {

enum class Format { Ptx, Xyz };

constexpr uint64_t kChunk = 4096;          // point lines per parallel work item
constexpr uint64_t kOffsetSearch = 100000; // point lines searched for the storage offset
constexpr double kFarFromOrigin = 2000.0;  // metres; floats keep about 0.1 mm up to here
// metres; no survey frame lies farther from its origin (geocentric ones reach about 6400 km): a
// point beyond is no measurement and never sets the storage offset
constexpr double kFarthestOffset = 1e9;

// A run of point lines: the whole of a plain list, or the points of one PTX scan.
struct PointBlock
{
    uint64_t first_line = 0;
    uint64_t count = 0;
};

// OutOfRange: a point whose coordinates have no finite value, left out and counted.
enum class LineKind : unsigned char { NoPoint = 0, Point = 1, Bad = 2, OutOfRange = 3 };

struct ParsedLine
{
    LineKind kind = LineKind::NoPoint;
    Eigen::Vector3d p;
    bool has_color = false;
    unsigned int color = 0;
    const char* problem = nullptr;
};

uint8_t lowest_byte(std::string_view field, bool& ok)
{
    int64_t v = 0;
    ok = parse_integer(field, v);
    return ok ? uint8_t(uint64_t(v) & 0xFFu) : 0;
}

ParsedLine parse_point_line(std::string_view line, Format format)
{
    ParsedLine out;
    std::string_view f[7];
    const bool ptx = format == Format::Ptx;
    const size_t n = ptx ? split_fields(line, f, 7) : split_list_fields(line, f, 7);
    if (n < 3) {
        if (ptx && n > 0) {
            out.kind = LineKind::Bad;
            out.problem = "a point line needs at least x y z";
        } else if (ptx) {
            out.kind = LineKind::Bad;
            out.problem = "empty line among the points";
        }
        return out;
    }
    double v[3];
    bool finite = true;
    for (int a = 0; a < 3; ++a) {
        const NumberField read = read_number_field(f[a], v[a]);
        // a plain list holds lines of other kinds: only a line of three numbers is a point
        if (read == NumberField::NotANumber || (!ptx && read != NumberField::Finite)) {
            if (ptx) {
                out.kind = LineKind::Bad;
                out.problem = "a coordinate is not a number";
            }
            return out;
        }
        finite = finite && read == NumberField::Finite;
    }
    // the intensity is not read: "nan" or "inf" there costs nothing
    double intensity = 0.0;
    if (ptx && n >= 4 && read_number_field(f[3], intensity) == NumberField::NotANumber) {
        out.kind = LineKind::Bad;
        out.problem = "the intensity is not a number";
        return out;
    }
    // PTX: "x y z intensity red green blue". A plain list: "x y z red green blue", or with exactly
    // seven fields "x y z intensity red green blue" (".pts" files and many ".xyz" exports).
    const size_t c0 = ptx || n == 7 ? 4 : 3;
    if (n >= c0 + 3) {
        bool ok[3];
        const uint8_t r = lowest_byte(f[c0], ok[0]), g = lowest_byte(f[c0 + 1], ok[1]),
                      b = lowest_byte(f[c0 + 2], ok[2]);
        if (ptx && !(ok[0] && ok[1] && ok[2])) {
            out.kind = LineKind::Bad;
            out.problem = "a colour is not an integer";
            return out;
        }
        out.has_color = true;
        out.color = 0xFF000000u | (unsigned(r) << 16) | (unsigned(g) << 8) | unsigned(b);
    }
    if (!finite) {
        out.kind = LineKind::OutOfRange;
        return out;
    }
    // a PTX grid position without a return, not a measurement
    if (ptx && v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0)
        return out;
    out.kind = LineKind::Point;
    out.p = Eigen::Vector3d(v[0], v[1], v[2]);
    return out;
}

std::string line_error(uint64_t line, const std::string& what)
{
    return "line " + std::to_string(line + 1) + ": " + what;
}

// The PTX header at line `at`: the point count and the scanner pose. False with the reason.
bool read_ptx_header(const TextLines& lines, uint64_t at, uint64_t scan, uint64_t& points,
                     Eigen::Matrix4d& pose, std::string& error)
{
    const std::string which = "scan " + std::to_string(scan + 1) + ": ";
    if (lines.count() - at < 10) {
        error = line_error(at, which + "the ten header lines are incomplete");
        return false;
    }
    int64_t size[2] = {0, 0};
    const char* names[2] = {"column", "row"};
    for (int k = 0; k < 2; ++k) {
        std::string_view f[2];
        if (split_fields(lines.line(at + k), f, 2) != 1 || !parse_integer(f[0], size[k])) {
            error = line_error(at + k, which + "the " + names[k] + " count is not an integer");
            return false;
        }
        if (size[k] < 1) {
            error = line_error(at + k, which + "the " + names[k] + " count must be at least 1");
            return false;
        }
    }
    const uint64_t remaining = lines.count() - at - 10;
    if (uint64_t(size[0]) > remaining || uint64_t(size[1]) > remaining ||
        uint64_t(size[0]) * uint64_t(size[1]) > remaining) {
        std::ostringstream s;
        s << which << size[0] << " x " << size[1] << " points declared, but only " << remaining
          << " lines follow the header";
        error = line_error(at, s.str());
        return false;
    }
    points = uint64_t(size[0]) * uint64_t(size[1]);
    // Lines 3 to 6: position, X, Y and Z axis, the columns of the pose; lines 7 to 10 a matrix.
    pose.setIdentity();
    for (int k = 2; k < 10; ++k) {
        const size_t want = k < 6 ? 3 : 4;
        std::string_view f[4];
        double v[4];
        if (split_fields(lines.line(at + k), f, 4) != want) {
            error = line_error(at + uint64_t(k), which + "expected " + std::to_string(want) + " numbers");
            return false;
        }
        for (size_t a = 0; a < want; ++a)
            if (!parse_number(f[a], v[a])) {
                error = line_error(at + uint64_t(k), which + "a header field is not a number");
                return false;
            }
        if (k < 6)
            pose.block<3, 1>(0, k == 2 ? 3 : k - 3) = Eigen::Vector3d(v[0], v[1], v[2]);
    }
    return true;
}

// Walks the scan headers of a PTX file: every scan found goes into `blocks` (its point lines, in its
// own frame) and `poses`. False with the reason when a header stops the walk; the scans before it
// are kept.
bool index_ptx(const TextLines& lines, std::vector<PointBlock>& blocks, std::vector<Eigen::Matrix4d>& poses,
               std::string& error)
{
    if (lines.count() == 0) {
        error = "the file is empty";
        return false;
    }
    uint64_t at = 0;
    while (at < lines.count()) {
        if (!blocks.empty()) {
            uint64_t k = at;
            while (k < lines.count() && lines.blank(k))
                ++k;
            if (k == lines.count())
                break; // blank lines at the end
        }
        PointBlock b;
        Eigen::Matrix4d pose;
        if (!read_ptx_header(lines, at, blocks.size(), b.count, pose, error)) {
            if (!blocks.empty())
                error += " (after the " + std::to_string(blocks.back().count) + " points of scan " +
                         std::to_string(blocks.size()) + ")";
            return false;
        }
        b.first_line = at + 10;
        at = b.first_line + b.count;
        blocks.push_back(b);
        poses.push_back(pose);
    }
    return true;
}

// A whole-metre offset for points far from the origin, from the first point (taken through
// `shape`) that is not at the origin (a plain list may hold the origin itself; it says nothing
// about where the points lie) and that lies at a plausible distance.
Eigen::Vector3d storage_offset(const TextLines& lines, const PointBlock& block, Format format,
                               const Eigen::Matrix3d& shape)
{
    for (uint64_t i = 0; i < block.count && i < kOffsetSearch; ++i) {
        const ParsedLine l = parse_point_line(lines.line(block.first_line + i), format);
        if (l.kind != LineKind::Point || l.p.isZero(0.0))
            continue;
        const Eigen::Vector3d p = shape * l.p;
        const double farthest = p.cwiseAbs().maxCoeff();
        if (!(farthest <= kFarthestOffset))
            continue;
        if (farthest <= kFarFromOrigin)
            return Eigen::Vector3d::Zero();
        return Eigen::Vector3d(std::round(p.x()), std::round(p.y()), std::round(p.z()));
    }
    return Eigen::Vector3d::Zero();
}

struct ParseResult
{
    std::vector<unsigned char> keep; // per output point
    uint64_t kept = 0;
    uint64_t out_of_range = 0; // points whose coordinates or stored coordinates are not finite
    uint64_t bad_line = std::numeric_limits<uint64_t>::max();
    const char* problem = nullptr;
};

// Parses every point line of the block in parallel into the output arrays, one entry per line
// (colors may be null), each point taken through `shape` and then made relative to `offset`; each
// line writes only its own entries. A point whose coordinates have no finite value, or whose
// stored coordinates are no finite floats, is left out and counted.
void parse_block(const TextLines& lines, const PointBlock& block, Format format, const Eigen::Matrix3d& shape,
                 const Eigen::Vector3d& offset, Vec3f* points, unsigned int* colors, ProgressBase& progress,
                 ParseResult& out)
{
    out.keep.assign(block.count, 0);
    const int64_t chunks = int64_t((block.count + kChunk - 1) / kChunk);
    std::atomic<uint64_t> done{0}, kept{0}, out_of_range{0};
    const double scale = 99.0 / double(std::max<uint64_t>(block.count, 1));
#pragma omp parallel for schedule(dynamic, 1) if (chunks > 1)
    for (int64_t c = 0; c < chunks; ++c) {
        const uint64_t begin = uint64_t(c) * kChunk, end = std::min(begin + kChunk, block.count);
#pragma omp critical(text_point_progress)
        progress.update(uint64_t(double(done.load()) * scale + 1.5));
        uint64_t here = 0, dropped = 0;
        for (uint64_t k = begin; k < end; ++k) {
            const ParsedLine l = parse_point_line(lines.line(block.first_line + k), format);
            if (l.kind == LineKind::Bad) {
#pragma omp critical(text_point_error)
                if (block.first_line + k < out.bad_line) {
                    out.bad_line = block.first_line + k;
                    out.problem = l.problem;
                }
                continue;
            }
            if (l.kind == LineKind::OutOfRange)
                ++dropped;
            if (l.kind != LineKind::Point)
                continue;
            const Eigen::Vector3d p = shape * l.p - offset;
            const Vec3f stored(float(p.x()), float(p.y()), float(p.z()));
            if (!std::isfinite(stored[0]) || !std::isfinite(stored[1]) || !std::isfinite(stored[2])) {
                ++dropped;
                continue;
            }
            points[k] = stored;
            if (colors && l.has_color)
                colors[k] = l.color;
            out.keep[k] = 1;
            ++here;
        }
        kept += here;
        out_of_range += dropped;
        done += end - begin;
    }
    out.kept = kept.load();
    out.out_of_range = out_of_range.load();
}

// Closes the gaps of the lines that held no point, keeping the file order.
void drop_non_points(const ParseResult& parsed, SplatDataBase& cloud)
{
    if (parsed.kept == cloud.num_points())
        return;
    std::vector<Vec3f>& points = cloud.points();
    unsigned int* colors = cloud.has_colors() ? cloud.colors().data() : nullptr;
    size_t w = 0;
    for (size_t r = 0; r < points.size(); ++r) {
        if (!parsed.keep[r])
            continue;
        points[w] = points[r];
        if (colors)
            colors[w] = colors[r];
        ++w;
    }
    cloud.resize(w);
}

bool all_blank(const TextLines& lines)
{
    for (uint64_t i = 0; i < lines.count(); ++i)
        if (!lines.blank(i))
            return false;
    return true;
}

bool fail(const std::string& path, const std::string& what, std::string* error)
{
    std::cerr << path << ": " << what << std::endl;
    if (error)
        *error = what;
    return false;
}

// Reads the point lines of the block into the cloud (cleared first), taken through `shape` and
// relative to a whole-metre `offset` when they lie far from the origin. False with the reason when
// a line is bad; the cloud is then empty. `out_of_range` receives the number of points left out
// because their coordinates overflow.
bool read_block(const TextLines& lines, const PointBlock& block, Format format, const Eigen::Matrix3d& shape,
                SplatDataBase& cloud, ProgressBase& report, Eigen::Vector3d& offset, uint64_t& out_of_range,
                std::string& why)
{
    offset = storage_offset(lines, block, format, shape);
    // the points go straight into the cloud, sized once
    cloud.clear();
    cloud.resize(block.count);
    ParseResult parsed;
    parse_block(lines, block, format, shape, offset, cloud.points().data(),
                cloud.has_colors() ? cloud.colors().data() : nullptr, report, parsed);
    out_of_range = parsed.out_of_range;
    report.update(100);
    if (parsed.problem) {
        cloud.clear();
        why = line_error(parsed.bad_line, parsed.problem);
        return false;
    }
    std::cout << "Remove invalid points: " << cloud.num_points() - parsed.kept << "\n" << std::endl;
    if (parsed.out_of_range > 0)
        std::cout << "Points whose coordinates are not finite or out of range, left out: "
                  << parsed.out_of_range << std::endl;
    if (!offset.isZero(0.0))
        std::cout << "Points stored relative to " << offset.transpose() << std::endl;
    drop_non_points(parsed, cloud);
    return true;
}

// The scanner pose with the storage offset of its points.
Eigen::Matrix4d with_offset(const Eigen::Matrix4d& scanner, const Eigen::Vector3d& offset)
{
    Eigen::Matrix4d pose = scanner;
    pose.block<3, 1>(0, 3) += scanner.block<3, 3>(0, 0) * offset;
    return pose;
}

} // namespace

bool load_xyz(const std::string& path, SplatDataBase& cloud, Eigen::Matrix4d& pose, ProgressBase* progress,
              std::string* error, uint64_t* dropped)
{
    if (dropped)
        *dropped = 0;
    ProgressBase console;
    ProgressBase& report = progress ? *progress : console;
    report.start(100, 1, "Loading xyz file");

    TextLines lines;
    std::string why;
    if (!lines.read_file(path, why)) {
        std::cout << "Could not open file: " << path << std::endl;
        return fail(path, why, error);
    }
    report.update(1);
    std::cout << "File read." << std::endl;

    PointBlock all;
    all.count = lines.count();
    std::cout << "Importing " << lines.count() << " points." << std::endl;

    Eigen::Vector3d offset;
    uint64_t out_of_range = 0;
    if (!read_block(lines, all, Format::Xyz, Eigen::Matrix3d::Identity(), cloud, report, offset, out_of_range,
                    why))
        return fail(path, why, error);
    if (dropped)
        *dropped = out_of_range;
    if (cloud.num_points() == 0) {
        if (out_of_range > 0)
            return fail(
                path, "no point has coordinates in range (" + std::to_string(out_of_range) + " out of range)",
                error);
        return fail(path, all_blank(lines) ? "the file holds no point" : "no line holds a point (x y z)",
                    error);
    }
    pose = with_offset(Eigen::Matrix4d::Identity(), offset);
    return true;
}

bool PtxFile::open(const std::string& path, std::string* error)
{
    m_path = path;
    m_scans.clear();
    m_poses.clear();
    m_rest_error.clear();
    std::string why;
    if (!m_lines.read_file(path, why)) {
        std::cout << "Could not open file: " << path << std::endl;
        return fail(path, why, error);
    }
    std::cout << "File read." << std::endl;
    std::vector<PointBlock> blocks;
    if (!index_ptx(m_lines, blocks, m_poses, why)) {
        if (blocks.empty()) {
            m_lines = TextLines();
            return fail(path, why, error);
        }
        std::cerr << path << ": " << why << std::endl;
        m_rest_error = why;
    }
    for (const PointBlock& b : blocks)
        m_scans.push_back({b.first_line, b.count});
    std::cout << "Found " << m_scans.size() << (m_scans.size() == 1 ? " scan." : " scans.") << std::endl;
    return true;
}

bool PtxFile::read_scan(uint64_t k, SplatDataBase& cloud, Eigen::Matrix4d& pose, ProgressBase* progress,
                        std::string* error, uint64_t* dropped) const
{
    if (dropped)
        *dropped = 0;
    if (k >= m_scans.size())
        return fail(m_path, "there is no scan " + std::to_string(k + 1), error);
    ProgressBase console;
    ProgressBase& report = progress ? *progress : console;
    report.start(100, 1, "Loading ptx file");
    report.update(1);
    PointBlock block;
    block.first_line = m_scans[k].first_line;
    block.count = m_scans[k].lines;
    std::cout << "Importing scan " << k + 1 << ": " << block.count << " points." << std::endl;
    // The stored pose is a proper rotation (registration turns it, exports write it as a
    // quaternion); the rest of the header's axes (their lengths, skew and a mirror) goes into the
    // points, so that pose x point is the coordinate the file describes.
    Eigen::Matrix3d rotation, shape;
    if (!orthonormal_frame(m_poses[k].block<3, 3>(0, 0), Mirror::InShape, rotation, shape))
        return fail(m_path,
                    "scan " + std::to_string(k + 1) + ": " +
                        line_error(block.first_line - 7,
                                   "the scanner axes do not form a pose (an axis of length 0 or out of "
                                   "range, or the axes in one plane)"),
                    error);
    Eigen::Matrix4d scanner = m_poses[k];
    scanner.block<3, 3>(0, 0) = rotation;
    Eigen::Vector3d offset;
    uint64_t out_of_range = 0;
    std::string why;
    if (!read_block(m_lines, block, Format::Ptx, shape, cloud, report, offset, out_of_range, why))
        return fail(m_path, "scan " + std::to_string(k + 1) + ": " + why, error);
    if (dropped)
        *dropped = out_of_range;
    pose = with_offset(scanner, offset);
    return true;
}

} // namespace Noxa
