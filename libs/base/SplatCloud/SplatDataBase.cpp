/*
 * Keeps the standard per-point arrays of a cloud behind cached handles and pointers, and runs the
 * operations that touch the whole cloud. The arrays belong to the property container;
 * update_handles looks each one up by name and refreshes its handle and pointer together. The
 * cached pointers are therefore valid only after update_handles has followed a change to the set
 * of properties, which the copy, move, reset and add paths see to. scale and rotate only build a
 * matrix, and transform applies it to positions, normals, clip lines and radii in one pass.
 */
#include "base/SplatCloud/SplatDataBase.h"

#include "base/GLTypes/PackNormal.h"
#include "base/Utils/MatrixUtils.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace Noxa {

namespace {

// read_classic spells out the same value, so the two must change together.
const Vec3f kDefaultClipline(1.0f, 0.0f, -FLT_MAX);

// Points the cache at the elements of the property at `handle` when it is a PointPropertyT<T>.
template <class T>
void resolve(const PointBaseKernel& kernel, PointPropContainter& props, const char* name,
             PropertyHandle& handle, std::vector<T>*& cache)
{
    // Cleared first, so that a failed lookup leaves null and not a pointer to an earlier array.
    // The cast below relies on get_property<T> having confirmed the element type.
    cache = nullptr;
    if (kernel.get_property<T>(handle, name))
        cache = &static_cast<PointPropertyT<T>*>(props.property(handle))->data();
}

// A null array is skipped, which lets resize call this for absent properties too. first must not
// exceed the array's size.
template <class T> void fill_from(std::vector<T>* v, size_t first, const T& value)
{
    if (v)
        std::fill(v->begin() + static_cast<std::ptrdiff_t>(first), v->end(), value);
}

} // namespace

SplatDataBase::SplatDataBase(bool verbose) : m_verbose(verbose)
{
    // During construction virtual calls stop at this class, so an override of update_handles in a
    // derived class does not run here.
    add_property<Vec3f>(m_h_points, kPoints);
    PointBaseKernel::clear();
}

SplatDataBase::SplatDataBase(const SplatDataBase& other) : PointBaseKernel(other), m_verbose(other.m_verbose)
{
    // While the base was being copied this object was not yet a SplatDataBase, so its handles and
    // pointers still hold their initial values. They are looked up anew and not copied, because
    // the source's pointers lead to the source's arrays.
    update_handles();
}

SplatDataBase& SplatDataBase::operator=(const SplatDataBase& other)
{
    if (this != &other) {
        m_verbose = other.m_verbose;
        PointBaseKernel::operator=(other); // ends in update_handles
    }
    return *this;
}

SplatDataBase::SplatDataBase(SplatDataBase&& other) noexcept
    : PointBaseKernel(std::move(other)), m_verbose(other.m_verbose)
{
    // m_verbose could still be read after std::move because the base constructor takes only the
    // base part. Both sides are resolved again, or the source would keep pointers to arrays it no
    // longer owns.
    update_handles();
    other.update_handles();
}

SplatDataBase& SplatDataBase::operator=(SplatDataBase&& other) noexcept
{
    if (this != &other) {
        m_verbose = other.m_verbose;
        PointBaseKernel::operator=(std::move(other)); // re-resolves the handles of both
    }
    return *this;
}

SplatDataBase::~SplatDataBase()
{
    PointBaseKernel::clear();
}

// A further standard property needs a line here, a default in resize and an entry in the list in
// reset.
void SplatDataBase::update_handles()
{
    resolve(*this, m_props, kPoints, m_h_points, m_points);
    resolve(*this, m_props, kCliplines, m_h_cliplines, m_cliplines);
    resolve(*this, m_props, kNormals, m_h_normals, m_normals);
    resolve(*this, m_props, kRadii, m_h_radii, m_radii);
    resolve(*this, m_props, kIntensities, m_h_intensities, m_intensities);
    resolve(*this, m_props, kColors, m_h_colors, m_colors);
    resolve(*this, m_props, kIndices, m_h_indices, m_indices);
    resolve(*this, m_props, kStatusBits, m_h_status, m_status);
}

