/*
 * Turns the records of one scan's compressed vector into per-point properties in three steps that
 * must run in the order prepare(), read(), finish(). The state they share is the property handles
 * and temporary arrays: whatever prepare() leaves set decides which fields read() binds to the
 * file reader and which conversions finish() runs. Fields whose final form equals their stored
 * form go straight into the property, others pass through a wider temporary array. finish() first
 * measures the raw values where no stated range will do (Extents), then fills a table of pointers
 * and factors (Conversions) and applies it block by block. Its conversions work in place, so it
 * runs once per read.
 */
#include "base/File/E57FieldReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <Eigen/Core>

#include "base/File/E57Log.h"
#include "base/File/E57ScanStorage.h"
#include "base/SplatCloud/RangeData.h"
#include "base/Utils/VectorTypes.h"
#include "e57/CompressedVectorReader.h"
#include "e57/ImageFile.h"
#include "platform/log/Log.h"

namespace Noxa {

namespace {

// The position in each table is the component of the triple the field is stored in, so the order
// of the names matters. The colour names also serve as prefixes of the limit names, as in
// "colorRedMinimum".
constexpr const char* kCartesian[3] = {"cartesianX", "cartesianY", "cartesianZ"};
constexpr const char* kSpherical[3] = {"sphericalRange", "sphericalAzimuth", "sphericalElevation"};
constexpr const char* kColour[3] = {"colorRed", "colorGreen", "colorBlue"};
constexpr const char* kNormal[3] = {"nor:normalX", "nor:normalY", "nor:normalZ"};

constexpr const char* kIntensityInvalid = "isIntensityInvalid";
constexpr const char* kColourInvalid = "isColorInvalid";
// What a point whose colour was not measured shows: a neutral grey, neither black nor a colour.
const Vec3uc kUnmeasuredColour(128, 128, 128);

constexpr float kDegreesPerRadian = 57.29578f;
constexpr double kPi = 3.141592653589793;

// Beyond this distance from the origin single precision no longer keeps a tenth of a millimetre.
constexpr double kFarFromOrigin = 2000.0;
// One row per axis, the minimum before the maximum; may_lie_far() relies on that order.
constexpr const char* kBoundNames[3][2] = {
    {"xMinimum", "xMaximum"}, {"yMinimum", "yMaximum"}, {"zMinimum", "zMaximum"}};

// Below this many points the conversions run on the calling thread alone; above, in blocks of kBlock.
constexpr int64_t kParallelFrom = 1 << 14;
// The last block may be shorter: 100000 points make two blocks, of 65536 and 34464 points.
constexpr int64_t kBlock = 1 << 16;

// The reference leads into the scan's own storage. Pointers taken from it end up in the read
// buffers and in Conversions, so the properties must not be added, removed or resized while those
// are in use.
template <class T> std::vector<T>& array_of(RangeData& _scan, PropertyHandle _h)
{
    return _scan.property_array<T>(_h).data();
}

// A temporary array of `_count` values, zeroed on all threads (a record that does not come stays 0).
template <class T> std::unique_ptr<T[]> zeroed_array(size_t _count)
{
    // `new T[_count]` leaves numbers uninitialised, so the zeroes come from the call after it.
    std::unique_ptr<T[]> values(new T[_count]);
    map_pages(values.get(), _count * sizeof(T), true);
    return values;
}

// Whether each of three fields is a scaled integer (read scaled), after `_caption` on the detail log.
void scaled_flags(const E57::Node& _proto, const char* const (&_fields)[3], const char* _caption,
                  bool (&_scaled)[3])
{
    // The three fields must exist; the callers check that with has() first.
    for (int a = 0; a < 3; ++a)
        _scaled[a] = _proto.get(_fields[a]).type() == E57::NodeType::ScaledInteger;
    NOXA_VLOG_F(kE57Detail, "\t\t%s%d, %d, %d", _caption, _scaled[0], _scaled[1], _scaled[2]);
}

// Three fields bound to the three components of a packed triple property.
template <class V>
void bind_triple(std::vector<V>& _values, const char* const (&_fields)[3], const bool (&_scaled)[3],
                 bool _convert, std::vector<E57::Buffer>& _bufs)
{
    using S = std::remove_reference_t<decltype(_values[0][0])>;
    // The buffers step from point to point by sizeof(V) and from component to component by one S.
    // For three floats, y starts 4 bytes after x and the next x 12 bytes after the last. Padding
    // in V would break the offsets of code that treats the triple as three plain values.
    static_assert(sizeof(V) == 3 * sizeof(S), "triples must be packed");
    // An empty vector has no first element to take an address from, so the base stays null and no
    // component offset is added to it.
    S* base = _values.empty() ? nullptr : _values[0].data();
    for (int a = 0; a < 3; ++a)
        _bufs.push_back(E57::Buffer::of(_fields[a], base ? base + a : base, _values.size(), _convert,
                                        _scaled[a], sizeof(V)));
}

} // namespace

// The point count is taken once here and sizes the temporary arrays and the buffers, so the scan
// must keep that count until finish() is done. The scan is held by reference and must outlive the
// reader.
E57FieldReader::E57FieldReader(const E57::Node& _scanNode, const E57::Node& _points, RangeData& _scan)
    : m_node(_scanNode), m_points(_points), m_proto(_points.prototype()), m_scan(_scan),
      m_n(size_t(_scan.num_points()))
{
}

// The order carries two dependencies. The Cartesian group comes before the spherical one because
// it has first claim on the invalid state, and colour comes before the scalars because the colour
// flag is looked for only once "RGB8" exists. When colour fails, the properties added before it
// stay in the scan.
bool E57FieldReader::prepare()
{
    for (int64_t i = 0; i < m_proto.child_count(); ++i)
        NOXA_VLOG_F(kE57Detail, "\t\t%s", m_proto.child(i).element_name().c_str());
    prepare_grid();
    prepare_cartesian();
    prepare_spherical();
    if (!prepare_colour())
        return false;
    prepare_normals();
    prepare_scalars();
    return true;
}

// Both index fields are needed, since a row without a column gives no cell. The declared limits
// are kept just for comparison in the log.
void E57FieldReader::prepare_grid()
{
    if (!has("rowIndex") || !has("columnIndex"))
        return;
    const E57::Node rn = m_proto.get("rowIndex"), cn = m_proto.get("columnIndex");
    m_declared[0] = rn.integer_minimum();
    m_declared[1] = rn.integer_maximum();
    m_declared[2] = cn.integer_minimum();
    m_declared[3] = cn.integer_maximum();
    NOXA_VLOG_F(kE57Detail, "\t\tDeclared rowIndex: %lld - %lld, columnIndex: %lld - %lld",
                (long long)m_declared[0], (long long)m_declared[1], (long long)m_declared[2],
                (long long)m_declared[3]);
    // The grid is taken from the indices read: without a point there is none.
    if (m_n == 0) {
        // Tells read() that index fields were there, so that a scan of zero points with nothing
        // but a grid still counts as read although no buffer is bound.
        m_gridSkipped = true;
        return;
    }
    m_rowCol = get_or_add_mapped<Vec2ui>(m_scan, "RowColIndex");
}

void E57FieldReader::prepare_cartesian()
{
    if (!has(kCartesian[0]) || !has(kCartesian[1]) || !has(kCartesian[2]))
        return;
    scaled_flags(m_proto, kCartesian, "Scale cartesians: ", m_cartesianScaled);
    // These offsets are for the log. The reader applies the scaling itself when a buffer is bound
    // as scaled.
    double offset[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a)
        if (m_cartesianScaled[a])
            offset[a] = m_proto.get(kCartesian[a]).offset();
    NOXA_VLOG_F(kE57Detail, "\t\tOffset cartesians: %g %g %g", offset[0], offset[1], offset[2]);
    // The single precision property is added even when the values are read as doubles: it is where
    // finish() writes the narrowed result.
    m_cartesian = get_or_add_mapped<Vec3f>(m_scan, "CartesianCoords");
    // Far from the origin single precision loses the resolution: such coordinates are read in
    // double precision, and finish() keeps them relative to their centre.
    if (may_lie_far()) {
        NOXA_VLOG_F(kE57Detail, "\t\tCartesians read in double precision");
        m_cartesianD = zeroed_array<double>(3 * m_n);
    }
    // Claimed before prepare_spherical() runs, which takes its own state only if none is set yet.
    if (has("cartesianInvalidState"))
        m_invalidField = "cartesianInvalidState";
}

// By the scan's "cartesianBounds" when it has them all, else by the fields' declared ranges;
// without either the points may lie anywhere.
bool E57FieldReader::may_lie_far() const
{
    double lo[3], hi[3];
    const E57::Node bounds = m_node.find("cartesianBounds");
    // `known` ends the loop at the first missing or senseless bound, and then the stated box is
    // dropped as a whole rather than mixed with declared ranges. A minimum equal to its maximum is
    // accepted, since a flat scan still has a position.
    bool known = bounds && bounds.type() == E57::NodeType::Structure;
    for (int a = 0; a < 3 && known; ++a)
        known = number_value(bounds.find(kBoundNames[a][0]), lo[a]) &&
                number_value(bounds.find(kBoundNames[a][1]), hi[a]) && std::isfinite(lo[a]) &&
                std::isfinite(hi[a]) && lo[a] <= hi[a];
    if (!known)
        for (int a = 0; a < 3; ++a) {
            const E57Range r = declared_range(m_proto.get(kCartesian[a]));
            // Tested for finite ends and not with usable(), because a field with a single possible
            // value still tells where the points lie. One axis without limits is enough to require
            // double precision.
            if (!std::isfinite(r.lo) || !std::isfinite(r.hi))
                return true;
            lo[a] = r.lo;
            hi[a] = r.hi;
        }
    // the farthest corner of the box
    double far2 = 0;
    // Per axis the end with the larger square is the farther one. With x in -10..1990, y in 0..300
    // and z in 0..50 the sum is 3960100 + 90000 + 2500 = 4052600, above 2000 squared = 4000000, so
    // the points may lie far although no single axis reaches 2000.
    for (int a = 0; a < 3; ++a)
        far2 += std::max(lo[a] * lo[a], hi[a] * hi[a]);
    return far2 > kFarFromOrigin * kFarFromOrigin;
}

void E57FieldReader::prepare_spherical()
{
    if (!has(kSpherical[0]) || !has(kSpherical[1]) || !has(kSpherical[2]))
        return;
    scaled_flags(m_proto, kSpherical, "Scale sphericals: ", m_sphericalScaled);
    m_spherical = get_or_add_mapped<Vec3f>(m_scan, "SphericalCoords");
    // Without a Cartesian invalid state the spherical one marks the points the scanner could not measure.
    if (!m_invalidField && has("sphericalInvalidState"))
        m_invalidField = "sphericalInvalidState";
}

// A scan without the three colour fields is not an error and returns true; false is kept for a
// field of a kind that cannot be turned into a number.
bool E57FieldReader::prepare_colour()
{
    if (!has(kColour[0]) || !has(kColour[1]) || !has(kColour[2]))
        return true;
    bool bytes = true;
    for (int c = 0; c < 3; ++c) {
        const E57::Node n = m_proto.get(kColour[c]);
        const E57::NodeType type = n.type();
        if (type != E57::NodeType::Integer && type != E57::NodeType::ScaledInteger &&
            type != E57::NodeType::Float) {
            NOXA_LOG_F(ERROR, "Unsupported color format");
            return false;
        }
        // Stays true only if all three fields are plain integers declared 0..255. A single other
        // field sends the three of them through the float array, since they are read and converted
        // together.
        bytes =
            bytes && type == E57::NodeType::Integer && n.integer_minimum() == 0 && n.integer_maximum() == 255;
        m_colourScaled[c] = type == E57::NodeType::ScaledInteger;
        // The declared range goes first and the scan's limits second. If neither is usable the
        // range is left so, which finish() takes as the sign to measure the values.
        m_colourRange[c] = declared_range(n);
        if (!m_colourRange[c].usable())
            m_colourRange[c] = stated_range(m_node, "colorLimits", std::string(kColour[c]) + "Minimum",
                                            std::string(kColour[c]) + "Maximum");
    }
    m_rgb = get_or_add_mapped<Vec3uc>(m_scan, "RGB8");
    if (!bytes) {
        NOXA_VLOG_F(kE57Detail, "\t\tColours scaled into 0..255");
        // Three floats per point, freed at the end of finish(). A non-null array is also what
        // makes bind_colour() and finish() choose the scaled path.
        m_colourRead = zeroed_array<float>(3 * m_n);
    }
    return true;
}

// Normals need no step in finish(): the values stay as the read delivers them.
void E57FieldReader::prepare_normals()
{
    if (!has(kNormal[0]) || !has(kNormal[1]) || !has(kNormal[2]))
        return;
    scaled_flags(m_proto, kNormal, "Scale normals: ", m_normalsScaled);
    m_normals = get_or_add_mapped<Vec3f>(m_scan, "Normals");
}

void E57FieldReader::prepare_scalars()
{
    if (has("intensity"))
        m_intensity = get_or_add_mapped<float>(m_scan, "Intensities");
    if (has("timeStamp"))
        m_time = get_or_add_mapped<double>(m_scan, "TimeStamps");
    // A flag is of use only with the value it qualifies: finish() writes through the flag into the
    // intensity or colour array, so that property must exist first.
    if (m_intensity != kNoProperty)
        prepare_flag(kIntensityInvalid, m_intensityInvalid);
    if (m_rgb != kNoProperty)
        prepare_flag(kColourInvalid, m_colourInvalid);
}

// On false `_flags` stays null, and the later steps test that pointer instead of the result.
bool E57FieldReader::prepare_flag(const char* _field, std::unique_ptr<uint8_t[]>& _flags)
{
    const E57::Node n = m_proto.find(_field);
    if (!n)
        return false;
    // Read into bytes: a wider kind could hold values a byte cannot, which would fail the whole read.
    if (n.type() != E57::NodeType::Integer || n.integer_minimum() < 0 || n.integer_maximum() > 255) {
        NOXA_LOG_F(WARNING, "Field %s ignored: not an integer field within 0..255", _field);
        return false;
    }
    _flags.reset(new uint8_t[m_n]); // every byte is read
    return true;
}

// Binds the fields in groups, then has them filled in a single pass over the records. The buffers
// are moved into the reader and must not be used here afterwards.
bool E57FieldReader::read(E57::ImageFile& _file)
{
    std::vector<E57::Buffer> bufs;
    bind_grid(bufs);
    bind_cartesian(bufs);
    bind_spherical(bufs);
    bind_colour(bufs);
    bind_normals(bufs);
    bind_scalars(bufs);
    bind_flags(bufs);
    // Tested before the point count, so a scan of zero points with no field known here still gives
    // false, while one with only grid fields gives true.
    if (bufs.empty() && !m_gridSkipped)
        return false;
    if (m_n == 0)
        return true; // a scan of zero points is read completely
    E57::CompressedVectorReader reader(_file, m_points, std::move(bufs));
    const size_t got = reader.read();
    reader.close();
    return got > 0;
}

// Row and column share one pair per point: the row goes to the first component, the column to the
// second, and the stride is the size of the pair.
void E57FieldReader::bind_grid(std::vector<E57::Buffer>& _bufs)
{
    if (m_rowCol == kNoProperty)
        return;
    // Read as signed 32-bit values into the unsigned pairs; finish_grid shifts them by the minimum.
    std::vector<Vec2ui>& rc = array_of<Vec2ui>(m_scan, m_rowCol);
    // Both types are 32 bits wide, so the bits are kept. An index of -3 reads as 4294967293
    // through the unsigned type until finish() has shifted it, so nothing may use these pairs as
    // indices in between.
    int32_t* base = rc.empty() ? nullptr : reinterpret_cast<int32_t*>(rc[0].data());
    _bufs.push_back(E57::Buffer::of("rowIndex", base, m_n, true, false, sizeof(Vec2ui)));
    _bufs.push_back(E57::Buffer::of("columnIndex", base ? base + 1 : base, m_n, true, false, sizeof(Vec2ui)));
}

void E57FieldReader::bind_cartesian(std::vector<E57::Buffer>& _bufs)
{
    // The three values of point k lie at 3k, 3k + 1 and 3k + 2, hence the stride of three doubles.
    // The property itself is not bound in this case.
    if (m_cartesianD) {
        for (int a = 0; a < 3; ++a)
            _bufs.push_back(E57::Buffer::of(kCartesian[a], m_cartesianD.get() + a, m_n, true,
                                            m_cartesianScaled[a], 3 * sizeof(double)));
    } else if (m_cartesian != kNoProperty) {
        bind_triple(array_of<Vec3f>(m_scan, m_cartesian), kCartesian, m_cartesianScaled, true, _bufs);
    }
    bind_invalid_state("cartesianInvalidState", _bufs);
}

// Called for both the Cartesian and the spherical state; the name comparison lets through just the
// one chosen in prepare(), so `m_invalid` is allocated and bound at most once.
void E57FieldReader::bind_invalid_state(const char* _field, std::vector<E57::Buffer>& _bufs)
{
    if (!m_invalidField || std::strcmp(m_invalidField, _field) != 0)
        return;
    m_invalid.reset(new uint8_t[m_n]); // every byte is read
    _bufs.push_back(E57::Buffer::of(_field, m_invalid.get(), m_n, true));
}

void E57FieldReader::bind_spherical(std::vector<E57::Buffer>& _bufs)
{
    if (m_spherical != kNoProperty)
        bind_triple(array_of<Vec3f>(m_scan, m_spherical), kSpherical, m_sphericalScaled, true, _bufs);
    bind_invalid_state("sphericalInvalidState", _bufs);
}

void E57FieldReader::bind_colour(std::vector<E57::Buffer>& _bufs)
{
    // The byte path is taken for plain integer fields alone, so there is nothing to scale or
    // convert.
    static const bool kRaw[3] = {false, false, false};
    if (m_colourRead) {
        for (int c = 0; c < 3; ++c)
            _bufs.push_back(E57::Buffer::of(kColour[c], m_colourRead.get() + c, m_n, true, m_colourScaled[c],
                                            3 * sizeof(float)));
    } else if (m_rgb != kNoProperty) {
        bind_triple(array_of<Vec3uc>(m_scan, m_rgb), kColour, kRaw, false, _bufs);
    }
}

void E57FieldReader::bind_normals(std::vector<E57::Buffer>& _bufs)
{
    if (m_normals != kNoProperty)
        bind_triple(array_of<Vec3f>(m_scan, m_normals), kNormal, m_normalsScaled, true, _bufs);
}

void E57FieldReader::bind_scalars(std::vector<E57::Buffer>& _bufs)
{
    // Scaled integers are read scaled because declared_range() gives scaled units too; range and
    // values must agree for the division in finish().
    if (m_intensity != kNoProperty)
        _bufs.push_back(E57::Buffer::of("intensity", array_of<float>(m_scan, m_intensity).data(), m_n, true,
                                        m_proto.get("intensity").type() == E57::NodeType::ScaledInteger));
    if (m_time != kNoProperty)
        _bufs.push_back(
            E57::Buffer::of("timeStamp", array_of<double>(m_scan, m_time).data(), m_n, true, false));
}

void E57FieldReader::bind_flags(std::vector<E57::Buffer>& _bufs)
{
    if (m_intensityInvalid)
        _bufs.push_back(E57::Buffer::of(kIntensityInvalid, m_intensityInvalid.get(), m_n, true));
    if (m_colourInvalid)
        _bufs.push_back(E57::Buffer::of(kColourInvalid, m_colourInvalid.get(), m_n, true));
}

// The ranges of the values read, over the points that are not invalid; the grid indices over all.
struct E57FieldReader::Extents
{
    // The starting values are the neutral ones for minimum and maximum: merging a block that held
    // no usable value changes nothing. Colour has one range for its three channels together, so
    // scaling by it keeps their proportions.
    E57Range intensity, colour, cartesian[3];
    int64_t rowLo = INT64_MAX, rowHi = INT64_MIN, colLo = INT64_MAX, colHi = INT64_MIN;

