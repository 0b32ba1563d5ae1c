// Show or move only the selected scans, and back.

#include "app/Data/ScanPtrVec.h"

#include "app/Widgets/GroupTreeWidget.h"

namespace Noxa {

bool ScanPtrVec::toggleShowSelection()
{
    return toggleSelection(ShowColumn, m_showBackup);
}

bool ScanPtrVec::toggleMoveSelection()
{
    return toggleSelection(MoveColumn, m_moveBackup);
}

// A backup as long as the list means a toggle is active. Marks 1,1,0 with the third scan selected
// become 0,0,1, and the next call restores 1,1,0. If scans were added in between, the lengths
// differ and the call counts as a first one.
bool ScanPtrVec::toggleSelection(int column, std::vector<bool>& backup)
{
    if (backup.size() == size()) {
        for (int id = 0; id < int(backup.size()); ++id)
            setChecked(id, column, backup[size_t(id)]);
        backup.clear();
        return false;
    }
    std::vector<bool> states(size(), false);
    std::vector<int> selected;
    for (int id = 0; id < int(size()); ++id) {
        states[size_t(id)] = isChecked(id, column);
        const QTreeWidgetItem* item = itemOf(id);
        if (item && item->isSelected())
            selected.push_back(id);
    }
    // Leaving before the backup is written keeps the next call a first call.
    if (selected.empty())
        return false;
    backup = states;
    for (int id = 0; id < int(size()); ++id)
        setChecked(id, column, false);
    for (int id : selected)
        setChecked(id, column, true);
    return true;
}

} // namespace Noxa