void SplatDataBase::resize(size_t count)
{
    // Read before the base call changes m_num_points. Growing from 3 to 5 points then fills
    // elements 3 and 4 and leaves 0 to 2 alone.
    const size_t old = m_num_points;
    PointBaseKernel::resize(count);
    if (count <= old)
        return;
    fill_from(m_points, old, Vec3f(0, 0, 0));
    fill_from(m_normals, old, Vec3f(0, 0, 0));
    fill_from(m_indices, old, -1);
    fill_from(m_colors, old, 0xFFFFFFFFu);
    fill_from(m_radii, old, 1.0f);
    fill_from(m_intensities, old, 0.0f);
    fill_from(m_cliplines, old, kDefaultClipline);
    fill_from(m_status, old, static_cast<unsigned char>(0));
}

size_t SplatDataBase::remove_removed()
{
    if (!m_status)
        return 0;
    const std::vector<unsigned char>& status = *m_status;
    // 1 keeps a point and 0 drops it. Status values 0, 1, 4 and 5 give 1, 0, 1, 0: being selected
    // alone does not remove a point.
    std::vector<unsigned char> keep(status.size());
    for (size_t i = 0; i < status.size(); ++i)
        keep[i] = (status[i] & kStatusRemoved) ? 0 : 1;
    return remove_by_mask(keep);
}

void SplatDataBase::scale(float factor)
{
    const double f = factor;
    const double m[16] = {f, 0, 0, 0, 0, f, 0, 0, 0, 0, f, 0, 0, 0, 0, 1};
    transform(m);
}

void SplatDataBase::rotate(float degrees, const Vec3f& axis)
{
    const double ax = axis[0], ay = axis[1], az = axis[2];
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    // The identity still goes through transform, so normals come out at unit length here as well.
    if (len == 0.0) {
        transform(kIdentity4<double>.data());
        return;
    }
    const double x = ax / len, y = ay / len, z = az / len;
    const double theta = degrees * 0.017453292519943295;
    // The axis-angle formula below needs the unit axis computed above. For 90 degrees about z, c =
    // 0, s = 1 and t = 1, so the first column is (0, 1, 0) and the x axis turns into the y axis.
    const double c = std::cos(theta), s = std::sin(theta), t = 1.0 - c;
    // Column by column: element (r, c) at 4c + r.
    const double m[16] = {t * x * x + c,
                          t * x * y + s * z,
                          t * x * z - s * y,
                          0,
                          t * x * y - s * z,
                          t * y * y + c,
                          t * y * z + s * x,
                          0,
                          t * x * z + s * y,
                          t * y * z - s * x,
                          t * z * z + c,
                          0,
                          0,
                          0,
                          0,
                          1};
    transform(m);
}

void SplatDataBase::tangent_frame(const Vec3f& normal, Vec3f& u, Vec3f& v)
{
    // Packing and unpacking rounds the normal first, so all normals that share the same two bytes
    // get the same frame.
    unsigned char azimuth = 0, polar = 0;
    pack_normal(normal, azimuth, polar);
    const Vec3f d = unpack_normal(azimuth, polar);
    u = orthogonal_unit_vector(d);
    v = cross(d, u);
    // The unpacked direction need not have exactly unit length, so v is normalised separately. A
    // zero v is left as it is.
    const float len = v.norm();
    if (len > 0)
        v /= len;
}

