/*
 * Lets the user pick which measurements of a device to import. Showing the panel makes a new
 * import object and starts a connection attempt on a worker thread; its reports come back to the
 * panel's thread, fill the device fields and the table, and enable the buttons. Each table row
 * stores an index into m_measurements, so table and list have to be filled and read together.
 * getImportTasks() turns the ticked rows into the job's input.
 */
#include "app/Widgets/ImportDialogBLK.h"

#include "app/Data/AppData.h"
#include "app/Widgets/BLKConnectThread.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <iostream>

namespace Noxa {

// Returns -1 for a total of 0, where no percentage exists. The fraction is cut off and the result
// capped: 3 of 8 gives 37, 120 of 100 gives 100. Multiplying as float avoids an integer overflow
// for large byte counts.
int blk360_storage_percent(uint64_t used, uint64_t total)
{
    if (total == 0)
        return -1;
    return std::min(100, int(float(used) * 100.0f / float(total)));
}

ImportDialogBLK::ImportDialogBLK(QWidget* parent, QWidget* toolbox)
    : OverlayPanel(parent, toolbox, 40), m_factory([] { return std::make_shared<Blk360Import>(); }),
      m_project([]() -> const ScanProjectData* {
          // Looked up again on each call rather than stored, so a project opened or closed later
          // is noticed; null while none is open.
          const AppData& data = AppData::instance();
          return data.isProjectOpen() ? &data.projectData : nullptr;
      })
{
    // Comes first because the connections and resetWidgets() below use the form's widgets.
    buildForm();
    connect(mp_b_reconnect, &QPushButton::clicked, this, &ImportDialogBLK::slotReConnect);
    connect(mp_b_cancel, &QPushButton::clicked, this, &ImportDialogBLK::slotHide);
    connect(mp_b_import, &QPushButton::clicked, this, &ImportDialogBLK::slotImport);
    connect(mp_tw_measurements, &QTreeWidget::customContextMenuRequested, this, &ImportDialogBLK::slotPopup);
    resetWidgets();
}

ImportDialogBLK::~ImportDialogBLK() = default;

// Puts the panel in its state before a connection: the three buttons stay disabled until the
// attempt reports. m_measurements is left alone, but with the table empty getImportTasks() yields
// no tasks.
void ImportDialogBLK::resetWidgets()
{
    mp_gb_options->hide();
    mp_cb_colorize_points->setChecked(false);
    mp_cb_import_images->setChecked(false);
    mp_b_reconnect->setEnabled(false);
    mp_b_import->setEnabled(false);
    mp_b_cancel->setEnabled(false);
    mp_le_serial_number->clear();
    mp_le_serial_number->setEnabled(false);
    for (QProgressBar* bar : {mp_pb_battery, mp_pb_storage}) {
        bar->setValue(0);
        bar->setEnabled(false);
    }
    mp_tw_measurements->clear();
}

void ImportDialogBLK::slotShow()
{
    m_blk_import.reset(); // the old object goes first: its connection ends with it
    m_blk_import = m_factory();
    OverlayPanel::slotShow();
    std::cout << "Resize import dialog blk" << std::endl;
    // Needs the new import object in place, since it hands m_blk_import to the worker.
    slotReConnect();
}

void ImportDialogBLK::slotReConnect()
{
    std::cout << "slotReConnect" << std::endl;
    resetWidgets();
    mp_b_reconnect->setText(tr("Connecting ..."));
    // Neither object has a parent; both delete themselves through the finished() connections
    // below.
    auto* thread = new QThread();
    auto* attempt = new BLKConnectThread();
    attempt->moveToThread(thread);
    // The copy in the lambda keeps the import object alive for the attempt even if slotShow()
    // replaces m_blk_import meanwhile.
    const Blk360ImportPtr blk = m_blk_import;
    // With the attempt as context the lambda runs in the new thread, so connecting does not block
    // the GUI.
    connect(thread, &QThread::started, attempt, [attempt, blk]() { attempt->slotConnect(blk); });
    connect(attempt, &BLKConnectThread::finished, thread, &QThread::quit);
    // An attempt of an earlier showing reports about a device import object the panel no longer
    // has: its reports would fill the panel from, or enable it for, the wrong object.
    const uint64_t current = ++m_attempt;
    // With the panel as context this runs in the panel's thread, so m_attempt needs no lock, and
    // the connection ends if the panel is destroyed. If attempt 1 is still running when attempt 2
    // starts, m_attempt is 2 and the late report carrying 1 is dropped.
    connect(attempt, &BLKConnectThread::connected, this, [this, current]() {
        if (current == m_attempt)
            slotBlkConnectionChanged();
    });
    connect(attempt, &BLKConnectThread::finished, this, [this, current]() {
        if (current == m_attempt)
            slotBlkConnectionTryFinished();
    });
    // Works although the thread is told to quit: Qt still carries out deferred deletes of a
    // thread's objects as it finishes.
    connect(attempt, &BLKConnectThread::finished, attempt, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void ImportDialogBLK::showDeviceInfo()
{
    Blk360Import::DeviceInfo info;
    // Without device information the fields stay disabled and empty, as resetWidgets() left them.
    if (!m_blk_import || !m_blk_import->getDeviceInfo(info))
        return;
    mp_le_serial_number->setEnabled(true);
    mp_le_serial_number->setText(QString::fromStdString(info.serial_number));
    mp_pb_battery->setEnabled(true);
    // Capped while still unsigned, so a huge value cannot turn negative in the cast to int.
    mp_pb_battery->setValue(int(std::min<uint32_t>(info.battery_level, 100)));
    mp_pb_storage->setEnabled(true);
    const int percent = blk360_storage_percent(info.used_storage, info.total_storage);
    if (percent >= 0) // a device without storage keeps the bar at 0
        mp_pb_storage->setValue(percent);
}

// Recognises a measurement by its timestamp alone. Without an open project nothing counts as
// imported; empty positions and headers without a timestamp are passed over.
bool ImportDialogBLK::isImported(uint64_t timestamp) const
{
    const ScanProjectData* record = m_project ? m_project() : nullptr;
    if (!record)
        return false;
    for (const auto& position : record->scan_positions) {
        int64_t t = 0;
        if (position && position->header.getInt("timestamp", t) && uint64_t(t) == timestamp)
            return true;
    }
    return false;
}

void ImportDialogBLK::slotBlkConnectionChanged()
{
    std::cout << "slotBlkConnectionChanged" << std::endl;
    showDeviceInfo();
    bool panorama = false;
    if (m_blk_import && m_blk_import->getMeasurements(m_measurements)) {
        for (size_t i = 0; i < m_measurements.size(); ++i) {
            const Blk360Import::MeasurementInfo& m = m_measurements[i];
            const QString name = QString::fromStdString(m_blk_import->getMeasurementName(m.scanId));
            const QString time =
                QDateTime::fromSecsSinceEpoch(qint64(m.timestamp)).toString("yyyy-MM-dd hh:mm:ss");
            auto* item = new QTreeWidgetItem(mp_tw_measurements);
            item->setText(NameColumn, name + " [" + time + "]");
            // The cloud flag is tested first, so the density only matters where there is a cloud;
            // a value other than 1 or 2 reads as "High".
            item->setText(PointsColumn, !m.hasPointCloud           ? " - "
                                        : m.pointCloudDensity == 2 ? "Low"
                                        : m.pointCloudDensity == 1 ? "Medium"
                                                                   : "High");
            item->setText(ImagesColumn, !m.hasPanorama ? " - " : m.panoramaKind == 1 ? "LDR" : "HDR");
            panorama = panorama || m.hasPanorama;
            // The row keeps its index and the plain name as data, because the visible text has the
            // time appended and could not serve as the task's name.
            item->setData(NameColumn, IndexRole, int(i));
            item->setData(NameColumn, NameRole, name);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            // Measurements already in the project start unticked, but the user can tick them to
            // import them again.
            item->setCheckState(ImportColumn, isImported(m.timestamp) ? Qt::Unchecked : Qt::Checked);
        }
    } else {
        // Drops the list of an earlier attempt, so it cannot outlast the table rows that pointed
        // into it.
        m_measurements.clear();
    }
    mp_b_import->setEnabled(true);
    // The options are shown as soon as one measurement has a panorama.
    mp_gb_options->setVisible(panorama);
}

// Does not look at the outcome: the user can try again or leave after a failed attempt too.
void ImportDialogBLK::slotBlkConnectionTryFinished()
{
    std::cout << "slotBlkConnectionTryFinished" << std::endl;
    mp_b_reconnect->setEnabled(true);
    mp_b_cancel->setEnabled(true);
    mp_b_reconnect->setText(tr("Connect"));
}

void ImportDialogBLK::slotPopup(QPoint /*_pos*/)
{
    if (mp_tw_measurements->selectedItems().isEmpty())
        return;
    std::cout << "slotPopup" << std::endl;
    QMenu menu;
    connect(menu.addAction(tr("Check Selected")), &QAction::triggered, this,
            [this]() { slotSetChecked(true); });
    connect(menu.addAction(tr("Uncheck Selected")), &QAction::triggered, this,
            [this]() { slotSetChecked(false); });
    // Opens at the cursor because the signal's position is in widget coordinates, not screen ones.
    // exec() returns only once the menu is closed, so a local QMenu is enough.
    menu.exec(QCursor::pos());
}

void ImportDialogBLK::slotSetChecked(bool _val)
{
    std::cout << "slotSetChecked:" << (_val ? 1 : 0) << std::endl;
    for (QTreeWidgetItem* item : mp_tw_measurements->selectedItems())
        item->setCheckState(ImportColumn, _val ? Qt::Checked : Qt::Unchecked);
}

// Carries no data; the ticked rows are available through getImportTasks().
void ImportDialogBLK::slotImport()
{
    std::cout << "emit signalImport" << std::endl;
    emit signalImport();
}

ImportDialogBLK::ImportTasksBLKPtr ImportDialogBLK::getImportTasks() const
{
    auto tasks = std::make_shared<ImportTasksBLK>();
    tasks->client = m_blk_import;
    // Handed over whole, not filtered, because the tasks refer to it by index: with the middle one
    // of three rows unticked, the tasks carry 0 and 2.
    tasks->measurements = m_measurements;
    std::cout << "Import tasks: ";
    for (int r = 0; r < mp_tw_measurements->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = mp_tw_measurements->topLevelItem(r);
        if (item->checkState(ImportColumn) != Qt::Checked)
            continue;
        const std::string name = item->data(NameColumn, NameRole).toString().toStdString();
        std::cout << name << " ";
        tasks->tasks.push_back({int64_t(item->data(NameColumn, IndexRole).toInt()), name});
    }
    std::cout << std::endl;
    tasks->colorize = mp_cb_colorize_points->isChecked();
    tasks->import_images = mp_cb_import_images->isChecked();
    return tasks;
}

} // namespace Noxa
