#pragma once
// The RTC360 import panel: an overlay panel listing the jobs and setups of one RTC360 project. The
// user ticks the setups to import, may lower the resolution of single setups and chooses whether
// points are coloured and images imported; the panel hands that choice on as an ImportTasksRTC
// record. It imports nothing itself.
//
//   auto* panel = new ImportDialogRTC(centralWidget, toolbox);
//   if (panel->loadProject(path))          // the chosen "*.rtc360" file
//       panel->slotShow();
//   // on signalImport: ImportTasksRTCPtr tasks = panel->getImportTasks(); ... start the job
//
// A setup already in the open project (one of its scan positions has the setup's creation time as
// its integer "timestamp") starts unticked. The open project is the application data's unless
// another record is set.

#include "app/Widgets/OverlayPanel.h"
#include "scan/Scanner/RTC/ImportTasksRTC.h"
#include "scan/Scanner/RTC/Rtc360Import.h"

#include <functional>

class QCheckBox;
class QGroupBox;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace Noxa {

class ImportDialogRTC : public OverlayPanel
{
    Q_OBJECT

public:
    using ImportTasksRTC = Noxa::ImportTasksRTC;
    using ImportTasksRTCPtr = Noxa::ImportTasksRTCPtr;

    // Tree item data. Column 0: job index and setup index (-1 on job rows). Column 1 of a setup
    // row: the scanned level and the chosen level (-1: as scanned).
    static constexpr int kFirstRole = Qt::UserRole;      // 256
    static constexpr int kSecondRole = Qt::UserRole + 1; // 257
    enum Column { NameColumn = 0, PointsColumn = 1, ImagesColumn = 2, ImportColumn = 3 };

    // The dialog choosing the "*.rtc360" file of a project, starting in `start_folder`; the chosen
    // path, or empty when cancelled or not exactly one file was chosen.
    static QString askProjectFile(QWidget* parent, const QString& start_folder);

    ImportDialogRTC(QWidget* parent, QWidget* toolbox);
    ~ImportDialogRTC() override;

    // The scan-project record whose positions mark setups as imported (null: none); the
    // application data's unless set here.
    void setProjectRecord(std::function<const ScanProjectData*()> record) { m_record = std::move(record); }

    // Reads the project of the "*.rtc360" file at `path` and rebuilds the tree from it. False, with
    // an empty tree, "Import" disabled and the reason for the user in `why`, when the project
    // cannot be read.
    bool loadProject(const QString& path, QString* why = nullptr);
    // The user's choice: a copy of the project, one task per ticked setup in tree order, the options.
    ImportTasksRTCPtr getImportTasks() const;
    const Rtc360Import::Project& project() const { return m_project; }

    // The tree's context menu, owned by the caller; null when no row is selected.
    QMenu* createPopupMenu();

    QTreeWidget* mp_tw_jobs;
    QGroupBox* mp_gb_options;
    QCheckBox* mp_cb_colorize_points;
    QCheckBox* mp_cb_import_images;
    QPushButton* mp_b_cancel;
    QPushButton* mp_b_import;

signals:
    void signalImport();

public slots:
    void slotPopup(QPoint _pos);
    void slotSetReduction(int _reduction);
    void slotSetChecked(bool _val);

protected slots:
    void slotImport();

protected:
    bool fillContent() override;

private:
    void buildForm();
    void addJobRow(int job);

    Rtc360Import::Project m_project;
    std::function<const ScanProjectData*()> m_record;
};

} // namespace Noxa
