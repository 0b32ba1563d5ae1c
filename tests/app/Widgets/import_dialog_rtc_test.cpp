// The RTC360 import panel on simulated projects: which rows it lists with which texts, data and
// ticks, which record it makes of the user's choice (ticks, reductions, options), its context menu,
// and what a project that cannot be read leaves behind.

#include "app/Widgets/ImportDialogRTC.h"

#include "app/ModalDriver.h"
#include "support/LogCapture.h"
#include "support/Rtc360SimSession.h"
#include "support/StreamCapture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>

using namespace Noxa;
using namespace Noxa::Rtc360;
using namespace Noxa::Rtc360::Test;
using Task = ImportTasksRTC::Task;

namespace {

// "Site A" with "Setup 12" (medium, images) and "Setup 13" (high, no images); "Site B" with
// "Setup 1" (low, no images).
Manifest site_project()
{
    Manifest m;
    // `a` is used up before the second job is added, since a reference into a list may not survive
    // its growth; the first job is reached by index after that.
    ManifestJob& a = add_job(m, "Site A", 1);
    // The scale runs from fine to coarse: 0 is high, 1 is medium and 2 is low.
    add_setup(a, "Setup 12", 11, Station()).scanResolution = 1;
    add_setup(a, "Setup 13", 12, Station()).scanResolution = 0;
    add_setup(add_job(m, "Site B", 2), "Setup 1", 13, Station()).scanResolution = 2;
    m.jobs[0].setups[0].hasImages = true;
    return m;
}

// Reduces each task to job, setup and reduction factor, in task order, so that whole lists can be
// compared with ==.
std::vector<std::tuple<int64_t, int64_t, int64_t>> tuples(const std::vector<Task>& tasks)
{
    std::vector<std::tuple<int64_t, int64_t, int64_t>> out;
    for (const Task& t : tasks)
        out.emplace_back(t.job, t.setup, t.reduction);
    return out;
}

// Puts the panel and a 40 pixel high toolbox into a window that is shown, so isVisible() on the
// panel is meaningful. The window owns both as children, so no TearDown is needed for them.
// `record` stands for the open project and is handed out by address, so tests can fill it before
// load().
class RtcPanel : public SimulatorTest
{
protected:
    void SetUp() override
    {
        // The base class sets up the simulator and has to run before the panel is made.
        SimulatorTest::SetUp();
        window.resize(900, 600);
        toolbox = new QWidget(&window);
        toolbox->setGeometry(0, 0, 900, 40);
        panel = new ImportDialogRTC(&window, toolbox);
        panel->setProjectRecord([this]() { return &record; });
        window.show();
    }

    bool load(const ProjectFolder& folder)
    {
        return panel->loadProject(QString::fromStdString(folder.path()) + "/Project.rtc360");
    }
    QTreeWidgetItem* job(int j) const { return panel->mp_tw_jobs->topLevelItem(j); }
    QTreeWidgetItem* setup(int j, int s) const { return job(j)->child(s); }
    void select(std::initializer_list<QTreeWidgetItem*> items)
    {
        // Clearing first makes the selection exactly the items given, whatever an earlier step
        // left selected.
        panel->mp_tw_jobs->clearSelection();
        for (QTreeWidgetItem* item : items)
            item->setSelected(true);
    }
    // Asks the panel for a new record on each call, so the result follows the current ticks. Each
    // call also prints the "Import tasks" line, which ends up in `quiet`.
    std::vector<std::tuple<int64_t, int64_t, int64_t>> tasks() const
    {
        return tuples(panel->getImportTasks()->tasks);
    }

    Noxa::Test::ConsoleCapture quiet;
    QWidget window;
    QWidget* toolbox = nullptr;
    ImportDialogRTC* panel = nullptr;
    ScanProjectData record;
};

// Formats in local time, as the panel's rows do, so the expected texts hold in any time zone.
QString local_time(uint64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds)).toString("yyyy-MM-dd hh:mm:ss");
}

} // namespace

