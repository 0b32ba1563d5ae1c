#pragma once
// Used by E57Reader: the point fields of one "/data3D" entry read straight into the properties of a
// RangeData, one group of fields at a time (grid, Cartesian, spherical, colour, normals, intensity, time
// stamps). prepare() sets each group's header keys and adds its property, so the property set is
// complete before read() binds the layer's buffers to the final arrays; finish() then converts the
// values in place, on all threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/SplatCloud/PointBaseKernel.h"
#include "e57/Buffer.h"
#include "e57/Node.h"

namespace Noxa {

class RangeData;

namespace E57 {
class ImageFile;
}

class E57FieldReader
{
public:
    // `_scanNode` is the "/data3D" entry and `_points` its compressed vector; `_scan` already holds
    // one point per record.
    E57FieldReader(const E57::Node& _scanNode, const E57::Node& _points, RangeData& _scan);

    // False with an ERROR line when a group cannot be read ("Unsupported color format").
    bool prepare();
    // Reads every record in one call; false when no field can be read or no record came.
    bool read(E57::ImageFile& _file);
    void finish();

private:
    void prepare_grid();
    void log_grid(int64_t _rowMax, int64_t _colMax, double _dAzimuth, double _dElevation) const;
    void prepare_cartesian();
    void prepare_spherical();
    bool prepare_colour();
    void prepare_normals();
    void prepare_scalars();

    void bind_grid(std::vector<E57::Buffer>& _bufs);
    void bind_cartesian(std::vector<E57::Buffer>& _bufs);
    void bind_invalid_state(const char* _field, std::vector<E57::Buffer>& _bufs);
    void bind_spherical(std::vector<E57::Buffer>& _bufs);
    void bind_colour(std::vector<E57::Buffer>& _bufs);
    void bind_normals(std::vector<E57::Buffer>& _bufs);
    void bind_scalars(std::vector<E57::Buffer>& _bufs);

    struct Conversions;
    double intensity_divisor() const;

    bool has(const char* _field) const { return !m_proto.find(_field).is_null(); }

    E57::Node m_node, m_points, m_proto;
    RangeData& m_scan;
    size_t m_n;

    // Grid indices: kept relative to their declared minimum.
    int64_t m_rowMin = 0, m_colMin = 0;
    PropertyHandle m_rowCol = kNoProperty;
    // Cartesian coordinates, through "CartesiandCoords" when the scaled-integer offset is large.
    bool m_cartesianScaled[3] = {false, false, false};
    double m_offset[3] = {0, 0, 0};
    PropertyHandle m_cartesian = kNoProperty, m_cartesianD = kNoProperty;
    // The invalid state ("cartesianInvalidState", else "sphericalInvalidState"), one byte per point.
    const char* m_invalidField = nullptr;
    std::unique_ptr<uint8_t[]> m_invalid;
    bool m_sphericalScaled[3] = {false, false, false};
    PropertyHandle m_spherical = kNoProperty;
    PropertyHandle m_rgb = kNoProperty;
    bool m_normalsScaled[3] = {false, false, false};
    PropertyHandle m_normals = kNoProperty;
    PropertyHandle m_intensity = kNoProperty, m_time = kNoProperty;
};

} // namespace Noxa
