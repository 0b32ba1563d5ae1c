/*
 * Checks the poses that ScanProjectData computes from stored headers, and the group names of a
 * position. scanpos_sop() reads a position's "sop" matrix and either passes it on, repairs its
 * rotation or falls back to identity, and the tests compare the matrix together with the warning.
 * image_pose() combines a shared mounting with the image's own "cop", or uses the pose stored with
 * the image. The tables alter the header of a newly built project for each row, so rows do not
 * depend on each other.
 */
#include "scan/Project/ProjectFixtures.h"
#include "scan/Project/ScanProjectData.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

using namespace Noxa;
using Noxa::Test::LogCapture;
namespace fx = Noxa::Test;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

ScanProjectData project_with_sop(const std::function<void(VariantEntryMap&)>& set)
{
    ScanProjectData data;
    // A bare position without fixture values, so its header holds only what the callback sets and
    // the row without a sop really has none.
    data.scan_positions.push_back(std::make_shared<ScanProjectData::ScanPos>());
    set(data.scan_positions[0]->header);
    return data;
}

// Places r as it is, without any check, so that callers can build scaled, mirrored and singular
// poses too.
Eigen::Matrix4d with_rotation(const Eigen::Matrix3d& r, const Eigen::Vector3d& t)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 3>(0, 0) = r;
    m.block<3, 1>(0, 3) = t;
    return m;
}

// No component is zero, so a result that lost its translation cannot pass for one that kept it.
const Eigen::Vector3d kT(1.5, -2.0, 0.25);

} // namespace

