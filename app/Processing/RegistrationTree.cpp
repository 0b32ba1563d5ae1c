#include "app/Processing/RegistrationTree.h"

#include <iostream>

namespace Noxa {

namespace {

using ItemStack = std::vector<const RegistrationTreeItem*>;

void push_children(const RegistrationTreeItem& item, ItemStack& stack)
{
    for (const RegistrationTreeItem& child : item.children)
        stack.push_back(&child);
}

const RegistrationTreeItem* pop(ItemStack& stack)
{
    const RegistrationTreeItem* item = stack.back();
    stack.pop_back();
    return item;
}

std::vector<int> checked_scans_below(const RegistrationTreeItem& group)
{
    std::vector<int> ids;
    ItemStack stack;
    push_children(group, stack);
    while (!stack.empty()) {
        const RegistrationTreeItem* item = pop(stack);
        std::cout << "Collecting: " << item->text << std::endl;
        if (item->is_group)
            push_children(*item, stack);
        else if (item->move == RegistrationTreeItem::Check::Checked)
            ids.push_back(item->scan_id);
    }
    return ids;
}

} // namespace

std::vector<MovingGroup> collect_moving_groups(const RegistrationTreeItem& root)
{
    std::vector<MovingGroup> groups;
    ItemStack stack;
    push_children(root, stack);
    while (!stack.empty()) {
        const RegistrationTreeItem* item = pop(stack);
        if (!item->is_group)
            continue;
        if (item->move != RegistrationTreeItem::Check::Checked) {
            push_children(*item, stack);
            continue;
        }
        std::cout << "Fully checked: " << item->text << std::endl;
        MovingGroup group{item, checked_scans_below(*item)};
        if (!group.scan_ids.empty()) {
            std::cout << "Adding item: " << item->text << std::endl;
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

std::vector<int> tree_scan_ids(const RegistrationTreeItem& root)
{
    std::vector<int> ids;
    ItemStack stack;
    push_children(root, stack);
    while (!stack.empty()) {
        const RegistrationTreeItem* item = pop(stack);
        if (item->is_group)
            push_children(*item, stack);
        else
            ids.push_back(item->scan_id);
    }
    return ids;
}

} // namespace Noxa
