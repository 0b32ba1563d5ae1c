#pragma once
// The point cloud that is drawn as splats and registered: a point set with eight standard
// properties reached through cached handles, and the whole-cloud operations every cloud needs.
//
// Standard properties and the value of a new point:
//   "Points" Vec3f (0,0,0), always present     "Normals" Vec3f (0,0,0), unit or zero
//   "Cliplines" Vec3f (1,0,-FLT_MAX)           "Radii" float 1
//   "Intensities" float 0                      "Colors" unsigned int 0xFFFFFFFF (0xAARRGGBB)
//   "Indices" int -1 (none)                    "StatusBits" unsigned char 0
// A clip line (a, b, c) is a direction (a, b) in the tangent frame of the point's quantised normal
// (see tangent_frame) and an offset c; the default stands for a splat without a clip line.
//
// The per-point accessors throw std::out_of_range for an index past the end of their array, and
// also when their property is absent (an absent array counts as empty).

#include "base/SplatCloud/PointBaseKernel.h"
#include "base/Utils/VectorTypes.h"
#include "platform/system/ReplacingFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Noxa {

class SplatDataBase : public PointBaseKernel
{
public:
    // Status bits of a splat cloud.
    static constexpr unsigned char kStatusRemoved = 0x1;  // deleted by a cleanup
    static constexpr unsigned char kStatusSelected = 0x4; // in the current cleanup selection

    static constexpr const char* kPoints = "Points";
    static constexpr const char* kNormals = "Normals";
    static constexpr const char* kCliplines = "Cliplines";
    static constexpr const char* kRadii = "Radii";
    static constexpr const char* kIntensities = "Intensities";
    static constexpr const char* kColors = "Colors";
    static constexpr const char* kIndices = "Indices";
    static constexpr const char* kStatusBits = "StatusBits";

    // A cloud without points whose only property is "Points" (slot 0).
    explicit SplatDataBase(bool verbose = false);
    SplatDataBase(const SplatDataBase& other);
    SplatDataBase& operator=(const SplatDataBase& other);
    // The source is left without points and properties (its accessors throw).
    SplatDataBase(SplatDataBase&& other) noexcept;
    SplatDataBase& operator=(SplatDataBase&& other) noexcept;
    ~SplatDataBase() override;

    bool verbose() const { return m_verbose; }
    void set_verbose(bool on) { m_verbose = on; }

    // Grows with the defaults above in every standard property that exists; shrinking only cuts.
    void resize(size_t count) override;
    void update_handles() override;

    // The cloud's binary point-cloud file (implemented with the point-cloud file format).
    virtual bool open_binary_file(const char* path);
    // With a `folder`, the file must lie inside it (see FileReplace.h); a cache (a reduced cloud)
    // is not synced to the disk (Platform::Durability).
    virtual bool write_binary_file(const char* path, uint32_t file_type,
                                   const std::string& folder = std::string(),
                                   Platform::Durability durability = Platform::Durability::Durable);

    // Drops the points marked removed; returns how many. A no-op without "StatusBits".
    virtual size_t remove_removed();
    // Positions and radii times factor.
    virtual void scale(float factor);
    // Right-handed rotation by `degrees` about `axis` through the origin; a zero axis moves nothing.
    virtual void rotate(float degrees, const Vec3f& axis);
    // Applies the 4 x 4 matrix m (column by column, element (r, c) at 4c + r, so an Eigen::Matrix4d's
    // data() fits) to positions (with the homogeneous division), normals (renormalised; a zero
    // normal stays zero), radii (times the length of m's first column) and clip lines.
    virtual void transform(const double m[16]);

    // Deletes every property and adds "Points" again (slot 0); the point count stays.
    void reset();

    // Adds the standard property with the default for every point unless it exists already.
    void add_normals();
    void add_cliplines();
    void add_radii();
    void add_intensities();
    void add_colors();
    void add_indices();
    void add_status_bits();

    bool has_normals() const { return m_normals != nullptr; }
    bool has_cliplines() const { return m_cliplines != nullptr; }
    bool has_radii() const { return m_radii != nullptr; }
    bool has_intensities() const { return m_intensities != nullptr; }
    bool has_colors() const { return m_colors != nullptr; }
    bool has_indices() const { return m_indices != nullptr; }
    bool has_status_bits() const { return m_status != nullptr; }

    // Handles of the standard properties (kNoProperty when absent).
    PropertyHandle points_handle() const { return m_h_points; }
    PropertyHandle normals_handle() const { return m_h_normals; }
    PropertyHandle cliplines_handle() const { return m_h_cliplines; }
    PropertyHandle radii_handle() const { return m_h_radii; }
    PropertyHandle intensities_handle() const { return m_h_intensities; }
    PropertyHandle colors_handle() const { return m_h_colors; }
    PropertyHandle indices_handle() const { return m_h_indices; }
    PropertyHandle status_bits_handle() const { return m_h_status; }

