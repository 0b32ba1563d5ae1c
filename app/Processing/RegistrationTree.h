#pragma once
// Walks of the scan and group tree copy that a registration of groups makes. Both walks use a
// stack seeded with the root's children, so the last child is visited first, depth first.

#include "app/Processing/JobInput.h"
#include "app/Widgets/GroupTreeWidget.h"

#include <vector>

namespace Noxa {

// A group whose "Move" box is fully checked, with the scans of its whole subtree whose "Move"
// box is checked, in the order of the walk.
struct MovingGroup
{
    const RegistrationTreeItem* item = nullptr;
    std::vector<int> scan_ids;
};

// The fully checked groups that hold a checked scan. A fully checked group is taken with its whole
// subtree, so its subgroups are not collected again; a partly checked group is only walked into.
std::vector<MovingGroup> collect_moving_groups(const RegistrationTreeItem& root);

// The copy a registration of groups starts from: the tree widget's snapshot with each item's
// "Move" state (column `move_column`, 2 in the main window) and the text of column 0 as UTF-8.
RegistrationTreeItem registration_tree(const GroupTreeWidget::Node& root, int move_column = 2);

// Every scan item's id, in the order of the walk.
std::vector<int> tree_scan_ids(const RegistrationTreeItem& root);

} // namespace Noxa
