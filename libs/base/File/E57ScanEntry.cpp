/*
 * Turns one RangeData scan into an E57 scan entry and writes its point records. build() runs the
 * add_ steps, which put metadata into m_node, field types and ranges into m_proto, and views of
 * the point arrays into m_bufs. write() then streams those buffers, so the scan must stay
 * unchanged from build() until write() returns. check() has to come first, because it fills
 * m_grouped, m_rows and m_columns for the grid and grouping steps. The finished entry is not
 * appended here: the caller takes it from node().
 */
#include "base/File/E57ScanEntry.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cfloat>
#include <utility>

#include "base/SplatCloud/RangeData.h"
#include "base/Utils/VectorTypes.h"
#include "e57/CompressedVectorWriter.h"
#include "e57/ImageFile.h"
#include "platform/log/Log.h"

namespace Noxa {

namespace {

constexpr const char* kCartesian[3] = {"cartesianX", "cartesianY", "cartesianZ"};
constexpr const char* kColour[3] = {"colorRed", "colorGreen", "colorBlue"};

// Nodes that only carry a value are declared with the widest range.
E57::Node wide_float(double _v)
{
    // The lower bound is -DBL_MAX because DBL_MIN is the smallest positive normal double, not the
    // most negative one.
    return E57::Node::floating(_v, E57::FloatPrecision::Double, -DBL_MAX, DBL_MAX);
}
E57::Node wide_int(int64_t _v)
{
    return E57::Node::integer(_v, INT64_MIN, INT64_MAX);
}

E57::Node structure_of(std::initializer_list<std::pair<const char*, E57::Node>> _children)
{
    // Children are set in the order listed, and nested calls build the inner structures first, as
    // add_pose() does.
    E57::Node s = E57::Node::structure();
    for (const auto& [name, child] : _children)
        s.set(name, child);
    return s;
}

// Rotation of a pose's upper-left block: the trace branch, else the branch of the largest diagonal.
Eigen::Quaterniond matrix_to_quaternion(const Eigen::Matrix4d& _m)
{
    // Eigen expects a pure rotation here and does not normalise, so a scale in the block would end
    // up in the quaternion. A quarter turn about z has trace 1 and gives w = z = 0.7071, x = y =
    // 0.
    const Eigen::Matrix3d r = _m.topLeftCorner<3, 3>();
    return Eigen::Quaterniond(r);
}

} // namespace

// The point count is fixed here, and the loops and point buffers rely on it: resizing the scan
// later would leave them out of step with its arrays.
E57ScanEntry::E57ScanEntry(const RangeData& _scan) : m_scan(_scan), m_n(size_t(_scan.num_points()))
{
}

bool E57ScanEntry::check()
{
    if (m_scan.has(RangeData::kRowColIndex) && !check_grid())
        return false;
    int64_t grouped = 0;
    // A missing "GroupedBy", or a value other than 1, means no grouping, and then the header needs
    // no grid size for it.
    m_grouped = m_scan.header.getInt("GroupedBy", grouped) && grouped == 1;
    // The dimensions are read here as well because a grouped scan need not carry row and column
    // indices, in which case check_grid() has not run.
    if (m_grouped &&
        (!m_scan.header.getInt("numRows", m_rows) || !m_scan.header.getInt("numColumns", m_columns))) {
        NOXA_LOG_F(ERROR, "No grid dimension specified in header");
        return false;
    }
    return true;
}

bool E57ScanEntry::check_grid()
{
    if (!m_scan.header.getInt("numRows", m_rows) || !m_scan.header.getInt("numColumns", m_columns)) {
        NOXA_LOG_F(ERROR, "Row/Column indices available but no dimension specified in header");
        return false;
    }
    // Refused rather than written: the declared grid cannot hold the index.
    const std::vector<Vec2ui>& rc = m_scan.row_col_index();
    // The unsigned indices are widened to int64_t so that the comparison with the signed
    // dimensions is exact. With 10 rows, index 9 passes and 10 is refused; an empty scan passes
    // with whatever dimensions the header gives.
    for (size_t k = 0; k < m_n; ++k)
        if (int64_t(rc[k][0]) >= m_rows || int64_t(rc[k][1]) >= m_columns) {
            NOXA_LOG_S(ERROR) << "Exceeding bounds: " << rc[k][0] << " " << rc[k][1] << " (" << m_rows << ", "
                              << m_columns << ")";
            return false;
        }
    return true;
}

void E57ScanEntry::build(const std::string& _guid)
{
    // Call this once per entry: the nodes start afresh, but m_bufs is only appended to. A step
    // that adds a field to m_proto also adds the buffer of the same name, and the two must stay
    // paired for the writer to find the data of each field.
    m_node = E57::Node::structure();
    m_proto = E57::Node::structure();
    add_identity(_guid);
    add_pose();
    add_cartesian();
    add_grid();
    add_colour();
    add_intensity();
    add_invalid_states();
    // The prototype is complete by now, since the steps above have added the fields this scan has.
    // m_points is kept as a member because write() opens its writer on that node.
    m_points = E57::Node::compressed_vector(m_proto, E57::Node::vector(true));
    m_node.set("points", m_points);
    if (m_grouped)
        add_grouping();
}

bool E57ScanEntry::write(E57::ImageFile& _file, const BlockCheck& _go_on)
{
    {
        // The inner scope ends the points writer before the grouping writer is opened on the same
        // file.
        E57::CompressedVectorWriter writer(_file, m_points, m_bufs);
        for (size_t first = 0; first < m_n; first += kBlockPoints) {
            // The last block takes what is left: 600000 points are written as 262144, 262144 and
            // 75712.
            const size_t count = std::min(kBlockPoints, m_n - first);
            writer.write(first, count);
            // The check also runs after the last block, so a false there still abandons the
            // section although the points have been passed to the writer.
            if (_go_on && !_go_on(first + count, m_n))
                return false; // the writer's destructor leaves the section without records
        }
        writer.close();
    }
    if (!m_grouped)
        return true;
    // One record per column is few enough to write in a single call, without blocks or a check in
    // between.
    E57::CompressedVectorWriter writer(
        _file, m_groups,
        {E57::Buffer::of("startPointIndex", m_groupStart.data(), m_groupStart.size()),
         E57::Buffer::of("idElementValue", m_groupId.data(), m_groupId.size()),
         E57::Buffer::of("pointCount", m_groupCount.data(), m_groupCount.size())});
    writer.write(m_groupStart.size());
    writer.close();
    NOXA_LOG_F(INFO, "Added pointGroupingSchemes");
    return true;
}

void E57ScanEntry::add_identity(const std::string& _guid)
{
    m_node.set("guid", E57::Node::string(_guid));
    std::string name;
    m_scan.header.getString("name", name);
    // The name element is written even when the header has no name, with the string then as
    // getString() left it.
    m_node.set("name", E57::Node::string(name));
    double t0 = 0, t1 = 0;
    // The times are written as a pair or not at all: a header with only a start time yields
    // neither element.
    if (m_scan.header.getDouble("acquisitionStart", t0) && m_scan.header.getDouble("acquisitionEnd", t1)) {
        m_node.set("acquisitionStart", structure_of({{"dateTimeValue", wide_float(t0)}}));
        m_node.set("acquisitionEnd", structure_of({{"dateTimeValue", wide_float(t1)}}));
    }
}

void E57ScanEntry::add_pose()
{
    Eigen::Matrix4d sop = Eigen::Matrix4d::Identity();
    // Without a "sop" matrix the scan gets the identity pose, that is rotation (1, 0, 0, 0) and no
    // translation. The matrix is reset in case the failed read has touched it.
    if (!m_scan.header.getMatrix("sop", sop))
        sop.setIdentity();
    const Eigen::Quaterniond q = matrix_to_quaternion(sop);
    const E57::Node rotation = structure_of({{"w", wide_float(q.w())},
                                             {"x", wide_float(q.x())},
                                             {"y", wide_float(q.y())},
                                             {"z", wide_float(q.z())}});
    // The translation is the fourth column of the matrix; its bottom row is not stored.
    const E57::Node translation = structure_of(
        {{"x", wide_float(sop(0, 3))}, {"y", wide_float(sop(1, 3))}, {"z", wide_float(sop(2, 3))}});
    m_node.set("pose", structure_of({{"rotation", rotation}, {"translation", translation}}));
}

void E57ScanEntry::add_cartesian()
{
    // Single precision wins when a scan holds both kinds of coordinates. The else branch relies on
    // the constructor's precondition that at least one of them is there.
    if (m_scan.has(RangeData::kCartesianCoords))
        add_cartesian_fields(m_scan.cartesian_coords(), true);
    else
        add_cartesian_fields(m_scan.cartesian_dcoords(), false);
}

// The coordinates with their box, padded by a millimetre on every side so that a flat scan still
// has a volume; an empty scan gets a box around the origin.
template <class V> void E57ScanEntry::add_cartesian_fields(const std::vector<V>& _points, bool _single)
{
    double lo[3], hi[3];
    // The box starts inside out, so the first point sets both ends. A NaN coordinate leaves it
    // unchanged, because std::min and std::max keep their first argument when the comparison is
    // false.
    std::fill(lo, lo + 3, 3.4028234663852886e38);
    std::fill(hi, hi + 3, -3.4028234663852886e38);
    for (size_t k = 0; k < m_n; ++k)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], double(_points[k][a]));
            hi[a] = std::max(hi[a], double(_points[k][a]));
        }
    if (m_n == 0)
        std::fill(lo, lo + 3, 0.0), std::fill(hi, hi + 3, 0.0);
    const double pad = _single ? double(0.001f) : 0.001;
    // An empty vector has no element 0 to point at, so the buffers then get a null base with a
    // count of 0.
    const auto* base = _points.empty() ? nullptr : _points[0].data();
    E57::Node bounds = E57::Node::structure();
    for (int a = 0; a < 3; ++a) {
        // With x from 2 to 6 the centre is 4 and the half width 2.001, giving 1.999 to 6.001. A
        // flat scan with every z at 5 gets 4.999 to 5.001. The centre also serves as the
        // prototype's own value, which must lie inside the declared range.
        const double h = (hi[a] - lo[a]) / 2 + pad, c = (hi[a] + lo[a]) / 2;
        lo[a] = c - h;
        hi[a] = c + h;
        m_proto.set(kCartesian[a], E57::Node::floating(
                                       c, _single ? E57::FloatPrecision::Single : E57::FloatPrecision::Double,
                                       lo[a], hi[a]));
        // The coordinates are interleaved, so each axis starts at its own offset and steps by
        // sizeof(V) from point to point.
        m_bufs.push_back(
            E57::Buffer::of(kCartesian[a], base ? base + a : base, m_n, false, false, sizeof(V)));
        bounds.set(std::string(1, char('x' + a)) + "Minimum", wide_float(lo[a]));
        bounds.set(std::string(1, char('x' + a)) + "Maximum", wide_float(hi[a]));
    }
    m_node.set("cartesianBounds", bounds);
}

