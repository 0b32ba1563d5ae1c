#pragma once
// The BLK360 import panel: an overlay panel that connects to a BLK360 scanner on the network,
// shows its serial number, battery and storage, lists its measurements to tick for import (those
// already in the project start unticked), offers colouring and image import, and hands the choice
// to the import job. It imports nothing itself: "Import" emits signalImport and the owner asks
// getImportTasks for the record and starts the job.
//
// Every showing makes a new device import object and starts a connection attempt on a thread of
// its own; the panel fills itself on the GUI thread when the attempt connected. The owner keeps
// the panel disabled while a job runs (the job uses the same device import object).
//
//   auto* panel = new ImportDialogBLK(centralWidget, toolbox);
//   connect(viewer, &Viewer::signalResized, panel, &ImportDialogBLK::slotParentResized);
//   connect(panel, &ImportDialogBLK::signalImport, window, &Window::slotImportBLK);
//   panel->slotShow();

#include "app/Widgets/OverlayPanel.h"
#include "scan/Scanner/BLK/ImportTasksBLK.h"

#include <QPoint>

#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace Noxa {

class ImportDialogBLK : public OverlayPanel
{
    Q_OBJECT

public:
    using ImportTasksBLK = Noxa::ImportTasksBLK;
    using ImportTasksBLKPtr = Noxa::ImportTasksBLKPtr;

    // Column 0 data of a measurement row.
    enum Role : int {
        IndexRole = Qt::UserRole,    // int: index into the measurement list
        NameRole = Qt::UserRole + 1, // QString: the measurement's name without its time
    };
    enum Column : int { NameColumn = 0, PointsColumn = 1, ImagesColumn = 2, ImportColumn = 3 };

    // Makes the device import object of a new showing (a new Blk360Import unless replaced).
    using ClientFactory = std::function<Blk360ImportPtr()>;
    // The open project's record, or null without one.
    using ProjectAccess = std::function<const ScanProjectData*()>;

    ImportDialogBLK(QWidget* parent, QWidget* toolbox);
    ~ImportDialogBLK() override;

    void setClientFactory(ClientFactory factory) { m_factory = std::move(factory); }
    // The record whose positions' "timestamp" marks measurements already imported; the
    // application data's unless set here.
    void setProject(ProjectAccess project) { m_project = std::move(project); }

    // A new record of the ticked rows in row order, the options and the panel's device import
    // object and measurement list.
    ImportTasksBLKPtr getImportTasks() const;
    const Blk360ImportPtr& deviceImport() const { return m_blk_import; }
    const std::vector<Blk360Import::MeasurementInfo>& measurements() const { return m_measurements; }

    QPushButton* mp_b_reconnect;
    QLineEdit* mp_le_serial_number;
    QProgressBar* mp_pb_battery;
    QProgressBar* mp_pb_storage;
    QTreeWidget* mp_tw_measurements;
    QGroupBox* mp_gb_options;
    QCheckBox* mp_cb_colorize_points;
    QCheckBox* mp_cb_import_images;
    QPushButton* mp_b_cancel;
    QPushButton* mp_b_import;

signals:
    void signalImport();

public slots:
    void slotBlkConnectionTryFinished();
    void slotReConnect();
    void slotBlkConnectionChanged();
    void slotPopup(QPoint _pos);
    // New device import object, show, connect.
    void slotShow();

protected slots:
    void slotImport();
    void slotSetChecked(bool _val);

private:
    void buildForm();
    void resetWidgets();
    void showDeviceInfo();
    // Whether a position of the open project carries the measurement's time stamp.
    bool isImported(uint64_t timestamp) const;

    Blk360ImportPtr m_blk_import;
    std::vector<Blk360Import::MeasurementInfo> m_measurements;
    ClientFactory m_factory;
    ProjectAccess m_project;
    uint64_t m_attempt = 0; // the current connection attempt; reports of older ones are dropped
};

// The storage bar's value: used * 100 / total in single precision, truncated and capped at 100;
// -1 (no value) for a total of 0.
int blk360_storage_percent(uint64_t used, uint64_t total);

} // namespace Noxa
