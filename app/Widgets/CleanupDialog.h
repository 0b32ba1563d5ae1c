#pragma once
// The cleanup manager: an overlay panel listing the project's named cleanups (files of point
// edits) with "No Cleanup" first. The user adds, duplicates, renames and deletes cleanups and
// chooses the active one; nothing reaches the project's cleanup index before "Apply", and
// "Cancel" drops every change.
//
// Rules "Apply" keeps:
// - A duplicate is a copy of its source's file. When that file is missing the panel stays open
//   with the error shown and nothing changes; a copy that fails while applying takes its entry out
//   of the index again and is shown the same way.
// - The active cleanup always has a file: a cleanup that becomes active without one gets the
//   scans' current edits written into it. A duplicate of a cleanup added in the same session of
//   the panel starts, like its source, from the current edits.
//
//   auto* manager = new CleanupDialog(centralWidget, toolbox);   // works on the application data
//   connect(manager, &CleanupDialog::signalCleanupChanged, window, &Window::pushUndoThenSave);

#include "app/Widgets/OverlayPanel.h"
#include "base/File/CleanupData.h"

#include <functional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace Noxa {

class ScanPtrVec;

class CleanupDialog : public OverlayPanel
{
    Q_OBJECT

public:
    // Column 0 data of an entry.
    enum Role : int {
        NameRole = Qt::UserRole,          // QString
        HashRole = Qt::UserRole + 1,      // QString; empty for "No Cleanup" and unapplied entries
        ActiveRole = Qt::UserRole + 2,    // int 0/1
        RecordRole = Qt::UserRole + 3,    // int: position in the new records, -1 for the others
        NoCleanupRole = Qt::UserRole + 4, // int 0/1
        DeleteRole = Qt::UserRole + 5     // int 0/1
    };

    // A cleanup created in the panel and not applied yet.
    struct NewRecord
    {
        CleanupData::Info info;
        QTreeWidgetItem* source = nullptr; // the duplicated entry, or none
    };

    // Asks the user for a name; false when cancelled. The name is never empty when true.
    using NameAsker = std::function<bool(QWidget* parent, QString& name)>;

    CleanupDialog(QWidget* parent, QWidget* toolbox);

    // The open project's cleanup index (null without a project) and its scans, not owned; the
    // application data's unless set here.
    void setProject(std::function<CleanupData*()> index, ScanPtrVec* scans);
    // Replaces the modal name dialog (tests, scripted hosts).
    void setNameAsker(NameAsker asker) { m_askName = std::move(asker); }
    // The modal text dialog "Set the name of this cleanup" starting from "User cleanup".
    static bool askNameDialog(QWidget* parent, QString& name);

    // The context menu for `item` (null: empty space), owned by the caller.
    QMenu* createPopupMenu(QTreeWidgetItem* item);
    // The error of the last "Apply" shown in the panel; empty when it went through.
    QString errorText() const;

    QTreeWidget* mp_tw_cleanups;
    QPushButton* mp_b_cancel;
    QPushButton* mp_b_ok;
    QLabel* mp_l_error;

signals:
    void signalCleanupChanged();

public slots:
    void slotPopup(QPoint _pos);
    void slotOk();
    void slotItemDoubleClicked(QTreeWidgetItem* item, int column);
    void slotAddCleanup();
    void slotSetActive(QTreeWidgetItem* item);
    void slotSetNewName(QTreeWidgetItem* item);
    void slotToggleDelete(QTreeWidgetItem* item);
    void slotDuplicate(QTreeWidgetItem* item);

protected:
    bool fillContent() override;

private:
    CleanupData* index() const { return m_index ? m_index() : nullptr; }
    ScanPtrVec* scans() const;
    QTreeWidgetItem* addEntry(int64_t time, const QString& name, const QString& hash, bool active, int record,
                              bool noCleanup);
    void addNewEntry(QTreeWidgetItem* source);
    void refreshTexts();
    void showError(const QString& text);
    // The file each duplicate is copied from, resolved before "Apply" changes anything; an empty
    // path for a duplicate that starts from the current edits. False (error shown) when a source
    // has no file.
    bool resolveCopySources(std::vector<QString>& sources);
    // Adds a new entry's record to the index and gives it its file; false (entry taken out of the
    // index again) when the file could not be made.
    bool applyNewEntry(QTreeWidgetItem* entry, const QString& source, QStringList& errors);
    // Makes `hash` active and loads or writes its file; false when its file could not be written.
    bool activate(const QString& hash, QStringList& errors);

    std::function<CleanupData*()> m_index;
    ScanPtrVec* m_scans; // null: the application data's
    NameAsker m_askName;
    std::vector<NewRecord> m_records;
};

} // namespace Noxa
