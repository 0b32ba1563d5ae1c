// The scan list bound to the scan and group tree: scan items, their Show and Move marks, group
// paths and expansions, the loaded look of an item.

#include "app/Data/ScanPtrVec.h"

#include "app/Processing/GuiThreadCheck.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "platform/log/Log.h"

namespace Noxa {

void ScanPtrVec::setTreeWidget(GroupTreeWidget* tree)
{
    // Without this the former tree would go on driving the list's slots.
    if (m_tree)
        disconnect(m_tree, nullptr, this, nullptr);
    m_tree = tree;
    if (!m_tree)
        return;
    connect(m_tree, &GroupTreeWidget::signalColumnChanged, this, &ScanPtrVec::slotCheckboxChanged);
    connect(m_tree, &GroupTreeWidget::signalGroupCollapsed, this, &ScanPtrVec::slotGroupCollapsed);
    connect(m_tree, &GroupTreeWidget::signalUnloadSelected, this, &ScanPtrVec::slotUnloadSelected);
}

GroupTreeWidget* ScanPtrVec::treeWidget() const
{
    return m_tree.data();
}

// The id must equal the next index because scanAt uses it directly as one: a list of two scans
// accepts only id 2. A null scan is refused too.
bool ScanPtrVec::addScan(const ScanPtr& scan, const std::vector<std::string>& groupHierarchy)
{
    if (!scan || scan->id != int(size())) {
        NOXA_LOG_S(ERROR) << "Scan " << (scan ? scan->id : -1) << " cannot take index " << size()
                          << " of the scan list";
        return false;
    }
    // The scan enters the list before its item is made, so a slot that looks it up by id already
    // finds it.
    push_back(scan);
    connect(scan.get(), &Scan::signalUnloadedPointCloud, this, &ScanPtrVec::slotScanLoadStatusChanged);
    if (m_tree) {
        GroupTreeWidget::ScanItemInfo info;
        info.groupPath = GroupTreeWidget::groupPathFromUtf8(groupHierarchy);
        info.name = scan->name;
        info.scanId = scan->id;
        m_tree->addScanItem(info);
    }
    return true;
}

Scan* ScanPtrVec::scanAt(int id) const
{
    return validId(id) ? (*this)[size_t(id)].get() : nullptr;
}

// Null without a tree, for an id outside the list or when the tree has no such item; the mark
// readers and setters rely on this.
QTreeWidgetItem* ScanPtrVec::itemOf(int id) const
{
    return m_tree && scanAt(id) ? m_tree->findScanItem(id) : nullptr;
}

// A missing item reads as unticked, and so does a partially checked one.
bool ScanPtrVec::isChecked(int id, int column) const
{
    gui_thread_check("ScanPtrVec mark reader");
    const QTreeWidgetItem* item = itemOf(id);
    return item && item->checkState(column) == Qt::Checked;
}

// Writes the item only. Scan::shown is set in slotCheckboxChanged, when the tree reports the
// change.
void ScanPtrVec::setChecked(int id, int column, bool value)
{
    if (QTreeWidgetItem* item = itemOf(id))
        item->setCheckState(column, value ? Qt::Checked : Qt::Unchecked);
}

bool ScanPtrVec::isShown(int id) const
{
    return isChecked(id, ShowColumn);
}

bool ScanPtrVec::isMoveable(int id) const
{
    return isChecked(id, MoveColumn);
}

void ScanPtrVec::setShown(int id, bool value)
{
    setChecked(id, ShowColumn, value);
}

void ScanPtrVec::setMoveable(int id, bool value)
{
    setChecked(id, MoveColumn, value);
}

// The order is ascending because the loop runs over ids, not over the tree's items.
void ScanPtrVec::getCheckedIds(int column, std::vector<int>& ids) const
{
    gui_thread_check("ScanPtrVec::getCheckedIds");
    ids.clear();
    for (int id = 0; id < int(size()); ++id)
        if (isChecked(id, column))
            ids.push_back(id);
}

void ScanPtrVec::groupPath(int id, std::vector<std::string>& out) const
{
    gui_thread_check("ScanPtrVec::groupPath");
    out.clear();
    if (m_tree)
        m_tree->getGroupPath(id, out);
}

void ScanPtrVec::saveGroupExpansions(QJsonObject& out) const
{
    if (m_tree)
        m_tree->saveGroupExpansions(out);
}

void ScanPtrVec::loadGroupExpansions(const QJsonObject& in)
{
    if (m_tree)
        m_tree->loadGroupExpansions(in);
}

// Only the Move mark of the group's own item is written here; its Show mark stays.
void ScanPtrVec::slotGroupCollapsed(QTreeWidgetItem* _group_item)
{
    if (_group_item)
        _group_item->setCheckState(MoveColumn, Qt::Unchecked);
}

// Asks the scan for its state instead of being told, so the same slot serves a finished load, a
// failed one and an unload.
void ScanPtrVec::slotScanLoadStatusChanged(int _scan_id)
{
    const Scan* scan = scanAt(_scan_id);
    if (scan && m_tree)
        m_tree->setScanItemLoaded(_scan_id, scan->isCloudLoaded());
}

} // namespace Noxa
