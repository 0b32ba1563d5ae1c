// The undo list: up to undoLimit states of all scans (pose, edits, removed flags), oldest first.
#include "app/Data/AppData.h"

#include <QJsonObject>

#include <iostream>
#include <iterator>

namespace Noxa {

void AppData::pushUndoState()
{
    auto state = std::make_shared<std::vector<Scan::DataSnapshot>>();
    scans.captureSnapshots(*state);
    if (m_currentUndo != m_undoStates.end())
        m_undoStates.erase(std::next(m_currentUndo), m_undoStates.end()); // no longer redoable
    m_undoStates.push_back(state);
    if (undoLimit != -1 && m_undoStates.size() > size_t(std::max(undoLimit, 1))) {
        const size_t excess = m_undoStates.size() - size_t(std::max(undoLimit, 1));
        std::cout << "Removing first " << excess << " elements of undo list" << std::endl;
        m_undoStates.erase(m_undoStates.begin(), std::next(m_undoStates.begin(), long(excess)));
    }
    m_currentUndo = std::prev(m_undoStates.end());
}

bool AppData::undo()
{
    if (m_undoStates.empty() || m_currentUndo == m_undoStates.begin())
        return false;
    --m_currentUndo;
    restoreUndoState(**m_currentUndo);
    return true;
}

bool AppData::redo()
{
    if (m_undoStates.empty() || std::next(m_currentUndo) == m_undoStates.end())
        return false;
    ++m_currentUndo;
    restoreUndoState(**m_currentUndo);
    return true;
}

void AppData::restoreUndoState(const std::vector<Scan::DataSnapshot>& state)
{
    // Scans added after the capture keep their current data.
    for (size_t i = 0; i < scans.size() && i < state.size(); ++i)
        if (scans[i])
            scans[i]->restoreSnapshot(state[i]);
}

bool AppData::currentUndoStateHoldsScans() const
{
    if (m_undoStates.empty())
        return false;
    const std::vector<Scan::DataSnapshot>& state = **m_currentUndo;
    if (state.size() != scans.size())
        return false;
    // Poses and editing lists; the removed bits follow from the edits (the cleanup mode, which
    // sets them directly, stores a state when it commits).
    for (size_t i = 0; i < state.size(); ++i) {
        const Scan* scan = scans[i].get();
        if (!scan)
            continue;
        if (state[i].pose != scan->transform)
            return false;
        QJsonObject stored, current;
        state[i].edits.to_json(stored);
        scan->userEdits.to_json(current);
        if (stored != current)
            return false;
    }
    return true;
}

int AppData::currentUndoIndex() const
{
    if (m_undoStates.empty())
        return -1;
    return int(std::distance(m_undoStates.begin(), std::list<UndoState>::const_iterator(m_currentUndo)));
}

} // namespace Noxa