TEST(ScanPositionPose, RepairTable)
{
    const Eigen::Matrix3d rot = fx::make_pose(30, 0, 0, 0).block<3, 3>(0, 0);
    Eigen::Matrix3d disturbed = rot;
    // Far above rounding error, so it must trigger a repair, yet small enough for the repaired
    // rotation to stay within the 2e-3 allowed further down.
    disturbed(0, 1) += 1e-3;
    Eigen::Matrix3d dependent = rot;
    // Finite rows of length one, but the determinant is 0: the third direction is lost and no
    // rotation can be recovered.
    dependent.row(2) = dependent.row(0);
    // a stored mirror is where the position's points lie: it stays, repaired or not
    Eigen::Matrix3d mirrored = rot;
    // Negating one row keeps the rows orthonormal and turns the determinant from 1 to -1.
    mirrored.row(1) *= -1.0;
    Eigen::Matrix3d mirrored_disturbed = mirrored;
    mirrored_disturbed(2, 0) -= 1e-3;
    Eigen::Matrix4d odd_last_row = with_rotation(rot, kT);
    odd_last_row.row(3) << 0.5, 2, 3, 7;

    // Same keeps the upper three rows exactly. Repaired and IdentityRotation keep the translation
    // and replace the rotation. Identity drops both.
    enum Kind { Same, IdentityRotation, Identity, Repaired };
    struct Case
    {
        const char* what;
        std::function<void(VariantEntryMap&)> set;
        Kind kind;
        const char* log; // start of the warnings logged
    };
    // Copies the matrix into the returned function, which runs long after the argument is gone.
    const auto sop = [](const Eigen::Matrix4d& m) {
        return [m](VariantEntryMap& h) { h.setMatrix("sop", m); };
    };
    const auto broken = [&](int r, int c, double v) {
        Eigen::Matrix4d m = with_rotation(rot, kT);
        m(r, c) = v;
        return sop(m);
    };
    // The scale factors probe number ranges. Rows of length 1e100 have squares of 1e200, which a
    // double holds, so they can be repaired; 1e200 squares to 1e400, beyond the limit of about
    // 1.8e308, and the rotation is given up. A factor of 1 + 3e-8 is the size of single-precision
    // rounding and passes without a warning. A sop of 15 numbers or of text counts as missing,
    // since a 4 x 4 matrix needs 16. A non-finite translation costs the whole pose, a non-finite
    // rotation only the rotation.
    const Case cases[] = {
        {"pure rotation", sop(with_rotation(rot, kT)), Same, ""},
        // a pose is rigid: a scale would stretch the position's points
        {"rows scaled by 2", sop(with_rotation(2.0 * rot, kT)), Repaired,
         "WARNING: Rotational part not orthonormal: "},
        {"rows scaled by 1e100", sop(with_rotation(1e100 * rot, kT)), Repaired,
         "WARNING: Rotational part not orthonormal: "},
        {"rows of single-precision length", sop(with_rotation((1.0 + 3e-8) * rot, kT)), Same, ""},
        {"no sop", [](VariantEntryMap&) {}, Identity, "WARNING: scanposid 0 no sop. set to identity.\n"},
        {"15 values", [](VariantEntryMap& h) { h.setDoubleVec("sop", std::vector<double>(15, 0.0)); },
         Identity, "WARNING: scanposid 0 no sop. set to identity.\n"},
        {"sop as text", [](VariantEntryMap& h) { h.setString("sop", "1 0 0 0"); }, Identity,
         "WARNING: scanposid 0 no sop. set to identity.\n"},
        {"projection (zero row)", sop(with_rotation(Eigen::Vector3d(1, 1, 0).asDiagonal(), kT)),
         IdentityRotation, "WARNING: Rotational part broken. Set to identity.\n"},
        {"NaN in the rotation", broken(1, 2, kNaN), IdentityRotation,
         "WARNING: Rotational part broken. Set to identity.\n"},
        {"infinity in the rotation", broken(0, 0, kInf), IdentityRotation,
         "WARNING: Rotational part broken. Set to identity.\n"},
        {"rows that overflow", sop(with_rotation(1e200 * rot, kT)), IdentityRotation,
         "WARNING: Rotational part broken. Set to identity.\n"},
        {"two equal rows", sop(with_rotation(dependent, kT)), IdentityRotation,
         "WARNING: Rotational part not orthonormal: "},
        {"rank one", sop(with_rotation(Eigen::Vector3d(1, 2, 3) * Eigen::RowVector3d(0.5, 0.5, 0.7), kT)),
         IdentityRotation, "WARNING: Rotational part not orthonormal: "},
        {"NaN in the translation", broken(1, 3, kNaN), Identity,
         "WARNING: scanposid 0 sop not finite. set to identity.\n"},
        {"infinity in the translation", broken(2, 3, -kInf), Identity,
         "WARNING: scanposid 0 sop not finite. set to identity.\n"},
        {"disturbed rotation", sop(with_rotation(disturbed, kT)), Repaired,
         "WARNING: Rotational part not orthonormal: "},
        {"mirrored rotation", sop(with_rotation(mirrored, kT)), Same, ""},
        {"disturbed mirrored rotation", sop(with_rotation(mirrored_disturbed, kT)), Repaired,
         "WARNING: Rotational part not orthonormal: "},
        {"last row not 0 0 0 1", sop(odd_last_row), Same, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScanProjectData data = project_with_sop(c.set);
        // Gives the matrix a defined value for the rows that store no readable sop. Only the Same
        // and Repaired checks use it.
        Eigen::Matrix4d stored = Eigen::Matrix4d::Identity();
        data.scan_positions[0]->header.getMatrix("sop", stored);
        LogCapture log;
        const Eigen::Matrix4d m = data.scanpos_sop(0);

        EXPECT_TRUE(m.allFinite()) << m;
        // Holds for each row, including the one that stores 0.5 2 3 7: the stored last row is not
        // passed on.
        EXPECT_EQ(m.row(3), Eigen::RowVector4d(0, 0, 0, 1));
        // A comparison of the start only, as the orthonormality warning goes on with more text. An
        // empty start matches any log, hence the separate check for silence.
        EXPECT_EQ(log.errors().rfind(c.log, 0), 0u) << log.errors();
        if (c.log[0] == 0)
            EXPECT_EQ(log.errors(), "");
        const Eigen::Matrix3d r = m.block<3, 3>(0, 0);
        switch (c.kind) {
        case Same:
            // Exact equality on purpose: an accepted pose is returned as stored, not normalised
            // again.
            EXPECT_EQ(m.topRows(3), stored.topRows(3));
            break;
        case Identity:
            EXPECT_EQ(m, Eigen::Matrix4d::Identity());
            break;
        case IdentityRotation:
            EXPECT_EQ(r, Eigen::Matrix3d::Identity());
            EXPECT_EQ(Eigen::Vector3d(m.block<3, 1>(0, 3)), kT);
            break;
        case Repaired: {
            EXPECT_EQ(Eigen::Vector3d(m.block<3, 1>(0, 3)), kT);
            const Eigen::Matrix3d in = stored.block<3, 3>(0, 0);
            for (int i = 0; i < 3; ++i) {
                // Unit columns at right angles are enough: for a square matrix this makes the rows
                // orthonormal as well.
                EXPECT_NEAR(r.col(i).norm(), 1.0, 1e-12);
                for (int j = i + 1; j < 3; ++j)
                    EXPECT_NEAR(r.col(i).dot(r.col(j)), 0.0, 1e-12);
            }
            // The sign of the determinant must survive, so a repair never turns a mirrored pose
            // into an unmirrored one.
            EXPECT_NEAR(r.determinant(), in.determinant() < 0 ? -1.0 : 1.0, 1e-12);
            // the rotation nearest to what was stored, whatever its scale
            const Eigen::Vector3d lengths = in.rowwise().norm();
            // Dividing each stored row by its length takes out the scale, so the rows scaled by 2
            // or 1e100 compare like the others. What remains is the disturbance of 1e-3.
            EXPECT_LT((r - lengths.cwiseInverse().asDiagonal() * in).norm(), 2e-3);
            break;
        }
        }
    }
}

TEST(ScanPositionPose, RepairPrintsTheCorrection)
{
    Eigen::Matrix3d in = fx::make_pose(30, 0, 0, 0).block<3, 3>(0, 0);
    in(0, 1) += 1e-3;
    const ScanProjectData data =
        project_with_sop([&](VariantEntryMap& h) { h.setMatrix("sop", with_rotation(in, kT)); });
    LogCapture log;
    const Eigen::Matrix3d out = data.scanpos_sop(0).block<3, 3>(0, 0);
    const std::string err = log.errors();

    std::istringstream lines(err);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first.rfind("WARNING: Rotational part not orthonormal: ", 0), 0u);
    EXPECT_NE(first.find(" correcting rotational part by:"), std::string::npos);
    EXPECT_EQ(second, "Correction: ");
    std::string row[3];
    for (int r = 0; r < 3; ++r) {
        std::getline(lines, row[r]);
        EXPECT_EQ(row[r].size(), row[0].size()) << "values right-aligned to one width";
        std::istringstream values(row[r]);
        for (int c = 0; c < 3; ++c) {
            double v = 0;
            ASSERT_TRUE(values >> v) << row[r];
            // The printed matrix is result minus input, so adding it to the stored rotation gives
            // the returned one.
            const double expected = out(r, c) - in(r, c);
            // The relative bound allows for the few digits printed. The added 1e-300 keeps the
            // bound above zero where the expected correction is exactly 0.
            EXPECT_NEAR(v, expected, 1e-5 * std::abs(expected) + 1e-300) << row[r];
        }
    }
}

