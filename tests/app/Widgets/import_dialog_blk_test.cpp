// The BLK360 import panel on the simulated scanner: the connection attempt on its own thread, the
// panel filled from the device (measurements already in the project unticked), the rows ticked
// and unticked, the task record, and the states of a failed attempt and of a new showing.

#include "app/Widgets/ImportDialogBLK.h"
#include "platform/blk360/Blk360Sim.h"
#include "support/StreamCapture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace Noxa;
using namespace Noxa::Blk360;

namespace {

// Holds the panel on a plain parent widget that is not shown, without a main window. The project
// callback hands out the address of `record`, so a test can add positions after SetUp and the
// panel finds them on the next show().
class ImportDialogBLKTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Simulator::reset();
        parent.resize(900, 700);
        panel = new ImportDialogBLK(&parent, &toolbox);
        panel->setProject([this]() { return &record; });
    }
    void TearDown() override
    {
        // The panel is a child of `parent`, which outlives TearDown, so it is deleted by hand to
        // have its connection ended before the threads are counted. Deleting a child removes it
        // from its parent, so it is not deleted twice.
        delete panel;
        QCoreApplication::processEvents();
        EXPECT_EQ(Simulator::live_thread_count(), 0);
        Simulator::reset();
    }

    // Shows the panel on `config` and waits for the end of the connection attempt.
    void show(const Config& config = quick_config())
    {
        // The configuration has to be in place before slotShow(), which starts the attempt.
        Simulator::install_config(config);
        Noxa::Test::ConsoleCapture quiet;
        panel->slotShow();
        // The button is enabled again after success and after failure alike, so tests of a failed
        // attempt can use this helper too.
        QTRY_VERIFY_WITH_TIMEOUT(panel->mp_b_reconnect->isEnabled(), 30000);
    }

    // Gives null for a row that does not exist, so check the row count before using the result.
    QTreeWidgetItem* row(int r) const { return panel->mp_tw_measurements->topLevelItem(r); }

    QWidget parent;
    QWidget toolbox;
    ScanProjectData record;
    ImportDialogBLK* panel = nullptr;
};

} // namespace

