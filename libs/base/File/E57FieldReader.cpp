#include "base/File/E57FieldReader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/File/E57Log.h"
#include "base/File/E57ScanStorage.h"
#include "base/SplatCloud/RangeData.h"
#include "base/Utils/VectorTypes.h"
#include "e57/CompressedVectorReader.h"
#include "e57/ImageFile.h"
#include "platform/log/Log.h"

namespace Noxa {

namespace {

constexpr const char* kCartesian[3] = {"cartesianX", "cartesianY", "cartesianZ"};
constexpr const char* kSpherical[3] = {"sphericalRange", "sphericalAzimuth", "sphericalElevation"};
constexpr const char* kColour[3] = {"colorRed", "colorGreen", "colorBlue"};
constexpr const char* kNormal[3] = {"nor:normalX", "nor:normalY", "nor:normalZ"};

constexpr float kDegreesPerRadian = 57.29578f;
constexpr double kPi = 3.141592653589793;

// Below this many points the conversions run on the calling thread alone; above, in blocks of kBlock.
constexpr int64_t kParallelFrom = 1 << 14;
constexpr int64_t kBlock = 1 << 16;

template <class T> std::vector<T>& array_of(RangeData& _scan, PropertyHandle _h)
{
    return _scan.property_array<T>(_h).data();
}

// Whether each of three fields is a scaled integer (read scaled), after `_caption` on the detail log.
void scaled_flags(const E57::Node& _proto, const char* const (&_fields)[3], const char* _caption,
                  bool (&_scaled)[3])
{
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
    static_assert(sizeof(V) == 3 * sizeof(S), "triples must be packed");
    S* base = _values.empty() ? nullptr : _values[0].data();
    for (int a = 0; a < 3; ++a)
        _bufs.push_back(E57::Buffer::of(_fields[a], base ? base + a : base, _values.size(), _convert,
                                        _scaled[a], sizeof(V)));
}

} // namespace

E57FieldReader::E57FieldReader(const E57::Node& _scanNode, const E57::Node& _points, RangeData& _scan)
    : m_node(_scanNode), m_points(_points), m_proto(_points.prototype()), m_scan(_scan),
      m_n(size_t(_scan.num_points()))
{
}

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

void E57FieldReader::prepare_grid()
{
    if (!has("rowIndex") || !has("columnIndex"))
        return;
    const E57::Node rn = m_proto.get("rowIndex"), cn = m_proto.get("columnIndex");
    m_rowMin = rn.integer_minimum();
    m_colMin = cn.integer_minimum();
    const int64_t rowMax = rn.integer_maximum(), colMax = cn.integer_maximum();
    const int64_t numRows = int64_t(uint64_t(rowMax) - uint64_t(m_rowMin) + 1);
    const int64_t numColumns = int64_t(uint64_t(colMax) - uint64_t(m_colMin) + 1);
    m_scan.header.setInt("numRows", numRows);
    m_scan.header.setInt("numColumns", numColumns);
    double dAzimuth = -1, dElevation = -1;
    if (const E57::Node bounds = m_node.find("sphericalBounds")) {
        const double azStart = bounds.get_float("azimuthStart"), azEnd = bounds.get_float("azimuthEnd");
        const double elMin = bounds.get_float("elevationMinimum"),
                     elMax = bounds.get_float("elevationMaximum");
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
    m_rowCol = get_or_add_mapped<Vec2ui>(m_scan, "RowColIndex");
    log_grid(rowMax, colMax, dAzimuth, dElevation);
}

void E57FieldReader::log_grid(int64_t _rowMax, int64_t _colMax, double _dAzimuth, double _dElevation) const
{
    if (kE57Detail > Log::current_verbosity_cutoff())
        return;
    NOXA_VLOG_F(kE57Detail, "\t\tRange rowIndex: %lld - %lld", (long long)m_rowMin, (long long)_rowMax);
    NOXA_VLOG_F(kE57Detail, "\t\tRange columnIndex: %lld - %lld", (long long)m_colMin, (long long)_colMax);
    NOXA_VLOG_F(kE57Detail, "\t\tImage layout: %lld x %lld - %g, %g", (long long)(_colMax - m_colMin + 1),
                (long long)(_rowMax - m_rowMin + 1), _dAzimuth, _dElevation);
}

void E57FieldReader::prepare_cartesian()
{
    if (!has(kCartesian[0]) || !has(kCartesian[1]) || !has(kCartesian[2]))
        return;
    scaled_flags(m_proto, kCartesian, "Scale cartesians: ", m_cartesianScaled);
    for (int a = 0; a < 3; ++a)
        if (m_cartesianScaled[a])
            m_offset[a] = m_proto.get(kCartesian[a]).offset();
    NOXA_VLOG_F(kE57Detail, "\t\tOffset cartesians: %g %g %g", m_offset[0], m_offset[1], m_offset[2]);
    // Far from the origin the coordinates are read in double precision and kept relative to the
    // offset, so that single precision keeps their resolution.
    const double len =
        std::sqrt(m_offset[0] * m_offset[0] + m_offset[1] * m_offset[1] + m_offset[2] * m_offset[2]);
    if (len > 2000.0) {
        m_scan.header.setDoubleVec("cartesianOffset", {m_offset[0], m_offset[1], m_offset[2]});
        m_cartesianD = get_or_add_mapped<Vec3d>(m_scan, "CartesiandCoords");
    } else {
        m_cartesian = get_or_add_mapped<Vec3f>(m_scan, "CartesianCoords");
    }
    if (has("cartesianInvalidState"))
        m_invalidField = "cartesianInvalidState";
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

bool E57FieldReader::prepare_colour()
{
    if (!has(kColour[0]) || !has(kColour[1]) || !has(kColour[2]))
        return true;
    for (const char* c : kColour) {
        const E57::Node n = m_proto.get(c);
        if (n.type() != E57::NodeType::Integer || n.integer_maximum() != 255) {
            NOXA_LOG_F(ERROR, "Unsupported color format");
            return false;
        }
    }
    m_rgb = get_or_add_mapped<Vec3uc>(m_scan, "RGB8");
    return true;
}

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
}

bool E57FieldReader::read(E57::ImageFile& _file)
{
    std::vector<E57::Buffer> bufs;
    bind_grid(bufs);
    bind_cartesian(bufs);
    bind_spherical(bufs);
    bind_colour(bufs);
    bind_normals(bufs);
    bind_scalars(bufs);
    if (bufs.empty())
        return false;
    if (m_n == 0)
        return true; // a scan of zero points is read completely
    E57::CompressedVectorReader reader(_file, m_points, std::move(bufs));
    const size_t got = reader.read();
    reader.close();
    return got > 0;
}

void E57FieldReader::bind_grid(std::vector<E57::Buffer>& _bufs)
{
    if (m_rowCol == kNoProperty)
        return;
    // Read as signed 32-bit values into the unsigned pairs; finish_grid shifts them by the minimum.
    std::vector<Vec2ui>& rc = array_of<Vec2ui>(m_scan, m_rowCol);
    int32_t* base = rc.empty() ? nullptr : reinterpret_cast<int32_t*>(rc[0].data());
    _bufs.push_back(E57::Buffer::of("rowIndex", base, m_n, true, false, sizeof(Vec2ui)));
    _bufs.push_back(E57::Buffer::of("columnIndex", base ? base + 1 : base, m_n, true, false, sizeof(Vec2ui)));
}

void E57FieldReader::bind_cartesian(std::vector<E57::Buffer>& _bufs)
{
    if (m_cartesianD != kNoProperty)
        bind_triple(array_of<Vec3d>(m_scan, m_cartesianD), kCartesian, m_cartesianScaled, true, _bufs);
    else if (m_cartesian != kNoProperty)
        bind_triple(array_of<Vec3f>(m_scan, m_cartesian), kCartesian, m_cartesianScaled, true, _bufs);
    bind_invalid_state("cartesianInvalidState", _bufs);
}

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
    static const bool kRaw[3] = {false, false, false};
    if (m_rgb != kNoProperty)
        bind_triple(array_of<Vec3uc>(m_scan, m_rgb), kColour, kRaw, false, _bufs);
}

void E57FieldReader::bind_normals(std::vector<E57::Buffer>& _bufs)
{
    if (m_normals != kNoProperty)
        bind_triple(array_of<Vec3f>(m_scan, m_normals), kNormal, m_normalsScaled, true, _bufs);
}

void E57FieldReader::bind_scalars(std::vector<E57::Buffer>& _bufs)
{
    if (m_intensity != kNoProperty)
        _bufs.push_back(
            E57::Buffer::of("intensity", array_of<float>(m_scan, m_intensity).data(), m_n, true, false));
    if (m_time != kNoProperty)
        _bufs.push_back(
            E57::Buffer::of("timeStamp", array_of<double>(m_scan, m_time).data(), m_n, true, false));
}

// The per-point conversions after the read, for any range of points. A pointer is null when its
// conversion does not apply.
struct E57FieldReader::Conversions
{
    Vec2ui* rowCol = nullptr;
    int64_t rowMin = 0, colMin = 0;
    uint8_t* status = nullptr;
    const uint8_t* invalid = nullptr;
    Vec3f* spherical = nullptr;
    float* intensity = nullptr;
    double divisor = 1.0;
    const Vec3d* offsetIn = nullptr;
    Vec3f* offsetOut = nullptr;
    double offset[3] = {0, 0, 0};