TEST(ScanPositionPose, OutOfRangeIndexGivesIdentity)
{
    ScanProjectData data;
    LogCapture log;
    // The project has no positions, so index 3 must yield a usable pose and a warning that names
    // the index.
    EXPECT_EQ(data.scanpos_sop(3), Eigen::Matrix4d::Identity());
    EXPECT_EQ(log.errors(), "WARNING: scanposid 3 out of range.\n");
}

TEST(ImagePose, Table)
{
    const Eigen::Matrix4d mount = fx::make_pose(20, 1, 2, 3);
    const Eigen::Matrix4d cop = fx::make_pose(-35, 0.1, 0, 0.3);
    // Must equal the pose that make_image() stores under "mounting": the "own mounting" row
    // changes nothing and expects it back.
    const Eigen::Matrix4d own = fx::make_pose(90, 0, 0, 0.2);
    Eigen::Matrix4d singular = cop;
    // A zero row makes the determinant 0, so this cop has no inverse.
    singular.row(2).setZero();
    struct Case
    {
        const char* what;
        bool with_mounting;
        std::function<void(VariantEntryMap&)> set;
        Eigen::Matrix4d expected;
    };
    // A mountingId counts only if it is stored as an integer and within the mountings; otherwise
    // the image's own pose is used. Once a mounting is found there is no way back to the own pose:
    // a missing or singular cop then gives identity.
    const Case cases[] = {
        {"by mounting", true,
         [&](VariantEntryMap& h) {
             h.setInt("mountingId", 0);
             h.setMatrix("cop", cop);
         },
         mount * cop.inverse()},
        {"mountingId without mountings", false,
         [&](VariantEntryMap& h) {
             h.setInt("mountingId", 0);
             h.setMatrix("cop", cop);
         },
         own},
        {"mountingId out of range", true, [&](VariantEntryMap& h) { h.setInt("mountingId", 1); }, own},
        {"mountingId as double", true,
         [&](VariantEntryMap& h) {
             h.setDouble("mountingId", 0);
             h.setMatrix("cop", cop);
         },
         own},
        {"mounting without cop", true, [&](VariantEntryMap& h) { h.setInt("mountingId", 0); },
         Eigen::Matrix4d::Identity()},
        {"singular cop", true,
         [&](VariantEntryMap& h) {
             h.setInt("mountingId", 0);
             h.setMatrix("cop", singular);
         },
         Eigen::Matrix4d::Identity()},
        {"own mounting", false, [](VariantEntryMap&) {}, own},
        {"nothing", false, [](VariantEntryMap& h) { h.remove("mounting"); }, Eigen::Matrix4d::Identity()},
    };
    for (const Case& c : cases) {
        ScanProjectData data;
        if (c.with_mounting) {
            data.mountings.push_back(std::make_shared<ScanProjectData::Mounting>());
            data.mountings[0]->header.setMatrix("matrix", mount);
        }
        data.scan_positions.push_back(std::make_shared<ScanProjectData::ScanPos>());
        data.scan_positions[0]->images.push_back(fx::make_image("i", 0));
        // Runs after make_image() has filled the header, so a row can overwrite or remove the
        // fixture's entries.
        c.set(data.scan_positions[0]->images[0]->header);
        LogCapture log;
        // The inverse and the product round, so a small distance is allowed. A NaN in the pose
        // fails as well, because the comparison is then false.
        EXPECT_LT((data.image_pose(0, 0) - c.expected).norm(), 1e-12) << c.what;
    }
    ScanProjectData empty;
    LogCapture log;
    EXPECT_EQ(empty.image_pose(0, 0), Eigen::Matrix4d::Identity());
}

TEST(GroupHierarchy, Table)
{
    ScanProjectData data;
    fx::fill_full_project(data, "/p/ScanProject.json");
    LogCapture log;
    EXPECT_EQ(data.group_hierarchy(0), (std::vector<std::string>{"Floor 1", "Хол"}));
    EXPECT_TRUE(data.group_hierarchy(1).empty());
    EXPECT_TRUE(data.group_hierarchy(2).empty());
    // A plain string is not taken for a hierarchy of one level; the answer stays empty.
    data.scan_positions[1]->header.setString("groupHierarchy", "Floor 1");
    EXPECT_TRUE(data.group_hierarchy(1).empty());
}