TEST_F(RtcPanel, ListsJobsAndSetupsWithTheirLevelsImagesAndTicks)
{
    const Manifest m = site_project();
    // "Setup 13" was imported before: a position carries its creation time.
    auto imported = std::make_shared<ScanProjectData::ScanPos>();
    imported->header.setInt("timestamp", int64_t(m.jobs[0].setups[1].creationTime));
    // A position without a timestamp stands in front, so the search for "Setup 13" has to get past
    // it.
    record.scan_positions.push_back(std::make_shared<ScanProjectData::ScanPos>());
    record.scan_positions.push_back(imported);
    ProjectFolder folder(m);

    ASSERT_TRUE(load(folder));
    QTreeWidget* tree = panel->mp_tw_jobs;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(panel->project().dir, QDir(QString::fromStdString(folder.path())).absolutePath().toStdString());

    struct Row
    {
        int job, setup;
        const char* name;
        const char* level;
        const char* images;
        Qt::CheckState tick;
    };
    const Row rows[] = {{0, 0, "Setup 12", "Medium", "Yes", Qt::Checked},
                        {0, 1, "Setup 13", "High", "No", Qt::Unchecked},
                        {1, 0, "Setup 1", "Low", "No", Qt::Checked}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ManifestSetup& ms = m.jobs[size_t(r.job)].setups[size_t(r.setup)];
        const QTreeWidgetItem* item = setup(r.job, r.setup);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(0), QString(r.name) + " [" + local_time(ms.creationTime) + "]");
        // Column 0 carries the job and setup places that lead from a row back to the project.
        // Column 1 carries the scanned level and the chosen reduction, which is -1 until one is
        // set.
        EXPECT_EQ(item->data(0, 256).toInt(), r.job);
        EXPECT_EQ(item->data(0, 257).toInt(), r.setup);
        EXPECT_EQ(item->text(1), r.level);
        EXPECT_EQ(item->data(1, 256).toInt(), int(ms.scanResolution));
        EXPECT_EQ(item->data(1, 257).toInt(), -1);
        EXPECT_EQ(item->text(2), r.images);
        EXPECT_EQ(item->checkState(3), r.tick);
        EXPECT_TRUE(item->flags() & Qt::ItemIsSelectable);
        EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable);
    }
    for (int j = 0; j < 2; ++j) {
        const QTreeWidgetItem* item = job(j);
        EXPECT_EQ(item->text(0), QString::fromStdString(m.jobs[size_t(j)].name));
        EXPECT_EQ(item->data(0, 256).toInt(), j);
        // A setup place of -1 tells a job row from a setup row.
        EXPECT_EQ(item->data(0, 257).toInt(), -1);
        EXPECT_TRUE(item->text(1).isEmpty() && item->text(2).isEmpty());
        // Job rows cannot be selected, so actions on the selection reach setups only; a job's tick
        // is the way to change all its setups at once.
        EXPECT_FALSE(item->flags() & Qt::ItemIsSelectable);
        EXPECT_TRUE(item->flags() & Qt::ItemIsAutoTristate);
        EXPECT_TRUE(item->isExpanded());
    }
    // "Site A" has one ticked and one unticked setup and is therefore partly ticked, while the
    // only setup of "Site B" is ticked.
    EXPECT_EQ(job(0)->checkState(3), Qt::PartiallyChecked);
    EXPECT_EQ(job(1)->checkState(3), Qt::Checked);

    EXPECT_EQ(tree->headerItem()->text(0), "Name");
    EXPECT_EQ(tree->headerItem()->text(3), "Import");
    EXPECT_EQ(tree->header()->sectionSize(2), 70);
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(tree->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(panel->mp_b_import->isEnabled());
    EXPECT_FALSE(panel->mp_gb_options->isHidden()); // "Setup 12" has images
    EXPECT_TRUE(panel->isHidden());                 // loading does not show the panel

    // The unticked setup is left out; the tasks follow the tree.
    quiet.reset();
    // A factor of 1 means the setup is imported at its scanned level.
    EXPECT_EQ(tasks(), (std::vector<std::tuple<int64_t, int64_t, int64_t>>{{0, 0, 1}, {1, 0, 1}}));
    EXPECT_EQ(quiet.out(), "Import tasks: Site A-Setup 12 | Site B-Setup 1 | \n");
}

