/*
 * Selects points by projecting them with a stored matrix and testing the result against a lasso
 * outline. The outline is kept in window pixels, which are what JSON holds, and in a derived
 * device-space copy, which is what contains reads. That copy must be rebuilt whenever polygon,
 * width or height changes.
 */
#include "base/Selection/ScreenLassoSelection.h"

#include "base/Selection/SelectionJson.h"

namespace Noxa {

namespace {

// Row first, then column: row 0, column 1 is "_01".
QString element_key(int row, int column)
{
    return QStringLiteral("_%1%2").arg(row).arg(column);
}

} // namespace

ScreenLassoSelection::ScreenLassoSelection(const Polygon2D& pixels, const std::array<float, 16>& m, int w,
                                           int h, bool inside_flag, uint32_t operator_code)
    : SelectionBase(ScreenLasso, inside_flag, operator_code), polygon(pixels), matrix(m), width(w), height(h)
{
    update_device_polygon();
}

// Width and height stay 0 here, so the volume contains nothing until they are set.
ScreenLassoSelection::ScreenLassoSelection(bool inside_flag, uint32_t operator_code)
    : SelectionBase(ScreenLasso, inside_flag, operator_code)
{
}

void ScreenLassoSelection::update_device_polygon()
{
    polygon_reset(device_polygon);
    const float w = float(width), h = float(height);
    // Maps 0 to -1 and the full size to 1: pixel 200 in a width of 800 becomes -0.5. With a zero
    // size the results are meaningless, but contains returns before using them.
    for (const Vec2f& p : polygon.points)
        polygon_add_point(device_polygon, Vec2f(2.0f * p[0] / w - 1.0f, 2.0f * p[1] / h - 1.0f));
}

bool ScreenLassoSelection::contains(const Vec3f& p) const
{
    if (width <= 0 || height <= 0)
        return false;
    const float* m = matrix.data();
    float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    float z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
    const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    // The perspective divide is skipped for w = 0, which leaves the coordinates as they are and
    // avoids infinities.
    if (w != 0.0f) {
        const float inv = float(1.0 / double(w));
        x *= inv;
        y *= inv;
        z *= inv;
    }
    // Written so that NaN counts as outside.
    if (!(x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f && z >= -1.0f && z <= 1.0f))
        return false;
    return device_polygon.contains(Vec2f(x, y));
}

void ScreenLassoSelection::from_json(const QJsonObject& object)
{
    SelectionBase::from_json(object);
    width = object.value(QLatin1String("width")).toInt(0);
    height = object.value(QLatin1String("height")).toInt(0);
    polygon = SelectionJson::read_polygon(object);
    const QJsonObject projection = object.value(QLatin1String("projection")).toObject();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            matrix[size_t(c * 4 + r)] = SelectionJson::read_float(projection, element_key(r, c));
    // Must come last, as it uses the polygon and both sizes read above.
    update_device_polygon();
}

void ScreenLassoSelection::to_json(QJsonObject& object) const
{
    SelectionBase::to_json(object);
    object.insert(QLatin1String("width"), width);
    object.insert(QLatin1String("height"), height);
    SelectionJson::write_polygon(object, polygon);
    QJsonObject projection;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            projection.insert(element_key(r, c), double(matrix[size_t(c * 4 + r)]));
    object.insert(QLatin1String("projection"), projection);
}

} // namespace Noxa
