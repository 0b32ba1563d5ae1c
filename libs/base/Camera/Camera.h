#pragma once
// Intrinsic model of one panorama camera: a pinhole with image size, focal lengths, principal
// point and an optional radial/tangential distortion, with its JSON form.

#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace Noxa {

class Camera
{
public:
    enum DistortionModel { RadiusSquared = 0, RadiusATAN = 1, NoDistortion = 2 };

    Camera() = default;

    // Writes "version", "name" and "PinholeModel"; false (without "PinholeModel") when the
    // distortion model has no name.
    bool toJson(QJsonObject& out) const;
    // Reads the form toJson writes; false for a missing key, another version or no model.
    bool fromJson(const QJsonObject& in);
    // Same size, focal lengths and principal point closer than the tolerance, and parameter lists
    // of equal length whose values differ by at most the tolerance. Name and model are ignored.
    bool isEqual(const Camera& other, double tolerance) const;

    QString name;
    double fx = 0.0;
    double fy = 0.0;
    double cx = 1.0;
    double cy = 1.0;
    int32_t nx = 0;
    int32_t ny = 0;
    std::vector<double> radial;
    std::vector<double> tangential;
    int distortion_model = RadiusATAN;
    // Per-image records of 16 bytes that importers may attach; not serialised or compared.
    std::vector<std::array<uint8_t, 16>> extra;
};

} // namespace Noxa