TEST_F(RtcPanel, RecordCarriesTicksReductionsAndOptionsInTreeOrder)
{
    ProjectFolder folder(site_project());
    ASSERT_TRUE(load(folder));

    // Reductions: never finer than scanned; "Original" goes back to the scanned level.
    struct Case
    {
        int job, setup, reduction;
        const char* shown;
        int64_t factor;
    };
    // Each level coarser than the scan doubles the factor. "Setup 13" was scanned at 0, so level 2
    // gives 4 and level 1 gives 2; "Setup 12" was scanned at 1, so level 2 gives 2. Asking "Setup
    // 12" for level 0 leaves it at "Medium" with factor 1, and only a real reduction gets the
    // "(R)".
    const Case cases[] = {
        {0, 0, 2, "Low (R)", 2}, {0, 0, 0, "Medium", 1},     {0, 0, -1, "Medium", 1},
        {0, 1, 2, "Low (R)", 4}, {0, 1, 1, "Medium (R)", 2}, {1, 0, 0, "Low", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.job << "/" << c.setup << " as " << c.reduction);
        select({setup(c.job, c.setup)});
        panel->slotSetReduction(c.reduction);
        EXPECT_EQ(setup(c.job, c.setup)->text(1), c.shown);
        // The list is kept in a variable because `it` points into it; each call of tasks() returns
        // a separate list.
        const auto all = tasks();
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto& t) {
            return std::get<0>(t) == c.job && std::get<1>(t) == c.setup;
        });
        // Stops here if the setup has no task, as the next line reads through the iterator.
        ASSERT_NE(it, all.end());
        EXPECT_EQ(std::get<2>(*it), c.factor);
    }

    // A job's box ticks all its setups; one unticked setup leaves the job partly ticked.
    job(0)->setCheckState(3, Qt::Unchecked);
    EXPECT_EQ(setup(0, 0)->checkState(3), Qt::Unchecked);
    EXPECT_EQ(setup(0, 1)->checkState(3), Qt::Unchecked);
    EXPECT_EQ(tasks(), (std::vector<std::tuple<int64_t, int64_t, int64_t>>{{1, 0, 1}}));
    job(0)->setCheckState(3, Qt::Checked);
    setup(0, 0)->setCheckState(3, Qt::Unchecked);
    EXPECT_EQ(job(0)->checkState(3), Qt::PartiallyChecked);
    // The factor 2 of "Setup 13" is left from the cases above, where Medium was its last choice;
    // changing ticks does not reset reductions.
    EXPECT_EQ(tasks(), (std::vector<std::tuple<int64_t, int64_t, int64_t>>{{0, 1, 2}, {1, 0, 1}}));

    // Options as ticked; the project goes along.
    panel->mp_cb_import_images->setChecked(true);
    // This local hides the fixture's `record`: it is the panel's import record, not the open
    // project.
    const ImportTasksRTCPtr record = panel->getImportTasks();
    EXPECT_FALSE(record->colorize);
    EXPECT_TRUE(record->import_images);
    // The whole project goes along, not just the ticked setups, so the job and setup places in the
    // tasks remain valid.
    ASSERT_EQ(record->project.jobs.size(), 2u);
    EXPECT_EQ(record->project.jobs[1].setups[0].name, "Setup 1");
    EXPECT_EQ(record->project.dir, panel->project().dir);

    // A new load starts over: ticks, reductions and options are gone.
    ASSERT_TRUE(load(folder));
    EXPECT_EQ(setup(0, 1)->text(1), "High");
    EXPECT_FALSE(panel->mp_cb_import_images->isChecked());
    EXPECT_EQ(tasks(), (std::vector<std::tuple<int64_t, int64_t, int64_t>>{{0, 0, 1}, {0, 1, 1}, {1, 0, 1}}));
}