    // The result does not depend on the order of merging, which lets threads deliver their blocks
    // as they finish.
    void add(const Extents& _other)
    {
        intensity.add(_other.intensity);
        colour.add(_other.colour);
        for (int a = 0; a < 3; ++a)
            cartesian[a].add(_other.cartesian[a]);
        rowLo = std::min(rowLo, _other.rowLo);
        rowHi = std::max(rowHi, _other.rowHi);
        colLo = std::min(colLo, _other.colLo);
        colHi = std::max(colHi, _other.colHi);
    }
};

// The per-point conversions after the read, for any range of points. A pointer is null when its
// conversion does not apply.
struct E57FieldReader::Conversions
{
    // The raw index pairs, changed in place; null also when the smallest row and column are both
    // 0, as there is nothing to shift.
    Vec2ui* rowCol = nullptr;
    int64_t rowMin = 0, colMin = 0;
    uint8_t* status = nullptr;
    const uint8_t* invalid = nullptr;
    Vec3f* spherical = nullptr;
    float* intensity = nullptr;
    // Subtracted and divided by, so the span must not be zero; finish() sets it from usable ranges
    // only.
    double intensityMin = 0.0, intensitySpan = 1.0;
    float* intensityOf = nullptr; // with `intensityInvalid`
    const uint8_t* intensityInvalid = nullptr;
    const float* colourIn = nullptr;
    Vec3uc* colourOut = nullptr;
    double colourMin[3] = {0, 0, 0}, colourScale[3] = {1, 1, 1};
    Vec3uc* colourOf = nullptr; // with `colourInvalid`
    const uint8_t* colourInvalid = nullptr;
    const double* cartesianIn = nullptr;
    Vec3f* cartesianOut = nullptr;
    double offset[3] = {0, 0, 0};