    void apply(int64_t _begin, int64_t _end) const
    {
        if (rowCol)
            grid(_begin, _end);
        if (invalid)
            for (int64_t k = _begin; k < _end; ++k)
                RangeData::set_status_bit(status[k], RangeData::kStatusInvalid, invalid[k] != 0);
        if (spherical)
            spherical_angles(_begin, _end);
        if (intensity)
            for (int64_t k = _begin; k < _end; ++k)
                intensity[k] = float(double(intensity[k]) / divisor);
        if (offsetIn)
            for (int64_t k = _begin; k < _end; ++k)
                offsetOut[k] = Vec3f(float(offsetIn[k][0] - offset[0]), float(offsetIn[k][1] - offset[1]),
                                     float(offsetIn[k][2] - offset[2]));
    }

    // The signed values read become indices from the declared minimum.
    void grid(int64_t _begin, int64_t _end) const
    {
        for (int64_t k = _begin; k < _end; ++k) {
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
            s = Vec3f(s[0], s[1] * kDegreesPerRadian, 90.0f - s[2] * kDegreesPerRadian);
        }
    }
};

void E57FieldReader::finish()
{
    Conversions c;
    if (m_rowCol != kNoProperty && (m_rowMin != 0 || m_colMin != 0)) { // from 0 the values are the indices
        c.rowCol = array_of<Vec2ui>(m_scan, m_rowCol).data();
        c.rowMin = m_rowMin;
        c.colMin = m_colMin;
    }
    if (m_invalid) {
        c.status = m_scan.status_bits().data();
        c.invalid = m_invalid.get();
    }
    if (m_spherical != kNoProperty)
        c.spherical = array_of<Vec3f>(m_scan, m_spherical).data();
    c.divisor = intensity_divisor();
    if (m_intensity != kNoProperty && c.divisor != 1.0)
        c.intensity = array_of<float>(m_scan, m_intensity).data();
    if (m_cartesianD != kNoProperty) { // relative to the offset in single precision
        c.offsetOut = array_of<Vec3f>(m_scan, get_or_add_mapped<Vec3f>(m_scan, "CartesianCoords")).data();
        c.offsetIn = array_of<Vec3d>(m_scan, m_cartesianD).data();
        std::copy(m_offset, m_offset + 3, c.offset);
    }
    // One pass over the points in blocks, taken by whichever thread is free.
    const int64_t n = int64_t(m_n), blocks = (n + kBlock - 1) / kBlock;
#pragma omp parallel for schedule(dynamic) if (n >= kParallelFrom)
    for (int64_t b = 0; b < blocks; ++b)
        c.apply(b * kBlock, std::min(n, (b + 1) * kBlock));
    if (m_cartesianD != kNoProperty)
        m_scan.remove_property(m_cartesianD);
}

// Integer and float intensities are scaled by their declared maximum; scaled integers keep their
// values. A maximum of 0 or none declared (the type's limit) would wipe the values out.
double E57FieldReader::intensity_divisor() const
{
    if (m_intensity == kNoProperty)
        return 1.0;
    double divisor = 1.0;
    const E57::Node in = m_proto.get("intensity");
    if (in.type() == E57::NodeType::Integer)
        divisor = double(in.integer_maximum());
    else if (in.type() == E57::NodeType::Float)
        divisor = in.float_maximum();
    return divisor > 0.0 && divisor < double(FLT_MAX) ? divisor : 1.0;
}

} // namespace Noxa