void E57ScanEntry::add_grid()
{
    if (!m_scan.has(RangeData::kRowColIndex))
        return;
    // The highest index is one less than the dimension: 10 rows declare 0 to 9. The clamp keeps
    // the upper bound from falling below the lower one when a dimension is 0.
    m_proto.set("rowIndex", E57::Node::integer(0, 0, std::max<int64_t>(m_rows - 1, 0)));
    m_proto.set("columnIndex", E57::Node::integer(0, 0, std::max<int64_t>(m_columns - 1, 0)));
    const std::vector<Vec2ui>& rc = m_scan.row_col_index();
    const uint32_t* base = rc.empty() ? nullptr : rc[0].data();
    m_bufs.push_back(E57::Buffer::of("rowIndex", base, m_n, false, false, sizeof(Vec2ui)));
    m_bufs.push_back(
        E57::Buffer::of("columnIndex", base ? base + 1 : base, m_n, false, false, sizeof(Vec2ui)));
    m_node.set("indexBounds", structure_of({{"rowMinimum", wide_int(0)},
                                            {"rowMaximum", wide_int(m_rows - 1)},
                                            {"columnMinimum", wide_int(0)},
                                            {"columnMaximum", wide_int(m_columns - 1)},
                                            {"returnMinimum", wide_int(0)},
                                            {"returnMaximum", wide_int(0)}}));
}

