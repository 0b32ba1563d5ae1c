#pragma once
// Small helpers for 4 x 4 matrices and short vectors. Matrices are arrays of 16 numbers stored
// column by column (element (row r, column c) at index 4c + r, translation in m[12..14]), as in
// OpenGL. The helpers on Eigen matrices are in MatrixUtilsEigen.h.

#include "base/Utils/VectorTypes.h"

#include <array>
#include <string>

namespace Noxa {

// The 4 x 4 identity, as floats or doubles.
template <class T>
inline constexpr std::array<T, 16> kIdentity4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// out = in, element by element.
float* to_float_matrix(float out[16], const double in[16]);

// a = a * b in place.
float* multiply_matrix4f(float a[16], const float b[16]);

// In-place inverse by Gauss-Jordan elimination with partial pivoting. A singular matrix gives
// false and is left unchanged.
bool invert_matrix4f(float m[16]);
bool invert_matrix4d(double m[16]);

// Homogeneous transform of p, computed in double: (x', y', z') / w, or undivided when w is 0.
Vec3f& transform_point(const double m[16], Vec3f& out, const Vec3f& p);

struct PolarDegrees
{
    double length = 0;
    double angle = 0; // degrees in [0, 360)
};

// Length of the diagonal of the box with corners `min` and `max`.
double box_diagonal(const double min[3], const double max[3]);

// Length and angle of a 2-vector; the angle is 0 for a vector shorter than 1e-12.
void to_polar_degrees(const double v[2], PolarDegrees& out);

// A unit vector orthogonal to the unit vector n, built from the axis of n's smallest component.
Vec3f orthogonal_unit_vector(const Vec3f& n);

// Fixed-point notation with `precision` digits after the decimal point.
std::string to_string_with_precision(double value, int precision);

// Closest points of the lines p0 + s d0 and p1 + t d1 and their distance. For parallel lines (or
// a degenerate d1) the base points p0 and p1 are taken. c0 and c1 are written only when both are given.
double closest_points_between_lines(const Vec3d& p0, const Vec3d& d0, const Vec3d& p1, const Vec3d& d1,
                                    Vec3d* c0, Vec3d* c1);

} // namespace Noxa
