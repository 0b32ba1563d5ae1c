/*
 * Keeps a cloud's selection as one bit in each point's status byte and changes it by volume, by
 * radius or by a list of cleanup steps. Removing only sets another bit, so the point arrays keep
 * their length and indices stay valid. The editing methods that take a changed pointer accept
 * null, and otherwise report whether they found something to alter.
 */
#include "base/SplatCloud/SplatDataSelection.h"

#include "base/Selection/SelectionOpsList.h"
#include "base/SplatCloud/SparseGrid.h"
#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataKDTree.h"

#include <cmath>
#include <vector>

namespace Noxa {

namespace {

constexpr unsigned char kRemoved = SplatDataBase::kStatusRemoved;
constexpr unsigned char kSelected = SplatDataBase::kStatusSelected;

} // namespace

SplatDataSelection::SplatDataSelection(SplatData* cloud) : m_cloud(cloud)
{
    // Also creates the status bytes if the cloud has none, which the later methods rely on. A null
    // cloud is accepted here, but the other methods dereference it.
    clear_selection(nullptr);
}

void SplatDataSelection::clear_selection(bool* changed)
{
    bool any = false;
    if (m_cloud) {
        if (!m_cloud->has_status_bits())
            m_cloud->add_status_bits();
        for (unsigned char& s : m_cloud->status_bits()) {
            if (s & kSelected) {
                s = static_cast<unsigned char>(s & ~kSelected);
                any = true;
            }
        }
    }
    if (changed)
        *changed = any;
}

void SplatDataSelection::remove_selected(bool* changed)
{
    bool any = false;
    for (unsigned char& s : m_cloud->status_bits()) {
        if (s & kSelected) {
            // The selected bit stays set beside the removed one, so a second call reports a change
            // again.
            s |= kRemoved;
            any = true;
        }
    }
    if (changed)
        *changed = any;
}

void SplatDataSelection::invert_selection()
{
    for (unsigned char& s : m_cloud->status_bits())
        s ^= kSelected;
}

// Removed points keep their selection state. A null volume alters nothing and reports false.
void SplatDataSelection::apply_selection(const std::shared_ptr<SelectionBase>& volume, bool* changed)
{
    bool any = false;
    if (volume) {
        std::vector<unsigned char>& status = m_cloud->status_bits();
        const std::vector<Vec3f>& points = m_cloud->points();
        const size_t n = std::min(status.size(), points.size());
        for (size_t i = 0; i < n; ++i) {
            unsigned char& s = status[i];
            if (s & kRemoved)
                continue;
            const bool was = (s & kSelected) != 0;
            // The volume is given the point's present state, so its answer can depend on it.
            const bool now = volume->apply(points[i], was);
            if (now != was) {
                s = static_cast<unsigned char>(now ? (s | kSelected) : (s & ~kSelected));
                any = true;
            }
        }
    }
    if (changed)
        *changed = any;
}

void SplatDataSelection::select_in_radius(const Vec3f& center, float radius, bool select, bool* changed)
{
    bool any = false;
    if (m_cloud->num_points() > 0) {
        // The tree is built on first use and kept by the cloud, so later calls only search.
        if (!m_cloud->has_kdtree())
            m_cloud->build_kdtree(10);
        std::vector<uint64_t> found;
        if (SplatDataKDTreeT* tree = m_cloud->kdtree())
            tree->radius_search(center[0], center[1], center[2], found, radius);
        std::vector<unsigned char>& status = m_cloud->status_bits();
        for (uint64_t i : found) {
            if (i >= status.size())
                continue;
            unsigned char& s = status[i];
            const unsigned char next =
                static_cast<unsigned char>(select ? (s | kSelected) : (s & ~kSelected));
            // Only a real difference counts: selecting points that are all selected already
            // reports false.
            if (next != s) {
                s = next;
                any = true;
            }
        }
    }
    if (changed)
        *changed = any;
}

// Clears the selection, then sets `bit` on the points the steps select. Marks left by earlier
// calls are not cleared, and only the low 8 bits of `bit` are used.
void SplatDataSelection::apply_cleanup_steps(const SelectionOpsList& steps, uint32_t bit, double cell_size)
{
    if (!m_cloud->has_status_bits())
        m_cloud->add_status_bits();
    std::vector<unsigned char>& status = m_cloud->status_bits();
    for (unsigned char& s : status)
        s = static_cast<unsigned char>(s & ~kSelected);
    const unsigned char mark = static_cast<unsigned char>(bit);
    const std::vector<Vec3f>& points = m_cloud->points();
    const size_t n = std::min(status.size(), points.size());

    // Written as a negation so that NaN, like zero or a negative size, leads to the exact test of
    // each point.
    if (!(cell_size > 0.0)) {
        for (size_t i = 0; i < n; ++i)
            if (steps.is_selected(points[i]))
                status[i] |= mark;
        return;
    }
    const float cs = float(cell_size);
    // One answer per occupied cell, taken at the cell's centre and shared by its points. The steps
    // then run once per cell rather than once per point, at the price of precision near a volume's
    // border.
    InfSparseGridT<bool, 3> answers;
    answers.reset(cs);
    for (size_t i = 0; i < n; ++i) {
        const Vec3f& p = points[i];
        bool selected;
        const Vec3f scaled = p / cs;
        // The bound keeps cell numbers within a 32-bit int: at a cell size of 0.01, a coordinate
        // of 2e7 scales to 2e9 and is tested directly. NaN fails the comparisons and takes the
        // same path.
        if (!(std::fabs(scaled[0]) < 1e9f && std::fabs(scaled[1]) < 1e9f && std::fabs(scaled[2]) < 1e9f)) {
            selected = steps.is_selected(p); // no grid cell for it: test the point itself
        } else {
            const Vec3i k = answers.cell_index(p);
            if (const bool* known = answers.find(k))
                selected = *known;
            else
                selected = answers.insert(k, steps.is_selected(answers.cell_center(k)));
        }
        if (selected)
            status[i] |= mark;
    }
}

} // namespace Noxa