TEST_F(RtcPanel, WithoutImagesTheOptionsStayHiddenAndFalse)
{
    Manifest m = site_project();
    m.jobs[0].setups[0].hasImages = false;
    add_job(m, "Empty", 3); // a job without setups has a row of its own only
    ProjectFolder folder(m);
    // Ticked before loading, so that the load has to clear it; otherwise a hidden option would
    // still reach the record.
    panel->mp_cb_colorize_points->setChecked(true);
    ASSERT_TRUE(load(folder));
    EXPECT_TRUE(panel->mp_gb_options->isHidden());
    ASSERT_EQ(panel->mp_tw_jobs->topLevelItemCount(), 3);
    EXPECT_EQ(job(2)->childCount(), 0);
    const ImportTasksRTCPtr record = panel->getImportTasks();
    EXPECT_FALSE(record->colorize);
    EXPECT_FALSE(record->import_images);
    // One task for each of the three setups; the empty job adds none.
    EXPECT_EQ(record->tasks.size(), 3u);

    // Nothing ticked: an empty list, "Import" still enabled.
    for (int j = 0; j < 2; ++j)
        job(j)->setCheckState(3, Qt::Unchecked);
    EXPECT_TRUE(panel->getImportTasks()->tasks.empty());
    EXPECT_TRUE(panel->mp_b_import->isEnabled());
}

TEST_F(RtcPanel, PopupActsOnTheSelectedSetupsOnly)
{
    ProjectFolder folder(site_project());
    ASSERT_TRUE(load(folder));
    // Job rows cannot be selected, so they give no menu either.
    job(0)->setSelected(true);
    // Without a selected setup there is no menu, so a caller has to expect null.
    EXPECT_EQ(panel->createPopupMenu(), nullptr);

    select({setup(0, 0), setup(1, 0)});
    // The menu is used without being opened, and the test deletes it through the unique_ptr.
    std::unique_ptr<QMenu> menu(panel->createPopupMenu());
    ASSERT_TRUE(menu);
    QStringList texts;
    // Separators are actions too and count in the indices used below: 0 checks, 1 unchecks, 2 is
    // the separator, 3 to 5 are High, Medium and Low, and 6 is the original level.
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Check Selected", "Uncheck Selected", "-", "Import as High",
                                  "Import as Medium", "Import as Low", "Import Original"}));

    menu->actions()[1]->trigger();
    EXPECT_EQ(setup(0, 0)->checkState(3), Qt::Unchecked);
    EXPECT_EQ(setup(0, 1)->checkState(3), Qt::Checked);
    EXPECT_EQ(setup(1, 0)->checkState(3), Qt::Unchecked);
    menu->actions()[0]->trigger();
    EXPECT_EQ(setup(0, 0)->checkState(3), Qt::Checked);
    menu->actions()[5]->trigger(); // as Low
    EXPECT_EQ(setup(0, 0)->text(1), "Low (R)");
    // "Setup 13" was not selected and keeps "High". "Setup 1" was scanned at Low already, so it
    // gets no "(R)".
    EXPECT_EQ(setup(0, 1)->text(1), "High");
    EXPECT_EQ(setup(1, 0)->text(1), "Low");
}

TEST_F(RtcPanel, ImportAsksAndCancelHides)
{
    ProjectFolder folder(site_project());
    ASSERT_TRUE(load(folder));
    panel->slotShow();
    ASSERT_TRUE(panel->isVisible());
    // Showing the panel fits it to the window. The space kept free at its top is the toolbox's
    // height of 40 plus the gap, so its content starts below the toolbox.
    EXPECT_EQ(panel->size(), window.size());
    EXPECT_EQ(panel->topSpace(), 40 + OverlayPanel::kToolboxGap);

    QSignalSpy asked(panel, &ImportDialogRTC::signalImport);
    QTest::mouseClick(panel->mp_b_import, Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(panel->isVisible()); // the receiver hides it when it starts the job
    QTest::mouseClick(panel->mp_b_cancel, Qt::LeftButton);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->mp_tw_jobs->topLevelItemCount(), 2); // kept for the next showing
}

