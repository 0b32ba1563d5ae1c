/*
 * Saves the project after a deletion, restores the changed marks of the editing lists if that
 * fails, and then pushes the undo state.
 */
#include "app/Control/CleanupCommit.h"

#include "app/Control/ModeScans.h"
#include "app/Widgets/StatusBar.h"
#include "base/Selection/SelectionOpsList.h"
#include "platform/log/Log.h"

#include <vector>

namespace Noxa {

CleanupCommit::CleanupCommit(ModeScans* scans, SaveProject save, PushUndoState push_undo,
                             StatusBar* status_bar, QObject* parent)
    : QObject(parent), m_scans(scans), m_save(std::move(save)), m_push_undo(std::move(push_undo)),
      m_status_bar(status_bar)
{
}

void CleanupCommit::slotCleanupPerformed()
{
    // The ids are noted before the save, because afterwards the marks may no longer tell which
    // lists had changes to write.
    std::vector<int> unsaved;
    const int n = m_scans ? m_scans->count() : 0;
    for (int id = 0; id < n; ++id)
        if (m_scans->editingList(id)->changed())
            unsaved.push_back(id);
    // An empty save function counts as a failed save, so the marks are set again and the user is
    // told.
    const bool saved = m_save && m_save();
    if (!saved) {
        for (int id : unsaved)
            m_scans->editingList(id)->set_changed(true);
        NOXA_LOG_S(ERROR)
            << "Cleanup: the project could not be saved; the deleted points are kept for the next save";
        if (m_status_bar)
            m_status_bar->showNotice("Error",
                                     "Cleanup could not be saved. The deleted points are kept and saved "
                                     "with the next project save.",
                                     kNoticeMs);
    }
    if (m_push_undo)
        m_push_undo();
}

} // namespace Noxa