// isHidden() reads the widget's own hidden state. isVisible() would say nothing here, as it is
// false for children of a parent that is not shown.
TEST_F(ImportDialogBLKTest, StartsEmptyWithEverythingDisabled)
{
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(panel->mp_b_reconnect->isEnabled());
    EXPECT_FALSE(panel->mp_b_cancel->isEnabled());
    EXPECT_FALSE(panel->mp_b_import->isEnabled());
    EXPECT_FALSE(panel->mp_le_serial_number->isEnabled());
    EXPECT_TRUE(panel->mp_gb_options->isHidden());
    EXPECT_EQ(panel->mp_tw_measurements->columnCount(), 4);
    EXPECT_EQ(panel->mp_tw_measurements->headerItem()->text(3), "Import");
    EXPECT_EQ(panel->mp_tw_measurements->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(ImportDialogBLKTest, FillsItselfFromTheDeviceAndUnticksWhatTheProjectHas)
{
    Config c = quick_config();
    // 30 of 120 units fill the storage bar to 25 percent.
    c.devices[0].storageTotal = 120ull << 30;
    c.devices[0].storageUsed = 30ull << 30;
    // The three rows cover different levels: the first keeps the default and reads "Medium",
    // density 2 reads "Low", and a measurement without a point cloud reads " - ".
    c.devices[0].measurements[1].pointCloud->density = 2;
    c.devices[0].measurements[2].pointCloud.reset();
    auto imported = std::make_shared<ScanProjectData::ScanPos>();
    // A measurement counts as imported by its timestamp; the position made here has no name to
    // match.
    imported->header.setInt("timestamp", int64_t(c.devices[0].measurements[1].timestamp));
    record.scan_positions.push_back(imported);
    show(c);

    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->mp_b_reconnect->text(), "Connect");
    EXPECT_TRUE(panel->mp_b_import->isEnabled());
    EXPECT_TRUE(panel->mp_b_cancel->isEnabled());
    EXPECT_EQ(panel->mp_le_serial_number->text(), "3600123");
    EXPECT_EQ(panel->mp_pb_battery->value(), 87);
    EXPECT_EQ(panel->mp_pb_storage->value(), 25);
    EXPECT_FALSE(panel->mp_gb_options->isHidden());
    ASSERT_EQ(panel->mp_tw_measurements->topLevelItemCount(), 3);
    // The text is built in local time, as the row's is, so the test holds in any time zone.
    const QString time = QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd hh:mm:ss");
    EXPECT_EQ(row(0)->text(0), "Scan 1 [" + time + "]");
    EXPECT_EQ(row(0)->data(0, ImportDialogBLK::NameRole).toString(), "Scan 1");
    EXPECT_EQ(row(2)->data(0, ImportDialogBLK::IndexRole).toInt(), 2);
    EXPECT_EQ(row(0)->text(1), "Medium");
    EXPECT_EQ(row(1)->text(1), "Low");
    EXPECT_EQ(row(2)->text(1), " - ");
    EXPECT_EQ(row(0)->text(2), "LDR");
    EXPECT_EQ(row(1)->text(2), "HDR");
    EXPECT_EQ(row(0)->checkState(3), Qt::Checked);
    EXPECT_EQ(row(1)->checkState(3), Qt::Unchecked) << "already in the project";
    // A measurement without a point cloud still starts ticked; only its presence in the project
    // unticks it.
    EXPECT_EQ(row(2)->checkState(3), Qt::Checked);
}

TEST_F(ImportDialogBLKTest, TicksActOnTheSelectedRowsAndMakeTheTaskRecord)
{
    show();
    row(0)->setSelected(true);
    row(2)->setSelected(true);
    // The slot changes the selected rows only: rows 0 and 2 lose their ticks, row 1 keeps its own.
    QMetaObject::invokeMethod(panel, "slotSetChecked", Q_ARG(bool, false));
    EXPECT_EQ(row(0)->checkState(3), Qt::Unchecked);
    EXPECT_EQ(row(1)->checkState(3), Qt::Checked);
    EXPECT_EQ(row(2)->checkState(3), Qt::Unchecked);
    row(0)->setSelected(false);
    // Only row 2 is still selected, so the ticks are now on rows 1 and 2.
    QMetaObject::invokeMethod(panel, "slotSetChecked", Q_ARG(bool, true));
    panel->mp_cb_import_images->setChecked(true);

    Noxa::Test::ConsoleCapture console;
    const ImportDialogBLK::ImportTasksBLKPtr tasks = panel->getImportTasks();
    ASSERT_EQ(tasks->tasks.size(), 2u);
    // `measurement` is the zero-based place in the device's list, so "Scan 2" has 1. The record
    // carries all three measurements, which keeps these places valid when some are left out.
    EXPECT_EQ(tasks->tasks[0].measurement, 1);
    EXPECT_EQ(tasks->tasks[0].name, "Scan 2");
    EXPECT_EQ(tasks->tasks[1].measurement, 2);
    EXPECT_EQ(tasks->measurements.size(), 3u);
    EXPECT_EQ(tasks->client, panel->deviceImport());
    EXPECT_FALSE(tasks->colorize);
    EXPECT_TRUE(tasks->import_images);
    EXPECT_NE(console.out().find("Import tasks: Scan 2 Scan 3 \n"), std::string::npos);

    QSignalSpy import(panel, &ImportDialogBLK::signalImport);
    QTest::mouseClick(panel->mp_b_import, Qt::LeftButton);
    EXPECT_EQ(import.count(), 1);
    EXPECT_FALSE(panel->isHidden()) << "the owner hides the panel when the job starts";

    // Row 2 is still selected and is unticked first; selecting rows 0 and 1 adds to the selection,
    // and the second call clears the rest.
    EXPECT_TRUE(QMetaObject::invokeMethod(panel, "slotSetChecked", Q_ARG(bool, false)));
    row(0)->setSelected(true);
    row(1)->setSelected(true);
    EXPECT_TRUE(QMetaObject::invokeMethod(panel, "slotSetChecked", Q_ARG(bool, false)));
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(row(r)->checkState(3), Qt::Unchecked) << r;
    EXPECT_TRUE(panel->getImportTasks()->tasks.empty());
}

TEST_F(ImportDialogBLKTest, AFailedAttemptLeavesTheEmptyPanelToTryAgain)
{
    Config none = quick_config();
    none.devices.clear();
    show(none);
    EXPECT_FALSE(panel->mp_b_import->isEnabled());
    EXPECT_TRUE(panel->mp_b_cancel->isEnabled());
    EXPECT_EQ(panel->mp_tw_measurements->topLevelItemCount(), 0);
    EXPECT_FALSE(panel->mp_le_serial_number->isEnabled());
    QTest::mouseClick(panel->mp_b_cancel, Qt::LeftButton);
    EXPECT_TRUE(panel->isHidden());
}

TEST_F(ImportDialogBLKTest, NoStorageAndNoPanoramaLeaveTheBarAtZeroAndTheOptionsHidden)
{
    Config c = quick_config();
    // With a total of 0 there is no percentage: blk360_storage_percent gives -1 and the bar stays
    // at 0. Used space above the total is capped, so 500 of 120 gives 100.
    c.devices[0].storageTotal = 0;
    for (MeasurementConfig& m : c.devices[0].measurements)
        m.panorama.reset();
    show(c);
    EXPECT_TRUE(panel->mp_pb_storage->isEnabled());
    EXPECT_EQ(panel->mp_pb_storage->value(), 0);
    EXPECT_TRUE(panel->mp_gb_options->isHidden());
    EXPECT_EQ(panel->mp_tw_measurements->topLevelItemCount(), 3);
    EXPECT_EQ(row(0)->text(2), " - ");
    const auto tasks = panel->getImportTasks();
    EXPECT_FALSE(tasks->colorize || tasks->import_images);
    EXPECT_EQ(blk360_storage_percent(30, 120), 25);
    EXPECT_EQ(blk360_storage_percent(500, 120), 100);
    EXPECT_EQ(blk360_storage_percent(1, 0), -1);
}

TEST_F(ImportDialogBLKTest, ShowingAgainMakesANewDeviceObjectAndStartsAfresh)
{
    show();
    const Blk360ImportPtr first = panel->deviceImport();
    panel->mp_cb_colorize_points->setChecked(true);
    show();
    EXPECT_NE(panel->deviceImport(), first);
    EXPECT_FALSE(panel->mp_cb_colorize_points->isChecked());
    // Three rows and not six: a new showing rebuilds the list and does not append to it.
    EXPECT_EQ(panel->mp_tw_measurements->topLevelItemCount(), 3);
}
