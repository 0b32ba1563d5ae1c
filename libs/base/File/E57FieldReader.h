#pragma once
// Used by E57Reader: the point fields of one "/data3D" entry read straight into the properties of a
// RangeData, one group of fields at a time (grid, Cartesian, spherical, colour, normals, intensity, time
// stamps). prepare() sets each group's header keys (the grid's wait for finish(): they come from the
// values read) and adds its property, so the property set is complete before read() binds the
// layer's buffers to the final arrays; finish() then converts the values in place, on all threads.
//
// What finish() makes of the values:
// - Intensities are brought into 0..1 from the scan's "intensityLimits", the range the scanner
//   delivers (a 12-bit scanner writing a 16-bit field states 0..4095 there); without them from the
//   field's declared range (minimum..maximum, scaled integers read scaled), else from the values
//   read (values already inside 0..1 stay as they are). A float field declared 0..1 keeps its
//   values whatever limits the scan states.
// - Colours become "RGB8" from each field's declared range; without one from the scan's
//   "colorLimits", else from the values read (black stays at zero). Fields 0..255 are read as bytes.
// - Cartesian coordinates that may lie far from the frame's origin (by the scan's "cartesianBounds",
//   else the fields' declared ranges; without either they may) are read in double precision. When
//   the centre of the valid points' bounds lies farther than 2000 m from the origin, the points are
//   stored in single precision relative to that centre, rounded to whole metres: the offset is
//   folded into the pose ("sop" := sop x translation(offset)) and recorded as "cartesianOffset".
//   That key only tells that the points are stored relative to an offset the pose already holds
//   (the frame's origin is then not the scanner); nothing applies it again. Spherical coordinates,
//   measured from the old origin, are then dropped.
// - The grid ("numRows", "numColumns") comes from the smallest and largest row and column index
//   read, over all points, valid or not, and the indices are kept relative to those smallest ones.
//   Writers often declare a far wider range for "rowIndex" and "columnIndex" (up to the type's
//   limits) than the scan uses, so the declared one would claim a grid of billions of rows. The
//   angle steps from "sphericalBounds" ("dAzimuth", "dElevation") use that grid. A scan without
//   points has no indices to tell its grid: it gets no grid keys and no "RowColIndex". Indices are
//   read as signed 32-bit values: a scan with one that does not fit is refused by the read.
// - Points flagged "isIntensityInvalid" get the intensity NaN, and points flagged "isColorInvalid"
//   a neutral grey (128, 128, 128), so that an unmeasured value is neither filtered as a weak return
//   nor shown black; neither takes part in a range found from the values read. The flags are read
//   when they are integer fields declared within 0..255 (the format says 0..1); any other kind is
//   ignored with a WARNING line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/File/E57FieldRange.h"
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
    // one point per record and its pose as "sop".
    E57FieldReader(const E57::Node& _scanNode, const E57::Node& _points, RangeData& _scan);

    // False with an ERROR line when a group cannot be read ("Unsupported color format").
    bool prepare();
    // Reads every record in one call; false when no field can be read or no record came.
    bool read(E57::ImageFile& _file);
    void finish();

private:
    void prepare_grid();
    void prepare_cartesian();
    bool may_lie_far() const;
    void prepare_spherical();
    bool prepare_colour();
    void prepare_normals();
    void prepare_scalars();
    // The per-point invalid flag `_field` of a value, when the prototype has it in a kind we read.
    bool prepare_flag(const char* _field, std::unique_ptr<uint8_t[]>& _flags);

    void bind_grid(std::vector<E57::Buffer>& _bufs);
    void bind_cartesian(std::vector<E57::Buffer>& _bufs);
    void bind_invalid_state(const char* _field, std::vector<E57::Buffer>& _bufs);
    void bind_spherical(std::vector<E57::Buffer>& _bufs);
    void bind_colour(std::vector<E57::Buffer>& _bufs);
    void bind_normals(std::vector<E57::Buffer>& _bufs);
    void bind_scalars(std::vector<E57::Buffer>& _bufs);
    void bind_flags(std::vector<E57::Buffer>& _bufs);

    struct Extents;
    struct Conversions;
    // The ranges of the values asked for, over the points that are not invalid (the grid's over all).
    Extents data_extents(bool _grid, bool _intensity, bool _colour, bool _cartesian) const;
    // "numRows", "numColumns" and the angle keys from the indices read.
    void set_grid(const Extents& _data);
    // The scan's "intensityLimits", else the declared range of the intensity field.
    E57Range stated_intensity_range() const;
    // Folds the offset of points far from the origin into the pose; false when they lie near.
    bool fold_offset(const Extents& _data, double (&_offset)[3]);

    bool has(const char* _field) const { return !m_proto.find(_field).is_null(); }

    E57::Node m_node, m_points, m_proto;
    RangeData& m_scan;
    size_t m_n;

    // Grid indices: kept relative to the smallest ones read. The declared ranges (row minimum and
    // maximum, column minimum and maximum) are only logged.
    PropertyHandle m_rowCol = kNoProperty;
    int64_t m_declared[4] = {0, 0, 0, 0};
    // A scan without points whose grid fields were left unread (it has no grid).
    bool m_gridSkipped = false;
    // Cartesian coordinates, through a temporary array of doubles (three per point) when they may
    // lie far from the origin.
    bool m_cartesianScaled[3] = {false, false, false};
    PropertyHandle m_cartesian = kNoProperty;
    std::unique_ptr<double[]> m_cartesianD;
    // The invalid state ("cartesianInvalidState", else "sphericalInvalidState"), one byte per point.
    const char* m_invalidField = nullptr;
    std::unique_ptr<uint8_t[]> m_invalid;
    bool m_sphericalScaled[3] = {false, false, false};
    PropertyHandle m_spherical = kNoProperty;
    // Colours: bytes for fields 0..255, else through a temporary array of floats (three per point)
    // scaled from each field's range.
    PropertyHandle m_rgb = kNoProperty;
    bool m_colourScaled[3] = {false, false, false};
    E57Range m_colourRange[3];
    std::unique_ptr<float[]> m_colourRead;
    bool m_normalsScaled[3] = {false, false, false};
    PropertyHandle m_normals = kNoProperty;
    PropertyHandle m_intensity = kNoProperty, m_time = kNoProperty;
    // "isIntensityInvalid" and "isColorInvalid", one byte per point, when read.
    std::unique_ptr<uint8_t[]> m_intensityInvalid, m_colourInvalid;
};

} // namespace Noxa
