// Scan-position poses, image poses and group paths read from the record. Every consumer reads a
// pose through scanpos_sop, which never hands out a broken rotation or a value that is not a
// number: such values would otherwise spread through registration, snapshots and exports.

#include "scan/Project/ScanProjectData.h"

#include "base/Geometry/OrthonormalFrame.h"
#include "base/Utils/MatrixUtilsEigen.h"
#include "platform/log/Log.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Noxa {

namespace {

constexpr double kMinRowLength = 1e-6;
constexpr double kMaxOffDiagonal = 1e-7;
// rows stored from single-precision values are of unit length to a few 1e-8
constexpr double kMaxScale = 1e-6;

// The rotation part after the checks: identity when a row is (nearly) zero or holds a value that
// is not finite, repaired when the rows are not mutually orthogonal or not of unit length. A pose
// is rigid: a scale in it would move and stretch every point of the position.
Eigen::Matrix3d checked_rotation(const Eigen::Matrix3d& r)
{
    const Eigen::Matrix3d p = r * r.transpose();
    Eigen::Vector3d n;
    for (int i = 0; i < 3; ++i) {
        const double d = p(i, i);
        // a NaN fails "d > 0" and an infinite entry makes the row unusable: both count as length 0
        n[i] = (d > 0 && std::isfinite(d) && r.row(i).allFinite()) ? std::sqrt(d) : 0.0;
    }
    if (n.minCoeff() < kMinRowLength) {
        NOXA_LOG_S(WARNING) << "WARNING: Rotational part broken. Set to identity.";
        return Eigen::Matrix3d::Identity();
    }
    // the rows at unit length, so that a scale of any size is measured without overflow
    const Eigen::Matrix3d x = n.cwiseInverse().asDiagonal() * r;
    const double off = (x * x.transpose() - Eigen::Matrix3d::Identity()).norm();
    if (!std::isfinite(off)) {
        NOXA_LOG_S(WARNING) << "WARNING: Rotational part broken. Set to identity.";
        return Eigen::Matrix3d::Identity();
    }
    const double scale = (n - Eigen::Vector3d::Ones()).cwiseAbs().maxCoeff();
    if (off <= kMaxOffDiagonal && scale <= kMaxScale)
        return r;
    const double d = std::max(off, scale);

    NOXA_LOG_S(WARNING) << "WARNING: Rotational part not orthonormal: " << d
                        << " correcting rotational part by:";
    // A stored mirror stays: the position's points lie in its frame as it is. Rows that are
    // (nearly) linearly dependent have no rotation to repair to.
    Eigen::Matrix3d repaired, shape;
    if (!orthonormal_frame(x, Mirror::InRotation, repaired, shape)) {
        NOXA_LOG_S(WARNING) << "WARNING: Rotational part broken. Set to identity.";
        return Eigen::Matrix3d::Identity();
    }
    std::ostringstream correction;
    correction << "Correction: \n";
    print_matrix(correction, repaired - r);
    std::string text = correction.str();
    text.pop_back(); // the log ends the line
    NOXA_LOG_S(WARNING) << text;
    return repaired;
}

} // namespace

Eigen::Matrix4d ScanProjectData::scanpos_sop(uint64_t scanpos) const
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    const ScanPosPtr pos = get_scanpos(scanpos);
    if (!pos)
        return m;
    if (!pos->header.getMatrix("sop", m)) {
        NOXA_LOG_S(WARNING) << "WARNING: scanposid " << scanpos << " no sop. set to identity.";
        m = Eigen::Matrix4d::Identity();
    }
    // a translation that is not finite cannot be repaired: the whole pose falls back
    if (!m.block<3, 1>(0, 3).allFinite()) {
        NOXA_LOG_S(WARNING) << "WARNING: scanposid " << scanpos << " sop not finite. set to identity.";
        return Eigen::Matrix4d::Identity();
    }
    m.block<3, 3>(0, 0) = checked_rotation(m.block<3, 3>(0, 0));
    m.row(3) << 0, 0, 0, 1;
    return m;
}

Eigen::Matrix4d ScanProjectData::image_pose(uint64_t scanpos, uint64_t image) const
{
    const Eigen::Matrix4d identity = Eigen::Matrix4d::Identity();
    const ImagePtr img = get_image(scanpos, image);
    if (!img)
        return identity;
    int64_t mounting_id = -1;
    Eigen::Matrix4d result = identity;
    if (img->header.getInt("mountingId", mounting_id) && mounting_id >= 0 &&
        uint64_t(mounting_id) < mountings.size()) {
        Eigen::Matrix4d mount, cop;
        if (!mountings[size_t(mounting_id)]->header.getMatrix("matrix", mount) ||
            !img->header.getMatrix("cop", cop))
            return identity;
        Eigen::Matrix4d cop_inverse;
        bool invertible = false;
        cop.computeInverseWithCheck(cop_inverse, invertible);
        if (!invertible) {
            NOXA_LOG_S(WARNING) << "WARNING: image " << image << " of scanposid " << scanpos
                                << ": cop not invertible. set to identity.";
            return identity;
        }
        result = mount * cop_inverse;
    } else if (!img->header.getMatrix("mounting", result)) {
        return identity;
    }
    if (!result.allFinite()) {
        NOXA_LOG_S(WARNING) << "WARNING: image " << image << " of scanposid " << scanpos
                            << ": pose not finite. set to identity.";
        return identity;
    }
    return result;
}

std::vector<std::string> ScanProjectData::group_hierarchy(uint64_t scanpos) const
{
    std::vector<std::string> path;
    if (const ScanPosPtr pos = get_scanpos(scanpos))
        pos->header.getStringVec("groupHierarchy", path);
    return path;
}

} // namespace Noxa