void E57ScanEntry::add_colour()
{
    if (m_scan.has(RangeData::kRGB8)) {
        const std::vector<Vec3uc>& rgb = m_scan.rgb8();
        const uint8_t* base = rgb.empty() ? nullptr : rgb[0].data();
        E57::Node limits = E57::Node::structure();
        // The channels share one array of three-byte elements: channel c starts at byte c and
        // advances by sizeof(Vec3uc).
        for (int c = 0; c < 3; ++c) {
            m_proto.set(kColour[c], E57::Node::integer(0, 0, 255));
            m_bufs.push_back(
                E57::Buffer::of(kColour[c], base ? base + c : base, m_n, false, false, sizeof(Vec3uc)));
            limits.set(std::string(kColour[c]) + "Minimum", wide_int(0));
            limits.set(std::string(kColour[c]) + "Maximum", wide_int(255));
        }
        m_node.set("colorLimits", limits);
    }
    // These formats do not stop the export: the scan is written without them, and 8-bit colour,
    // when present, has already been added above.
    if (m_scan.has(RangeData::kRGB16) || m_scan.has(RangeData::kRGB32))
        NOXA_LOG_F(WARNING, "Unsupported color format.");
    if (m_scan.has(RangeData::kNormals))
        NOXA_LOG_F(WARNING, "Export normals to e57 file not supported.");
}