    // Touches only the points in _begin.._end - 1, so different blocks can run at once without a
    // lock. The blocks must not overlap: scaling an intensity or converting an angle twice would
    // give a wrong value.
    void apply(int64_t _begin, int64_t _end) const
    {
        if (rowCol)
            grid(_begin, _end);
        // Any state other than zero counts as invalid.
        if (invalid)
            for (int64_t k = _begin; k < _end; ++k)
                RangeData::set_status_bit(status[k], RangeData::kStatusInvalid, invalid[k] != 0);
        if (spherical)
            spherical_angles(_begin, _end);
        // With a range of 0..4095 the value 819 becomes 0.2. Nothing is clamped: 5000 in the same
        // range gives about 1.22.
        if (intensity)
            for (int64_t k = _begin; k < _end; ++k)
                intensity[k] = float((double(intensity[k]) - intensityMin) / intensitySpan);
        if (intensityInvalid)
            for (int64_t k = _begin; k < _end; ++k)
                if (intensityInvalid[k])
                    intensityOf[k] = std::numeric_limits<float>::quiet_NaN();
        if (colourIn)
            colours(_begin, _end);
        // Comes after colours(), which writes all three components of each point and would
        // overwrite the grey.
        if (colourInvalid)
            for (int64_t k = _begin; k < _end; ++k)
                if (colourInvalid[k])
                    colourOf[k] = kUnmeasuredColour;
        if (cartesianIn)
            for (int64_t k = _begin; k < _end; ++k) {
                // The offset is taken off in double precision and only the small rest is narrowed.
                // Near 500000 a float moves in steps of 1/32, so 500000.1234 would lose its
                // decimals, while 0.1234 after an offset of 500000 keeps them.
                const double* p = cartesianIn + 3 * k;
                cartesianOut[k] =
                    Vec3f(float(p[0] - offset[0]), float(p[1] - offset[1]), float(p[2] - offset[2]));
            }
    }

