#pragma once
// The pose of anything the viewer places: a position and a rotation.
//
// The upper 3 x 3 block of the rotation is the world-to-object rotation R: its rows are the
// object's x, y and z axes in world coordinates. Matrices are 4 x 4 doubles, column-major.

#include "base/Utils/VectorTypes.h"

#include <Eigen/Core>

namespace Noxa {

class MoveableObject
{
public:
    MoveableObject();
    virtual ~MoveableObject() = default;

    // The world-to-object matrix [R | -R p]: the stored rotation matrix with the first three
    // entries of its last column replaced; its last row is passed on unchanged.
    Eigen::Matrix4d transform() const;

    // Takes m as a world-to-object matrix: the position becomes the translation of m's inverse and
    // the rotation becomes m with a zero translation. A singular m gives false, and the position
    // then becomes m's own translation column.
    bool setTransform(const Eigen::Matrix4d& m);

    // Stores m as the rotation, unchanged. Modifiers pair it with setPosition.
    void setRotationMatrix(const Eigen::Matrix4d& m) { m_rotation = m; }
    const Eigen::Matrix4d& rotationMatrix() const { return m_rotation; }

    // Row `i` of R: the object's x (0), y (1) or z (2) axis in world coordinates.
    Vec3d axis(int i) const;

    const Vec3d& position() const { return m_position; }
    void setPosition(const Vec3d& p) { m_position = p; }

protected:
    Vec3d m_position{0.0, 0.0, 0.0};
    Eigen::Matrix4d m_rotation;
};

// A rotation matrix whose rows are x, y and z; last row and column (0, 0, 0, 1).
Eigen::Matrix4d rotation_from_rows(const Vec3d& x, const Vec3d& y, const Vec3d& z);

} // namespace Noxa