TEST_F(RtcPanel, UnreadableProjectLeavesAnEmptyPanel)
{
    QTemporaryDir scratch;
    struct Case
    {
        const char* what;
        // The path comes from a function so that a case's files are made only when that case runs.
        std::function<QString()> path;
    };
    Manifest faulty = site_project();
    // Makes this one library call report an error, so the manifest itself is readable and the load
    // fails later on.
    faulty.faults.calls["Rtc360_ImportWorkflow_GetAllJobs"] = {17, 0};
    ProjectFolder good(site_project()), failing(faulty);
    const Case cases[] = {
        {"missing folder", [&] { return scratch.filePath("gone/Project.rtc360"); }},
        {"not a manifest",
         [&] {
             // The folder has to exist first, since ofstream does not create folders. The
             // temporary stream closes at the end of its statement, so the text is on disk before
             // the path is returned.
             QDir(scratch.path()).mkpath("broken");
             std::ofstream(scratch.filePath("broken/Project.rtc360").toStdString()) << "{ not json";
             return scratch.filePath("broken/Project.rtc360");
         }},
        {"library call fails", [&] { return QString::fromStdString(failing.path()) + "/Project.rtc360"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a filled panel with an option ticked, so the empty state checked
        // below can only come from the failed load.
        ASSERT_TRUE(load(good));
        panel->mp_cb_colorize_points->setChecked(true);
        Noxa::Test::LogCapture log;
        EXPECT_FALSE(panel->loadProject(c.path()));
        EXPECT_EQ(panel->mp_tw_jobs->topLevelItemCount(), 0);
        EXPECT_FALSE(panel->mp_b_import->isEnabled());
        EXPECT_TRUE(panel->mp_gb_options->isHidden());
        EXPECT_FALSE(panel->mp_cb_colorize_points->isChecked());
        EXPECT_TRUE(panel->project().jobs.empty());
        EXPECT_TRUE(panel->getImportTasks()->tasks.empty());
        // A failed load must also end what it started in the library; no simulator thread may
        // remain.
        EXPECT_EQ(Simulator::live_thread_count(), 0);
    }
}

TEST_F(RtcPanel, ProjectFileDialogOffersRtc360FilesFromTheStartFolder)
{
    ProjectFolder folder(site_project());
    const QString start = QString::fromStdString(folder.path());
    const QString file = start + "/Project.rtc360";
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        QString title, filter, label, directory;
        // Starts as true, so the check for false at the end also proves that the handler ran.
        bool native = true;
        // The handler is set up before askProjectFile, which returns only once the dialog is
        // closed. It copies what it reads into the variables outside, because the dialog is gone
        // when they are compared.
        Noxa::Test::answer_next_modal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            filter = dialog->nameFilters().join(";");
            label = dialog->labelText(QFileDialog::FileName);
            directory = dialog->directory().absolutePath();
            native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
            if (accept) {
                Noxa::Test::select_in_file_dialog(dialog, file);
                // accept() is protected in QFileDialog but public in QDialog; the call through the
                // base still reaches the file dialog's own version, as it is virtual.
                static_cast<QDialog*>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
        const QString chosen = ImportDialogRTC::askProjectFile(&window, start);
        // A cancelled dialog gives an empty string, which callers have to take as no choice.
        EXPECT_EQ(chosen, accept ? file : QString());
        EXPECT_EQ(title, "Import data from RTC360 project");
        EXPECT_EQ(filter, "RTC360 project file (*.rtc360)");
        EXPECT_EQ(label, "RTC360 project");
        EXPECT_EQ(directory, QDir(start).absolutePath());
        EXPECT_FALSE(native);
    }
}
