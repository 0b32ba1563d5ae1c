/*
 * Copies the tree widget's snapshot into plain items and finds in that copy which groups move and
 * with which scans. The walks share walk_below, whose visitor decides by its return value whether
 * a group's children follow; collect_moving_groups starts a second walk inside each fully checked
 * group. The groups found point into the tree they came from, so it must outlive them unchanged.
 */
#include "app/Processing/RegistrationTree.h"

#include <iostream>

namespace Noxa {

namespace {

// Visits the items below `root` with a stack seeded with its children: the last child first, depth
// first. `visit` returns whether to walk into a group's children.
template <class Visit> void walk_below(const RegistrationTreeItem& root, Visit visit)
{
    // For a root holding group A (scans a1, a2) and then scan B, the order is B, A, a2, a1. The
    // root itself is never visited.
    std::vector<const RegistrationTreeItem*> stack;
    auto push_children = [&stack](const RegistrationTreeItem& item) {
        for (const RegistrationTreeItem& child : item.children)
            stack.push_back(&child);
    };
    push_children(root);
    while (!stack.empty()) {
        const RegistrationTreeItem* item = stack.back();
        stack.pop_back();
        if (visit(*item) && item->is_group)
            push_children(*item);
    }
}

// A partly checked item counts as not checked.
bool checked(const RegistrationTreeItem& item)
{
    return item.move == RegistrationTreeItem::Check::Checked;
}

// Goes down through every subgroup whatever its own box says; only each scan's own box decides.
std::vector<int> checked_scans_below(const RegistrationTreeItem& group)
{
    std::vector<int> ids;
    walk_below(group, [&ids](const RegistrationTreeItem& item) {
        std::cout << "Collecting: " << item.text << std::endl;
        if (!item.is_group && checked(item))
            ids.push_back(item.scan_id);
        return true;
    });
    return ids;
}

} // namespace

std::vector<MovingGroup> collect_moving_groups(const RegistrationTreeItem& root)
{
    std::vector<MovingGroup> groups;
    walk_below(root, [&groups](const RegistrationTreeItem& item) {
        // The return value has no effect for a scan, since walk_below opens groups only.
        if (!item.is_group)
            return false;
        if (!checked(item))
            return true;
        std::cout << "Fully checked: " << item.text << std::endl;
        MovingGroup group{&item, checked_scans_below(item)};
        // A checked group without a checked scan is dropped. Its subgroups need no look of their
        // own, as the walk just made covered them too.
        if (!group.scan_ids.empty()) {
            std::cout << "Adding item: " << item.text << std::endl;
            groups.push_back(std::move(group));
        }
        return false; // its subgroups belong to it
    });
    return groups;
}

RegistrationTreeItem registration_tree(const GroupTreeWidget::Node& root, int move_column)
{
    RegistrationTreeItem item;
    item.is_group = root.group;
    item.text = root.name.toStdString();
    // Groups carry -1, so test is_group before using scan_id.
    item.scan_id = root.group ? -1 : root.scanId;
    // A column the node has no check state for counts as unchecked: with two states, column 2
    // gives Unchecked.
    const Qt::CheckState move = move_column >= 0 && size_t(move_column) < root.checks.size()
                                    ? root.checks[size_t(move_column)]
                                    : Qt::Unchecked;
    item.move = move == Qt::Checked            ? RegistrationTreeItem::Check::Checked
                : move == Qt::PartiallyChecked ? RegistrationTreeItem::Check::PartlyChecked
                                               : RegistrationTreeItem::Check::Unchecked;
    item.children.reserve(root.children.size());
    for (const GroupTreeWidget::Node& child : root.children)
        item.children.push_back(registration_tree(child, move_column));
    return item;
}

// Takes scans whatever their box says, unlike checked_scans_below.
std::vector<int> tree_scan_ids(const RegistrationTreeItem& root)
{
    std::vector<int> ids;
    walk_below(root, [&ids](const RegistrationTreeItem& item) {
        if (!item.is_group)
            ids.push_back(item.scan_id);
        return true;
    });
    return ids;
}

} // namespace Noxa