void E57ScanEntry::add_intensity()
{
    if (m_scan.has(RangeData::kIntensities)) {
        const std::vector<float>& v = m_scan.intensities();
        float imin = 3.4028235e38f, imax = -3.4028235e38f;
        // Values from 0.2 to 0.9 keep the declared range 0 to 1, while values from -3 to 40
        // declare -3 to 40. The limits element records the measured extremes in either case.
        for (float x : v) {
            imin = std::min(imin, x);
            imax = std::max(imax, x);
        }
        // Declared 0 to 1, widened when the values reach beyond so that they can be stored.
        m_proto.set("intensity",
                    E57::Node::floating(0.0, E57::FloatPrecision::Single, std::min(0.0, double(imin)),
                                        std::max(1.0, double(imax))));
        m_bufs.push_back(E57::Buffer::of("intensity", v.data(), m_n));
        m_node.set("intensityLimits", structure_of({{"intensityMinimum", wide_float(double(imin))},
                                                    {"intensityMaximum", wide_float(double(imax))}}));
    } else if (m_scan.has(RangeData::kIntensities8)) {
        // Eight-bit intensities are used only when there are no float ones. Their limits are the
        // full range of the type, so the values need no pass.
        m_proto.set("intensity", E57::Node::integer(0, 0, 255));
        m_bufs.push_back(E57::Buffer::of("intensity", m_scan.intensities8().data(), m_n));
        m_node.set("intensityLimits",
                   structure_of({{"intensityMinimum", wide_int(0)}, {"intensityMaximum", wide_int(255)}}));
    }
}

// Points that are not valid (invalid or filtered) carry 1; without such a point there is no field.
void E57ScanEntry::add_invalid_states()
{
    if (!m_scan.has(RangeData::kStatusBits))
        return;
    const std::vector<unsigned char>& status = m_scan.status_bits();
    // The flags live in a member because the buffer made below points at them until write() has
    // run; a local vector would be gone by then.
    m_invalid.assign(m_n, 0);
    bool any = false;
    for (size_t k = 0; k < m_n; ++k)
        if (status[k] & (RangeData::kStatusInvalid | RangeData::kStatusFiltered)) {
            m_invalid[k] = 1;
            any = true;
        }
    if (!any)
        return;
    // The declared range reaches 2, although this method stores only 0 and 1.
    m_proto.set("cartesianInvalidState", E57::Node::integer(0, 0, 2));
    m_bufs.push_back(E57::Buffer::of("cartesianInvalidState", m_invalid.data(), m_n));
}

// The points lie column after column, numRows per column: one group record per column.
void E57ScanEntry::add_grouping()
{
    // With 100 rows and 3 columns the groups start at points 0, 100 and 200, have ids 0, 1 and 2
    // and count 100 points each. The largest start index declared is 299.
    const int64_t R = m_rows, C = m_columns;
    E57::Node gp =
        structure_of({{"startPointIndex", E57::Node::integer(0, 0, std::max<int64_t>(C * R - 1, 0))},
                      {"idElementValue", E57::Node::integer(0, 0, std::max<int64_t>(C - 1, 0))},
                      {"pointCount", E57::Node::integer(0, 0, std::max<int64_t>(R, 0))}});
    // These records form a compressed vector of their own, separate from the points, and the node
    // is kept so that write() can fill it.
    m_groups = E57::Node::compressed_vector(gp, E57::Node::vector(true));
    const E57::Node byLine =
        structure_of({{"idElementName", E57::Node::string("columnIndex")}, {"groups", m_groups}});
    m_node.set("pointGroupingSchemes", structure_of({{"groupingByLine", byLine}}));
    // A negative column count is taken as none, so the conversion to size_t cannot wrap to a huge
    // size.
    const size_t groups = size_t(std::max<int64_t>(C, 0));
    m_groupStart.resize(groups);
    m_groupId.resize(groups);
    m_groupCount.assign(groups, R);
    for (size_t i = 0; i < groups; ++i) {
        m_groupStart[i] = int64_t(i) * R;
        m_groupId[i] = int64_t(i);
    }
}

} // namespace Noxa