    // Whole arrays (throw std::out_of_range when the property is absent).
    std::vector<Vec3f>& points() { return array(m_points, kPoints); }
    const std::vector<Vec3f>& points() const { return array(m_points, kPoints); }
    std::vector<Vec3f>& normals() { return array(m_normals, kNormals); }
    const std::vector<Vec3f>& normals() const { return array(m_normals, kNormals); }
    std::vector<Vec3f>& cliplines() { return array(m_cliplines, kCliplines); }
    const std::vector<Vec3f>& cliplines() const { return array(m_cliplines, kCliplines); }
    std::vector<float>& radii() { return array(m_radii, kRadii); }
    const std::vector<float>& radii() const { return array(m_radii, kRadii); }
    std::vector<float>& intensities() { return array(m_intensities, kIntensities); }
    const std::vector<float>& intensities() const { return array(m_intensities, kIntensities); }
    std::vector<unsigned int>& colors() { return array(m_colors, kColors); }
    const std::vector<unsigned int>& colors() const { return array(m_colors, kColors); }
    std::vector<int>& indices() { return array(m_indices, kIndices); }
    const std::vector<int>& indices() const { return array(m_indices, kIndices); }
    std::vector<unsigned char>& status_bits() { return array(m_status, kStatusBits); }
    const std::vector<unsigned char>& status_bits() const { return array(m_status, kStatusBits); }

    // Per-point accessors.
    Vec3f& point(size_t i) { return at(m_points, i, kPoints); }
    const Vec3f& point(size_t i) const { return at(m_points, i, kPoints); }
    void set_point(size_t i, const Vec3f& p) { at(m_points, i, kPoints) = p; }
    Vec3f& normal(size_t i) { return at(m_normals, i, kNormals); }
    const Vec3f& normal(size_t i) const { return at(m_normals, i, kNormals); }
    void set_normal(size_t i, const Vec3f& n) { at(m_normals, i, kNormals) = n; }
    Vec3f& clipline(size_t i) { return at(m_cliplines, i, kCliplines); }
    const Vec3f& clipline(size_t i) const { return at(m_cliplines, i, kCliplines); }
    void set_clipline(size_t i, const Vec3f& c) { at(m_cliplines, i, kCliplines) = c; }
    float radius(size_t i) const { return at(m_radii, i, kRadii); }
    void set_radius(size_t i, float r) { at(m_radii, i, kRadii) = r; }
    float intensity(size_t i) const { return at(m_intensities, i, kIntensities); }
    void set_intensity(size_t i, float v) { at(m_intensities, i, kIntensities) = v; }
    unsigned int color(size_t i) const { return at(m_colors, i, kColors); }
    void get_color(size_t i, unsigned char& r, unsigned char& g, unsigned char& b, unsigned char& a) const;
    void set_color(size_t i, unsigned char r, unsigned char g, unsigned char b, unsigned char a);
    int index(size_t i) const { return at(m_indices, i, kIndices); }
    void set_index(size_t i, int v) { at(m_indices, i, kIndices) = v; }
    unsigned char status_bits(size_t i) const { return at(m_status, i, kStatusBits); }
    bool test_status_bit(size_t i, unsigned char mask) const { return (status_bits(i) & mask) != 0; }
    void set_status_bit(size_t i, unsigned char mask, bool on);
    // For every point. Turning bits on in a cloud without "StatusBits" adds the property first;
    // turning them off there does nothing.
    void set_status_bit_all(unsigned char mask, bool on);

    // Bounding box of the points; a non-zero margin moves the corners by `margin` along the
    // diagonal. An empty cloud gives min (FLT_MAX, ..) and max (-FLT_MAX, ..).
    void bounding_box(Vec3f& min, Vec3f& max, float margin) const;

    // Tangent frame (u, v) of a normal as the renderer receives it (quantised by pack_normal); the
    // frame in which clip lines are stored.
    static void tangent_frame(const Vec3f& normal, Vec3f& u, Vec3f& v);

protected:
    bool m_verbose = false;

    PropertyHandle m_h_points = kNoProperty;
    PropertyHandle m_h_normals = kNoProperty;
    PropertyHandle m_h_cliplines = kNoProperty;
    PropertyHandle m_h_radii = kNoProperty;
    PropertyHandle m_h_intensities = kNoProperty;
    PropertyHandle m_h_colors = kNoProperty;
    PropertyHandle m_h_indices = kNoProperty;
    PropertyHandle m_h_status = kNoProperty;

    // The element arrays of the standard properties; null when absent.
    std::vector<Vec3f>* m_points = nullptr;
    std::vector<Vec3f>* m_normals = nullptr;
    std::vector<Vec3f>* m_cliplines = nullptr;
    std::vector<float>* m_radii = nullptr;
    std::vector<float>* m_intensities = nullptr;
    std::vector<unsigned int>* m_colors = nullptr;
    std::vector<int>* m_indices = nullptr;
    std::vector<unsigned char>* m_status = nullptr;

private:
    [[noreturn]] static void throw_out_of_range(const char* property, size_t i, size_t size);

    template <class T> static T& at(std::vector<T>* v, size_t i, const char* property)
    {
        if (!v || i >= v->size())
            throw_out_of_range(property, i, v ? v->size() : 0);
        return (*v)[i];
    }
    template <class T> static std::vector<T>& array(std::vector<T>* v, const char* property)
    {
        if (!v)
            throw_out_of_range(property, 0, 0);
        return *v;
    }

    template <class T>
    void add_standard(PropertyHandle& handle, std::vector<T>*& cache, const char* name, const T& value);
};

} // namespace Noxa