void SplatDataBase::transform(const double m[16])
{
    // Only the upper left 3 x 3 part is used for directions; the translation must not affect them.
    const double r00 = m[0], r10 = m[1], r20 = m[2];
    const double r01 = m[4], r11 = m[5], r21 = m[6];
    const double r02 = m[8], r12 = m[9], r22 = m[10];
    auto rotate_vec = [&](const Vec3f& a) {
        const double x = a[0], y = a[1], z = a[2];
        return Vec3d(r00 * x + r01 * y + r02 * z, r10 * x + r11 * y + r12 * z, r20 * x + r21 * y + r22 * z);
    };
    // One factor serves all radii. It is 1 for a rotation and 2 for a uniform scale by 2.
    const float radius_factor = static_cast<float>(std::sqrt(r00 * r00 + r10 * r10 + r20 * r20));
    // A clip line can only be carried over through its normal, so without normals the clip lines
    // stay unchanged.
    const bool clip = m_cliplines && m_normals;

    // Every point is independent of the others: large clouds are transformed in parallel.
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(m_num_points);
#pragma omp parallel for schedule(static) if (n > 50000)
    // The index is signed because OpenMP 2.0 accepts no unsigned loop variable.
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        Vec3f& p = (*m_points)[i];
        // The input is a copy, since p is overwritten while the result is computed.
        transform_point(m, p, Vec3f(p));

        if (m_normals) {
            Vec3f& normal = (*m_normals)[i];
            // Kept because the clip line is still expressed in the frame of the normal before the
            // change.
            const Vec3f old_normal = normal;
            const Vec3d rn = rotate_vec(normal);
            const double len = rn.norm();
            // A zero normal (not yet estimated) stays zero instead of becoming NaN.
            normal = len > 0 ? Vec3f(static_cast<float>(rn[0] / len), static_cast<float>(rn[1] / len),
                                     static_cast<float>(rn[2] / len))
                             : Vec3f(0, 0, 0);
            if (clip) {
                Vec3f& cl = (*m_cliplines)[i];
                Vec3f u, v, nu, nv;
                tangent_frame(old_normal, u, v);
                tangent_frame(normal, nu, nv);
                // The new frame is derived afresh from the new normal and is not the old one
                // rotated. The direction is therefore rebuilt in space, rotated and projected onto
                // the new axes. If both frames are the x and y axes, 90 degrees about z turns (1,
                // 0, c) into (0, 1, c).
                const Vec3d td = rotate_vec(cl[0] * u + cl[1] * v);
                const Vec3f t(static_cast<float>(td[0]), static_cast<float>(td[1]),
                              static_cast<float>(td[2]));
                cl = Vec3f(dot(nu, t), dot(nv, t), cl[2]);
            }
        }
        if (m_radii)
            (*m_radii)[i] *= radius_factor;
    }
}

void SplatDataBase::reset()
{
    PropertyHandle* standard[] = {&m_h_points,      &m_h_normals, &m_h_cliplines, &m_h_radii,
                                  &m_h_intensities, &m_h_colors,  &m_h_indices,   &m_h_status};
    for (PropertyHandle* h : standard) {
        // A copy is passed so that a write to the argument does not land in the member.
        PropertyHandle copy = *h;
        remove_property(copy);
    }
    // Drops the remaining, non-standard properties. The caches are then refreshed before "Points"
    // is added, so none of them points to a deleted array.
    m_props.clear();
    update_handles();
    add_property<Vec3f>(m_h_points, kPoints);
}

template <class T>
void SplatDataBase::add_standard(PropertyHandle& handle, std::vector<T>*& cache, const char* name,
                                 const T& value)
{
    // An existing property keeps its values.
    if (handle != kNoProperty)
        return;
    // handle and cache refer to the members that update_handles writes during add_property. Passed
    // by value, cache would still be null at the fill below.
    PropertyHandle h = kNoProperty;
    add_property<T>(h, name); // ends in update_handles, which fills handle and cache
    if (cache)
        std::fill(cache->begin(), cache->end(), value);
}

void SplatDataBase::add_normals()
{
    add_standard(m_h_normals, m_normals, kNormals, Vec3f(0, 0, 0));
}

void SplatDataBase::add_cliplines()
{
    add_standard(m_h_cliplines, m_cliplines, kCliplines, kDefaultClipline);
}

