/*
 * Forwards each operation on a point set to its owned, type-erased arrays, skipping the empty
 * slots. Resizing, swapping and permuting go to every filled slot, which keeps element i of all
 * arrays on the same point. Copying points between sets takes two steps: match_properties()
 * compares names and types once, then copy_range() uses the resulting pairs for as many ranges as
 * needed. The pairs are plain pointers, so they hold only while both containers keep the matched
 * properties.
 */
#include "base/SplatCloud/PointPropContainter.h"
#include "platform/log/Log.h"

namespace Noxa {

PointPropContainter::PointPropContainter(const PointPropContainter& other)
{
    *this = other;
}

PointPropContainter& PointPropContainter::operator=(const PointPropContainter& other)
{
    if (this == &other)
        return *this;
    // Clone first so that an allocation failure leaves this container as it was.
    std::vector<std::unique_ptr<PointPropertyBase>> slots(other.m_slots.size());
    for (size_t i = 0; i < slots.size(); ++i)
        if (other.m_slots[i])
            slots[i].reset(other.m_slots[i]->clone());
    // The old properties now sit in the local list and are deleted on return, so pointers and
    // pairs taken from this container before the assignment no longer hold.
    m_slots.swap(slots);
    return *this;
}

size_t PointPropContainter::insert(std::unique_ptr<PointPropertyBase> prop)
{
    // With slots {A, empty, C} the new property goes to slot 1, and the one after it to slot 3.
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i]) {
            m_slots[i] = std::move(prop);
            return i;
        }
    }
    m_slots.push_back(std::move(prop));
    return m_slots.size() - 1;
}

void PointPropContainter::remove(size_t i)
{
    if (i < m_slots.size())
        m_slots[i].reset();
}

void PointPropContainter::copy_properties(const PointPropContainter& other)
{
    // The new properties have no elements, whatever count this container had before, so a resize()
    // has to follow before elements are accessed.
    std::vector<std::unique_ptr<PointPropertyBase>> slots(other.m_slots.size());
    for (size_t i = 0; i < slots.size(); ++i)
        if (other.m_slots[i])
            slots[i].reset(other.m_slots[i]->clone_empty());
    m_slots.swap(slots);
}

void PointPropContainter::clear()
{
    for (auto& s : m_slots)
        s.reset();
}

void PointPropContainter::clear_data()
{
    for (auto& s : m_slots)
        if (s)
            s->clear();
}

void PointPropContainter::resize(size_t count)
{
    for (auto& s : m_slots)
        if (s)
            s->resize(count);
}

void PointPropContainter::reserve(size_t count)
{
    for (auto& s : m_slots)
        if (s)
            s->reserve(count);
}

void PointPropContainter::swap(size_t i, size_t j)
{
    for (auto& s : m_slots)
        if (s)
            s->swap(i, j);
}

void PointPropContainter::permute(const std::vector<size_t>& order)
{
    for (auto& s : m_slots)
        if (s)
            s->permute(order);
}

void PointPropContainter::match_properties(const PointPropContainter& other, PropertyPairs& pairs)
{
    pairs.clear();
    for (auto& own : m_slots) {
        if (!own)
            continue;
        for (const auto& theirs : other.m_slots) {
            // The first property of the same name decides: the search also ends after a type
            // mismatch, without trying later ones.
            if (theirs && theirs->name() == own->name()) {
                // Values of another element type cannot be copied element by element: such a
                // pair is left out (once, here) instead of failing for every copied point.
                if (theirs->element_type() == own->element_type())
                    pairs.emplace_back(own.get(), theirs.get());
                else
                    NOXA_LOG_S(ERROR)
                        << "Property \"" << own->name() << "\" has different element types; not matched";
                break;
            }
        }
    }
}

void PointPropContainter::copy_range(size_t first, size_t last, const PropertyPairs& pairs, size_t offset)
{
    for (const auto& p : pairs) {
        // Pairs come from match_properties, so only a range outside the arrays can fail here.
        if (!p.first->copy_range(first, last, *p.second, offset))
            NOXA_LOG_S(ERROR) << "Could not copy property \"" << p.first->name()
                              << "\": range outside the arrays";
    }
}

} // namespace Noxa