    // The signed values read become indices from the smallest ones.
    void grid(int64_t _begin, int64_t _end) const
    {
        for (int64_t k = _begin; k < _end; ++k) {
            // Copies the bits out as signed values, undoing the unsigned storage. The difference
            // is formed in 64 bits and fits an unsigned 32-bit index even between the extremes of
            // the signed type. With a smallest row of -3, the rows -3 and 5 become 0 and 8.
            int32_t read[2];
            std::memcpy(read, rowCol[k].data(), sizeof(read));
            rowCol[k] = Vec2ui(uint32_t(int64_t(read[0]) - rowMin), uint32_t(int64_t(read[1]) - colMin));
        }
    }

    // (range, azimuth, elevation) in radians become (range, azimuth, polar angle from +z) in degrees:
    // the horizon (elevation 0) has the polar angle 90.
    void spherical_angles(int64_t _begin, int64_t _end) const
    {
        for (int64_t k = _begin; k < _end; ++k) {
            Vec3f& s = spherical[k];
            // An elevation of a quarter of pi becomes a polar angle of 45; straight up gives 0 and
            // straight down 180.
            s = Vec3f(s[0], s[1] * kDegreesPerRadian, 90.0f - s[2] * kDegreesPerRadian);
        }
    }

    // Rounded into 0..255; values outside the range are clamped, values that are no number are 0.
    void colours(int64_t _begin, int64_t _end) const
    {
        for (int64_t k = _begin; k < _end; ++k)
            for (int c = 0; c < 3; ++c) {
                // Adding 0.5 before cutting off the fraction rounds to the nearest step. For a
                // range of 0..65535 the scale is 1/257, so 32896 gives 128.5 and is stored as 128.
                // The comparisons come before the cast because casting a value that does not fit a
                // byte is undefined; NaN fails both of them and ends as 0.
                const double t = (double(colourIn[3 * k + c]) - colourMin[c]) * colourScale[c] + 0.5;
                colourOut[k][c] = t >= 255.0 ? uint8_t(255) : t > 0.0 ? uint8_t(t) : uint8_t(0);
            }
    }
};

// Must run on the values as read, before a conversion touches them. Ranges that were not asked for
// stay empty, and with nothing asked for the points are not visited.
E57FieldReader::Extents E57FieldReader::data_extents(bool _grid, bool _intensity, bool _colour,
                                                     bool _cartesian) const
{
    Extents all;
    if (!_grid && !_intensity && !_colour && !_cartesian)
        return all;
    // A null pointer switches its part of the loop off.
    const Vec2ui* rowCol = _grid ? array_of<Vec2ui>(m_scan, m_rowCol).data() : nullptr;
    const float* intensity = _intensity ? array_of<float>(m_scan, m_intensity).data() : nullptr;
    const float* colour = _colour ? m_colourRead.get() : nullptr;
    const double* xyz = _cartesian ? m_cartesianD.get() : nullptr;
    const uint8_t* invalid = m_invalid.get();
    const uint8_t* intensityInvalid = m_intensityInvalid.get();
    const uint8_t* colourInvalid = m_colourInvalid.get();
    // Rounded up, so a last partial block counts; no points give no blocks.
    const int64_t n = int64_t(m_n), blocks = (n + kBlock - 1) / kBlock;
#pragma omp parallel for schedule(dynamic) if (n >= kParallelFrom)
    for (int64_t b = 0; b < blocks; ++b) {
        // Each block gathers its own extents, so the threads meet only once per block, in the
        // critical merge below.
        Extents part;
        for (int64_t k = b * kBlock, end = std::min(n, (b + 1) * kBlock); k < end; ++k) {
            if (rowCol) { // the signed values as read
                int32_t read[2];
                std::memcpy(read, rowCol[k].data(), sizeof(read));
                part.rowLo = std::min(part.rowLo, int64_t(read[0]));
                part.rowHi = std::max(part.rowHi, int64_t(read[0]));
                part.colLo = std::min(part.colLo, int64_t(read[1]));
                part.colHi = std::max(part.colHi, int64_t(read[1]));
            }
            // Placed after the grid part, since an invalid point still occupies a cell of the
            // grid.
            if (invalid && invalid[k])
                continue;
            // Leaves out flagged intensities, whose stored number could otherwise stretch the
            // range for the measured ones.
            if (intensity && !(intensityInvalid && intensityInvalid[k]))
                part.intensity.add(double(intensity[k]));
            if (colour && !(colourInvalid && colourInvalid[k]))
                for (int c = 0; c < 3; ++c)
                    part.colour.add(double(colour[3 * k + c]));
            if (xyz)
                for (int a = 0; a < 3; ++a)
                    part.cartesian[a].add(xyz[3 * k + a]);
        }
#pragma omp critical(e57_field_extents)
        all.add(part);
    }
    return all;
}

// The intensity field must exist. The result may be unusable, when neither the scan nor the field
// gives a range; finish() then measures the values.
E57Range E57FieldReader::stated_intensity_range() const
{
    const E57::Node field = m_proto.get("intensity");
    const E57Range declared = declared_range(field);
    // A float field declared 0..1 holds intensities that are already in 0..1 (writers, ours among
    // them, then state the values' own extent as the limits): they are not stretched again.
    if (field.type() == E57::NodeType::Float && declared.lo == 0.0 && declared.hi == 1.0)
        return declared;
    const E57Range limits = stated_range(m_node, "intensityLimits", "intensityMinimum", "intensityMaximum");
    return limits.usable() ? limits : declared;
}

// Far from the origin the points are kept relative to the rounded centre of their bounds, which
// the pose then carries.
bool E57FieldReader::fold_offset(const Extents& _data, double (&_offset)[3])
{
    double centre[3], length2 = 0;
    for (int a = 0; a < 3; ++a) {
        // An axis without a valid value still has its infinite starting bounds, from which no
        // centre can be formed.
        if (!std::isfinite(_data.cartesian[a].lo)) // no valid point
            return false;
        // The middle of the bounds, not the mean of the points: x values in 4000..4101 give
        // 4050.5, which is rounded to 4051 for the offset.
        centre[a] = (_data.cartesian[a].lo + _data.cartesian[a].hi) / 2;
        length2 += centre[a] * centre[a];
    }
    if (length2 <= kFarFromOrigin * kFarFromOrigin)
        return false;
    Eigen::Matrix4d sop = Eigen::Matrix4d::Identity(), shift = Eigen::Matrix4d::Identity();
    m_scan.header.getMatrix("sop", sop);
    for (int a = 0; a < 3; ++a)
        shift(a, 3) = _offset[a] = std::round(centre[a]);
    // The shift stands on the right because it acts on the stored points before the pose does: sop
    // x shift applied to (p - offset) equals sop applied to p. That holds only while the same
    // rounded offset is used here and in the subtraction.
    m_scan.header.setMatrix("sop", Eigen::Matrix4d(sop * shift));
    m_scan.header.setDoubleVec("cartesianOffset", {_offset[0], _offset[1], _offset[2]});
    NOXA_LOG_F(INFO,
               "Points far from the origin stored relative to (%.0f, %.0f, %.0f), which the pose carries",
               _offset[0], _offset[1], _offset[2]);
    return true;
}

void E57FieldReader::set_grid(const Extents& _data)
{
    // Both ends are included, hence the + 1: rows 10..19 make 10 rows. The extents must come from
    // at least one point; finish() calls this for nothing less.
    const int64_t numRows = _data.rowHi - _data.rowLo + 1, numColumns = _data.colHi - _data.colLo + 1;
    m_scan.header.setInt("numRows", numRows);
    m_scan.header.setInt("numColumns", numColumns);
    // -1 shows in the log that the scan states no angle bounds; the keys are then not set.
    double dAzimuth = -1, dElevation = -1;
    if (const E57::Node bounds = m_node.find("sphericalBounds")) {
        const double azStart = bounds.get_float("azimuthStart"), azEnd = bounds.get_float("azimuthEnd");
        const double elMin = bounds.get_float("elevationMinimum"),
                     elMax = bounds.get_float("elevationMaximum");
        // The steps divide by the size of the grid read, not the declared one. The begin, end and
        // step keys stay in radians; only the two field of view keys are converted to degrees.
        dAzimuth = (azEnd - azStart) / double(numColumns);
        dElevation = (elMax - elMin) / double(numRows);
        m_scan.header.setDouble("hAngleBegin", azStart);
        m_scan.header.setDouble("hAngleEnd", azEnd);
        m_scan.header.setDouble("vAngleBegin", elMin);
        m_scan.header.setDouble("vAngleEnd", elMax);
        m_scan.header.setDouble("dAzimuth", dAzimuth);
        m_scan.header.setDouble("dElevation", dElevation);
        m_scan.header.setDouble("fieldOfViewWidthDeg", (azEnd - azStart) * 180.0 / kPi);
        m_scan.header.setDouble("fieldOfViewHeightDeg", (elMax - elMin) * 180.0 / kPi);
    }
    if (_data.rowLo != m_declared[0] || _data.rowHi != m_declared[1] || _data.colLo != m_declared[2] ||
        _data.colHi != m_declared[3])
        NOXA_LOG_F(INFO,
                   "Grid of %lld x %lld from the indices read (declared rows %lld..%lld, columns %lld..%lld)",
                   (long long)numRows, (long long)numColumns, (long long)m_declared[0],
                   (long long)m_declared[1], (long long)m_declared[2], (long long)m_declared[3]);
    NOXA_VLOG_F(kE57Detail, "\t\tRange rowIndex: %lld - %lld", (long long)_data.rowLo,
                (long long)_data.rowHi);
    NOXA_VLOG_F(kE57Detail, "\t\tRange columnIndex: %lld - %lld", (long long)_data.colLo,
                (long long)_data.colHi);
    NOXA_VLOG_F(kE57Detail, "\t\tImage layout: %lld x %lld - %g, %g", (long long)numColumns,
                (long long)numRows, dAzimuth, dElevation);
}

// Decides first, converts second: ranges and pointers are settled while the arrays still hold the
// raw values, then one pass over the points does the work. Groups without a handle or array leave
// their pointers null and are skipped in that pass.
void E57FieldReader::finish()
{
    Conversions c;
    if (m_invalid) {
        c.status = m_scan.status_bits().data();
        c.invalid = m_invalid.get();
    }

    // What only the values read can tell.
    const bool grid = m_rowCol != kNoProperty && m_n > 0;
    // The default range is not usable, so without an intensity property neither the measuring nor
    // the scaling below takes place.
    E57Range intensity = m_intensity != kNoProperty ? stated_intensity_range() : E57Range();
    const bool intensityFromData = m_intensity != kNoProperty && !intensity.usable();
    bool colourFromData = false;
    // One channel without a range is enough to measure the values; the channels that have one
    // still use their own.
    for (int k = 0; k < 3; ++k)
        colourFromData = colourFromData || (m_colourRead && !m_colourRange[k].usable());
    const Extents data = data_extents(grid, intensityFromData, colourFromData, bool(m_cartesianD));

    if (grid) {
        set_grid(data);
        if (data.rowLo != 0 || data.colLo != 0) { // from 0 the values are the indices
            c.rowCol = array_of<Vec2ui>(m_scan, m_rowCol).data();
            c.rowMin = data.rowLo;
            c.colMin = data.colLo;
        }
    }

    if (intensityFromData) { // values inside 0..1 stay as they are
        // Measured values of 0.1..0.8 are left alone, while -200..1800 are scaled so that -200
        // becomes 0 and 1800 becomes 1. If no value took part, the infinite starting bounds also
        // pass this test and nothing is scaled.
        intensity = data.intensity.lo >= 0.0 && data.intensity.hi <= 1.0 ? E57Range() : data.intensity;
        if (intensity.usable())
            NOXA_LOG_F(INFO, "Intensities without a stated range scaled from %g..%g", intensity.lo,
                       intensity.hi);
    }
    // A range of exactly 0..1 would map each value to itself, so that pass is saved.
    if (intensity.usable() && (intensity.lo != 0.0 || intensity.hi != 1.0)) {
        c.intensity = array_of<float>(m_scan, m_intensity).data();
        c.intensityMin = intensity.lo;
        c.intensitySpan = intensity.hi - intensity.lo;
    }
    if (m_intensityInvalid) {
        c.intensityOf = array_of<float>(m_scan, m_intensity).data();
        c.intensityInvalid = m_intensityInvalid.get();
    }
    if (m_colourInvalid) {
        c.colourOf = array_of<Vec3uc>(m_scan, m_rgb).data();
        c.colourInvalid = m_colourInvalid.get();
    }
    if (m_colourRead) {
        c.colourIn = m_colourRead.get();
        c.colourOut = array_of<Vec3uc>(m_scan, m_rgb).data();
        for (int k = 0; k < 3; ++k) {
            E57Range r = m_colourRange[k];
            // The range is widened to include 0 and 1, so its width is at least 1 and the division
            // below cannot be by zero, even when no valid colour was measured. Values of 0..0.7
            // are scaled by 0..1, so 0.7 is stored as 179 and not as 255.
            if (!r.usable()) { // black stays black; values within 0..1 keep their brightness
                r.lo = std::min(0.0, data.colour.lo);
                r.hi = std::max(1.0, data.colour.hi);
            }
            c.colourMin[k] = r.lo;
            c.colourScale[k] = 255.0 / (r.hi - r.lo);
        }
    }
    // Must come before the pass, which subtracts the offset found here. Coordinates read directly
    // in single precision are not folded.
    const bool offset = m_cartesianD && fold_offset(data, c.offset);
    if (m_cartesianD) {
        c.cartesianIn = m_cartesianD.get();
        c.cartesianOut = array_of<Vec3f>(m_scan, m_cartesian).data();
    }
    // With an offset the angles are about to be dropped, so converting them would be wasted work.
    if (m_spherical != kNoProperty && !offset)
        c.spherical = array_of<Vec3f>(m_scan, m_spherical).data();

    // One pass over the points in blocks, taken by whichever thread is free.
    const int64_t n = int64_t(m_n), blocks = (n + kBlock - 1) / kBlock;
#pragma omp parallel for schedule(dynamic) if (n >= kParallelFrom)
    for (int64_t b = 0; b < blocks; ++b)
        c.apply(b * kBlock, std::min(n, (b + 1) * kBlock));
    // The temporary arrays are no longer needed once the pass has written the properties.
    m_cartesianD.reset();
    m_colourRead.reset();
    m_intensityInvalid.reset();
    m_colourInvalid.reset();
    // The property is removed only after the pass, while no pointer into the scan's arrays is in
    // use any more.
    if (offset && m_spherical != kNoProperty) {
        NOXA_LOG_F(INFO, "Spherical coordinates dropped: they are measured from the file's origin");
        m_scan.remove_property(m_spherical);
    }
}

} // namespace Noxa