void SplatDataBase::add_radii()
{
    add_standard(m_h_radii, m_radii, kRadii, 1.0f);
}

void SplatDataBase::add_intensities()
{
    add_standard(m_h_intensities, m_intensities, kIntensities, 0.0f);
}

void SplatDataBase::add_colors()
{
    add_standard(m_h_colors, m_colors, kColors, 0xFFFFFFFFu);
}

void SplatDataBase::add_indices()
{
    add_standard(m_h_indices, m_indices, kIndices, -1);
}

void SplatDataBase::add_status_bits()
{
    add_standard(m_h_status, m_status, kStatusBits, static_cast<unsigned char>(0));
}

void SplatDataBase::get_color(size_t i, unsigned char& r, unsigned char& g, unsigned char& b,
                              unsigned char& a) const
{
    const unsigned int c = color(i);
    r = static_cast<unsigned char>((c >> 16) & 0xFF);
    g = static_cast<unsigned char>((c >> 8) & 0xFF);
    b = static_cast<unsigned char>(c & 0xFF);
    a = static_cast<unsigned char>((c >> 24) & 0xFF);
}

void SplatDataBase::set_color(size_t i, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    // Widened before shifting: an unsigned char promotes to int, where an alpha of 200 shifted by
    // 24 would not fit.
    at(m_colors, i, kColors) = (static_cast<unsigned int>(a) << 24) | (static_cast<unsigned int>(r) << 16) |
                               (static_cast<unsigned int>(g) << 8) | static_cast<unsigned int>(b);
}

void SplatDataBase::set_status_bit(size_t i, unsigned char mask, bool on)
{
    unsigned char& s = at(m_status, i, kStatusBits);
    // Only the bits in mask change: 5 with mask 4 turned off gives 1.
    s = on ? static_cast<unsigned char>(s | mask) : static_cast<unsigned char>(s & ~mask);
}

void SplatDataBase::set_status_bit_all(unsigned char mask, bool on)
{
    if (!m_status) {
        if (!on)
            return;
        // Sets m_status, which the loop below dereferences.
        add_status_bits();
    }
    for (unsigned char& s : *m_status)
        s = on ? static_cast<unsigned char>(s | mask) : static_cast<unsigned char>(s & ~mask);
}

void SplatDataBase::bounding_box(Vec3f& min, Vec3f& max, float margin) const
{
    // Starts inverted, so the first point sets both corners. A NaN coordinate fails both
    // comparisons and has no effect.
    min = Vec3f(FLT_MAX, FLT_MAX, FLT_MAX);
    max = Vec3f(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    if (m_points) {
        for (const Vec3f& p : *m_points) {
            for (int k = 0; k < 3; ++k) {
                if (p[k] < min[k])
                    min[k] = p[k];
                if (p[k] > max[k])
                    max[k] = p[k];
            }
        }
    }
    if (margin == 0.0f)
        return;
    const Vec3f c = (min + max) / 2.0f;
    // Half the diagonal. For corners (0, 0, 0) and (6, 8, 0) it is (3, 4, 0) with length 5, so a
    // margin of 10 moves the corners to (-6, -8, 0) and (12, 16, 0).
    const Vec3f h = max - c;
    const float len = h.norm();
    // Written as a negation so that a NaN length returns too. A box around a single point has no
    // diagonal to follow and gets no margin.
    if (!(len > 0.001f))
        return;
    const Vec3f e = h / len;
    min -= e * margin;
    max += e * margin;
}

void SplatDataBase::throw_out_of_range(const char* property, size_t i, size_t size)
{
    // An absent property arrives here with size 0, so the message then speaks of 0 elements.
    throw std::out_of_range(std::string("SplatDataBase: index ") + std::to_string(i) + " of \"" + property +
                            "\" beyond its " + std::to_string(size) + " elements");
}

} // namespace Noxa
