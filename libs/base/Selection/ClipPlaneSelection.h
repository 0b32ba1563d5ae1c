#pragma once

#include "base/Selection/SelectionBase.h"

namespace Noxa {

// The closed half-space into which the normal points. A zero normal contains nothing.
class ClipPlaneSelection : public SelectionBase
{
public:
    Vec3f point;
    Vec3f normal; // unit length (or zero when made from a zero vector)

    ClipPlaneSelection(const Vec3f& point, const Vec3f& normal, bool inside, uint32_t op);

    bool contains(const Vec3f& p) const override;
    void from_json(const QJsonObject& object) override;
    void to_json(QJsonObject& object) const override;
    std::shared_ptr<SelectionBase> clone() const override
    {
        return std::make_shared<ClipPlaneSelection>(*this);
    }
};

} // namespace Noxa
