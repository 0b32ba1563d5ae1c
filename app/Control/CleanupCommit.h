#pragma once
// Finishes a cleanup deletion for the project: the project is saved (which writes the editing
// lists into the active cleanup file), then an undo state is pushed. Connect the cleanup mode's
// signalCleanupPerformed to slotCleanupPerformed.
//
// A save that fails is told to the user (a status-bar notice and an error line in the log) and the
// deletion stays in memory: every editing list that was marked changed before the save is marked
// changed again, so that the next save writes it, whatever the failed save did to the marks. The
// undo state is pushed in either case, so that the deletion can be undone.

#include <QObject>

#include <functional>

namespace Noxa {

class ModeScans;
class StatusBar;

class CleanupCommit : public QObject
{
    Q_OBJECT

public:
    static constexpr int kNoticeMs = 10000;

    // Saves the project; false when it could not.
    using SaveProject = std::function<bool()>;
    using PushUndoState = std::function<void()>;

    // The scans and the status bar are not owned; the status bar may be null.
    CleanupCommit(ModeScans* scans, SaveProject save, PushUndoState push_undo, StatusBar* status_bar,
                  QObject* parent = nullptr);

public slots:
    void slotCleanupPerformed();

private:
    ModeScans* m_scans;
    SaveProject m_save;
    PushUndoState m_push_undo;
    StatusBar* m_status_bar;
};

} // namespace Noxa
