#pragma once
// One structured scan as the scanner delivered it: numRows x numColumns points stored column by
// column (index = column * numRows + row), a metadata header and named per-point properties.
//
// Sixteen standard properties are reached through cached handles (re-resolved by update_handles
// after every change of the property set). "StatusBits" is present from construction on:
//   0x1 invalid (scanner), 0x2 filtered (filters, cleanup), 0x4 invalid or saturated (scanner),
//   0x8 excluded. The conversion to a splat cloud keeps points without 0x1, 0x2 and 0x8.
// Spherical coordinates are (range r, azimuth phi in degrees, polar angle theta in degrees from +z).

#include "base/SplatCloud/PointBaseKernel.h"
#include "base/Utils/VariantEntryMap.h"
#include "base/Utils/VectorTypes.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Noxa {

class SplatDataBase;
class SelectionOpsList;
class ColorGradingSettings;

// The colour-grading settings used for scan colours: "Reinhard", exposure 1.02, saturation 1.05.
void default_tonemap_settings(ColorGradingSettings& out);

class RangeData : public PointBaseKernel
{
public:
    // Status bits of range data.
    static constexpr uint8_t kStatusInvalid = 0x1;
    static constexpr uint8_t kStatusFiltered = 0x2;
    static constexpr uint8_t kStatusSaturated = 0x4;
    static constexpr uint8_t kStatusExcluded = 0x8;

    // The standard properties, in handle order.
    enum Standard : int {
        kStatusBits,                // unsigned char
        kRGB8,                      // Vec3uc
        kRGB16,                     // Vec3us
        kRGB32,                     // Vec3f, linear HDR
        kY16UV8,                    // unsigned int
        kCartesianCoords,           // Vec3f
        kCartesiandCoords,          // Vec3d (looked up only)
        kSphericalCoords,           // Vec3f (r, phi, theta)
        kSphericalCompressedAngles, // unsigned int: theta in the low 15 bits, phi in the upper 17
        kSphericalDistances,        // float
        kNormals,                   // Vec3f
        kIntensities,               // float
        kIntensities8,              // unsigned char
        kRowColIndex,               // Vec2ui (row, column)
        kMixedPixelProbabilityBits, // unsigned char
        kTimeStamps,                // double
        kNumStandard
    };
    // The property names, in handle order (note "CartesiandCoords").
    static const char* const kNames[kNumStandard];

    // An empty scan: no points, empty header, one property "StatusBits".
    RangeData();
    RangeData(const RangeData& other);
    RangeData& operator=(const RangeData& other);
    ~RangeData() override;

    // Drops every property and the header; a fresh "StatusBits" remains.
    void clear() override;
    // Drops every property (the header stays); a fresh "StatusBits" remains.
    void reset();
    // New points get status 0.
    void resize(size_t count) override;
    void update_handles() override;

    PropertyHandle handle(Standard s) const { return m_handles[s]; }
    bool has(Standard s) const { return m_handles[s] != kNoProperty; }

    // Whole arrays of the standard properties; std::out_of_range when the property is absent.
    std::vector<unsigned char>& status_bits() { return array<unsigned char>(kStatusBits); }
    const std::vector<unsigned char>& status_bits() const { return array<unsigned char>(kStatusBits); }
    std::vector<Vec3uc>& rgb8() { return array<Vec3uc>(kRGB8); }
    const std::vector<Vec3uc>& rgb8() const { return array<Vec3uc>(kRGB8); }
    std::vector<Vec3us>& rgb16() { return array<Vec3us>(kRGB16); }
    const std::vector<Vec3us>& rgb16() const { return array<Vec3us>(kRGB16); }
    std::vector<Vec3f>& rgb32() { return array<Vec3f>(kRGB32); }
    const std::vector<Vec3f>& rgb32() const { return array<Vec3f>(kRGB32); }
    std::vector<unsigned int>& y16uv8() { return array<unsigned int>(kY16UV8); }
    const std::vector<unsigned int>& y16uv8() const { return array<unsigned int>(kY16UV8); }
    std::vector<Vec3f>& cartesian_coords() { return array<Vec3f>(kCartesianCoords); }
    const std::vector<Vec3f>& cartesian_coords() const { return array<Vec3f>(kCartesianCoords); }
    std::vector<Vec3d>& cartesian_dcoords() { return array<Vec3d>(kCartesiandCoords); }
    const std::vector<Vec3d>& cartesian_dcoords() const { return array<Vec3d>(kCartesiandCoords); }
    std::vector<Vec3f>& spherical_coords() { return array<Vec3f>(kSphericalCoords); }
    const std::vector<Vec3f>& spherical_coords() const { return array<Vec3f>(kSphericalCoords); }
    std::vector<unsigned int>& spherical_compressed_angles()
    {
        return array<unsigned int>(kSphericalCompressedAngles);
    }
    const std::vector<unsigned int>& spherical_compressed_angles() const
    {
        return array<unsigned int>(kSphericalCompressedAngles);
    }
    std::vector<float>& spherical_distances() { return array<float>(kSphericalDistances); }
    const std::vector<float>& spherical_distances() const { return array<float>(kSphericalDistances); }
    std::vector<Vec3f>& normals() { return array<Vec3f>(kNormals); }
    const std::vector<Vec3f>& normals() const { return array<Vec3f>(kNormals); }
    std::vector<float>& intensities() { return array<float>(kIntensities); }
    const std::vector<float>& intensities() const { return array<float>(kIntensities); }
    std::vector<unsigned char>& intensities8() { return array<unsigned char>(kIntensities8); }
    const std::vector<unsigned char>& intensities8() const { return array<unsigned char>(kIntensities8); }
    std::vector<Vec2ui>& row_col_index() { return array<Vec2ui>(kRowColIndex); }
    const std::vector<Vec2ui>& row_col_index() const { return array<Vec2ui>(kRowColIndex); }
    std::vector<unsigned char>& mixed_pixel_probability_bits()
    {
        return array<unsigned char>(kMixedPixelProbabilityBits);
    }
    const std::vector<unsigned char>& mixed_pixel_probability_bits() const
    {
        return array<unsigned char>(kMixedPixelProbabilityBits);
    }
    std::vector<double>& time_stamps() { return array<double>(kTimeStamps); }
    const std::vector<double>& time_stamps() const { return array<double>(kTimeStamps); }

