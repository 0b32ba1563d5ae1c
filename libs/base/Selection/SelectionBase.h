#pragma once
// Selection volumes: the geometric tests from which cleanup edits are built. A point, in the local frame of
// its scan, is tested with contains(); the inside flag says whether the points inside or outside count, and
// the operator how the answer joins the answer built so far (0 union, anything else intersection).

#include "base/Utils/VectorTypes.h"

#include <cstdint>
#include <memory>

class QJsonObject;

namespace Noxa {

class SelectionBase
{
public:
    enum Type : uint32_t { ScreenLasso = 1, Sphere = 2, ClipPlane = 3, ExtrudedPolygon = 4 };
    enum Operator : uint32_t { Union = 0, Intersection = 1 };

    bool inside = true;
    uint32_t op = Union;

    virtual ~SelectionBase() = default;

    virtual bool contains(const Vec3f& p) const = 0;
    // Overwrites inside, operator and the kind's own members; the type is not read.
    virtual void from_json(const QJsonObject& object);
    // Writes inside, operator, type and the kind's own members.
    virtual void to_json(QJsonObject& object) const;
    virtual std::shared_ptr<SelectionBase> clone() const = 0;

    uint32_t type() const { return m_type; }

    // Combines this volume's answer for p with the point's current state; calls contains() exactly once.
    bool apply(const Vec3f& p, bool state) const
    {
        const bool m = contains(p) == inside;
        return op == Union ? (state || m) : (state && m);
    }

protected:
    SelectionBase(uint32_t type, bool inside_flag, uint32_t operator_code)
        : inside(inside_flag), op(operator_code), m_type(type)
    {
    }
    SelectionBase(const SelectionBase&) = default;
    SelectionBase& operator=(const SelectionBase&) = default;

private:
    uint32_t m_type;
};

using SelectionPtr = std::shared_ptr<SelectionBase>;

} // namespace Noxa