    // Adds the standard property (sized to the point count, zeroed) unless it exists; returns its handle.
    PropertyHandle add_standard(Standard s);
    // Deletes the standard property if it exists; the handles are resolved again.
    void remove_standard(Standard s);

    // Fills "RowColIndex" from the header's "numRows"/"numColumns"; false when it exists already or
    // the grid is unknown ("No grid dimension available").
    bool add_row_col_index();
    // Fills "CartesianCoords" from "SphericalCoords" or the packed angles and distances.
    bool add_cartesian_coords();
    // Fills "SphericalCompressedAngles" and "SphericalDistances" from "SphericalCoords".
    bool add_spherical_compressed();
    // Fills "Intensities8" from "Intensities" (0..1 to 0..255); an intensity that was not measured
    // (not a number) becomes kUnmeasuredIntensity8.
    bool add_intensities8();
    static constexpr unsigned char kUnmeasuredIntensity8 = 128;

    // (r, phi, theta) of point i, from "SphericalCoords" or decoded from the packed angles.
    Vec3f get_spherical(size_t i) const;
    static uint32_t pack_angles(double phi_deg, double theta_deg);
    static void unpack_angles(uint32_t word, float& phi_deg, float& theta_deg);

    bool has_colors() const;
    bool has_hdr_colors() const;
    bool has_spherical_coords() const;
    // Neither 0x1 nor 0x2.
    bool is_valid(size_t i) const { return (status_bits()[i] & (kStatusInvalid | kStatusFiltered)) == 0; }
    static void set_status_bit(uint8_t& bits, const uint8_t& mask, bool on)
    {
        bits = on ? static_cast<uint8_t>(bits | mask) : static_cast<uint8_t>(bits & ~mask);
    }

    // The range-data file (".rbin"). The writer saves through a temporary file and a rename (with
    // a `folder`, only inside it; see FileReplace.h); the reader checks every count and length
    // against the bytes left before allocating.
    bool write_binary_file(const std::string& path, bool verbose,
                           const std::string& folder = std::string()) const;
    bool read_binary_file(const std::string& path, bool verbose);
    bool write_binary_stream(std::ostream& out, bool verbose, const std::string& name) const;
    bool read_binary_stream(std::istream& in, bool verbose, const std::string& name);

    // The larger of "dAzimuth" and "dElevation" in radians (degrees are detected and rescaled).
    bool angular_resolution(double& step) const;
    // Copies the usable points (no 0x1, 0x2, 0x8) into a splat cloud; optionally with radii from the
    // angular step and without duplicate points.
    bool convert_to_splat_data(SplatDataBase& out, bool estimate_radii, bool make_unique) const;

    // Filters (they only set 0x2; RangeDataFilters.cpp). A refusal returns false with a logged error and
    // leaves the scan unchanged.
    void filter_by_signal_response(float min_intensity, float max_intensity,
                                   float max_mixed_pixel_probability);
    bool filter_grid_depth_discontinuities(double threshold);
    bool filter_grid_depth_discontinuities_cartesian(double threshold);
    bool crop_spherical();
    bool regroup_spherical();
    // Sets 0x2 on the points the finished cleanup steps select; returns how many points have 0x2.
    size_t filter_by_selection(const SelectionOpsList& steps);

    // Colours (RangeDataColors.cpp). Statistics use only points without 0x1, 0x2 and 0x8.
    bool add_y16uv8();
    void white_balance();
    void auto_brightness(double target);
    void tonemap_colors(const ColorGradingSettings& settings);
    bool color_code_intensities();

    VariantEntryMap header;

private:
    template <class T> std::vector<T>& array(Standard s)
    {
        if (m_handles[s] == kNoProperty)
            throw std::out_of_range(std::string("RangeData: no property ") + kNames[s]);
        return property_array<T>(m_handles[s]).data();
    }
    template <class T> const std::vector<T>& array(Standard s) const
    {
        if (m_handles[s] == kNoProperty)
            throw std::out_of_range(std::string("RangeData: no property ") + kNames[s]);
        return property_array<T>(m_handles[s]).data();
    }

    PropertyHandle m_handles[kNumStandard];
};

using RangeDataPtr = std::shared_ptr<RangeData>;

// An unstructured scan from a splat cloud: points, and on request colours, normals and intensities.
void splat_data_to_range_data(const SplatDataBase& source, RangeData& target, bool colors, bool normals,
                              bool intensities);

} // namespace Noxa
