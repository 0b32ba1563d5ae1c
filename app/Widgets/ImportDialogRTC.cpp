/*
 * Shows the jobs and setups of an RTC360 project as a two-level tree and turns the ticked rows
 * into a task record. loadProject reads the project into m_project and builds the rows, which
 * store indexes into it, so tree and project have to change together. The context menu changes
 * ticks and chosen levels in the item data alone. getImportTasks later reads that data back, which
 * makes the tree the only place where the user's choice is kept.
 */
#include "app/Widgets/ImportDialogRTC.h"

#include "app/Data/AppData.h"
#include "app/Widgets/ImportPanelOptions.h"
#include "app/Widgets/JobDialogs.h"
#include "platform/log/Log.h"
#include "scan/Scanner/RTC/Rtc360Exception.h"

#include <QCheckBox>
#include <QCursor>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>

namespace Noxa {

namespace {

constexpr int kFixedColumnWidth = 70;

// The suffix " (R)" marks a level that was lowered from the scanned one.
QString level_text(int64_t level, bool reduced)
{
    return QString::fromLatin1(rtc360_level_name(level)) + (reduced ? QStringLiteral(" (R)") : QString());
}

} // namespace

QString ImportDialogRTC::askProjectFile(QWidget* parent, const QString& start_folder)
{
    QFileDialog dialog(parent, QStringLiteral("Import data from RTC360 project"), start_folder,
                       QStringLiteral("RTC360 project file (*.rtc360)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("RTC360 project"));
    make_read_only(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    // An empty result stands for cancelling and for several files alike, so the caller needs a
    // single check.
    if (files.size() != 1)
        return {};
    return files.front();
}

// The default record is fetched through a lambda at each use, so rows built later see the
// application data of that moment. buildForm comes first because the connections need its widgets.
// "Import" stays disabled until loadProject succeeds.
ImportDialogRTC::ImportDialogRTC(QWidget* parent, QWidget* toolbox)
    : OverlayPanel(parent, toolbox, 40), m_record([]() { return &AppData::instance().projectData; })
{
    buildForm();
    connect(mp_b_cancel, &QPushButton::clicked, this, &ImportDialogRTC::slotHide);
    connect(mp_b_import, &QPushButton::clicked, this, &ImportDialogRTC::slotImport);
    connect(mp_tw_jobs, &QTreeWidget::customContextMenuRequested, this, &ImportDialogRTC::slotPopup);
    mp_gb_options->hide();
    mp_b_import->setEnabled(false);
}

ImportDialogRTC::~ImportDialogRTC() = default;

void ImportDialogRTC::buildForm()
{
    PanelColumn form(formHost(), "ImportWidgetRTC");
    formHost()->setWindowOpacity(0.8);
    formHost()->setAutoFillBackground(false);
    form.vertical->setObjectName("verticalLayout_2");

    mp_tw_jobs = form.addTree("mp_tw_jobs", {tr("Name"), tr("Points"), tr("Images"), tr("Import")});
    mp_tw_jobs->setRootIsDecorated(true); // setups hang below their jobs
    mp_tw_jobs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QHeaderView* header = mp_tw_jobs->header();
    header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    for (int column : {PointsColumn, ImagesColumn, ImportColumn}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, kFixedColumnWidth);
    }
    mp_tw_jobs->setContextMenuPolicy(Qt::CustomContextMenu);

    // The class name is the context that tr() uses too, so the option captions and the tree
    // headers are translated in the same context.
    const ImportPanelOptions options = add_import_panel_options(form, staticMetaObject.className());
    mp_gb_options = options.group;
    mp_cb_colorize_points = options.colorize_points;
    mp_cb_import_images = options.import_images;
    mp_b_cancel = options.cancel;
    mp_b_import = options.import;
}

// Clears the widgets and m_project before reading, so a failed read can't leave rows of the
// earlier project behind. The rows are added only after a complete read, since addJobRow looks
// everything up in m_project.
bool ImportDialogRTC::loadProject(const QString& path, QString* why)
{
    mp_gb_options->hide();
    mp_cb_colorize_points->setChecked(false);
    mp_cb_import_images->setChecked(false);
    mp_b_import->setEnabled(false);
    mp_tw_jobs->clear();
    m_project = Rtc360Import::Project();

    // The reader is given the folder, not the file: "/data/site/a.rtc360" becomes "/data/site".
    const std::string folder = QFileInfo(path).absolutePath().toStdString();
    bool read = false;
    // This reason stands when readProject returns false; an exception replaces it with its own
    // text.
    QString reason = QStringLiteral("no RTC360 project in its folder");
    try {
        read = Rtc360Import().readProject(folder, m_project);
    } catch (const std::exception& e) {
        NOXA_LOG_S(WARNING) << "RTC360 project not read: " << e.what();
        reason = QStringLiteral("not an RTC360 project, or it cannot be read (%1)")
                     .arg(QString::fromUtf8(e.what()));
    }
    if (!read) {
        // The read may have filled part of the project before it failed; emptying it keeps
        // project() in step with the empty tree.
        m_project = Rtc360Import::Project();
        if (why)
            *why = reason;
        return false;
    }

    for (size_t job = 0; job < m_project.jobs.size(); ++job)
        addJobRow(int(job));

    bool images = false;
    for (const Rtc360Import::Job& job : m_project.jobs)
        for (const Rtc360Import::Setup& setup : job.setups)
            images = images || setup.hasImages;
    mp_b_import->setEnabled(true);
    // Without a setup that has images the options stay hidden, and both boxes keep the unticked
    // state set above, so the tasks then ask for neither colouring nor images.
    mp_gb_options->setVisible(images);
    return true;
}

// Adds one job row with its setups as children. `job` must be a valid index into m_project.jobs,
// and the rows keep indexes rather than pointers.
void ImportDialogRTC::addJobRow(int job)
{
    const Rtc360Import::Job& record = m_project.jobs[size_t(job)];
    const ScanProjectData* positions = m_record ? m_record() : nullptr;

    auto* jobItem = new QTreeWidgetItem(mp_tw_jobs);
    jobItem->setText(NameColumn, QString::fromStdString(record.name));
    jobItem->setData(NameColumn, kFirstRole, job);
    // No setup has index -1, which is how getImportTasks tells a job row from a setup row.
    jobItem->setData(NameColumn, kSecondRole, -1);
    // Job rows can't be selected, so the menu's actions reach setup rows only. The automatic
    // tristate shows a partial tick when just some setups are ticked, and ticking the job ticks
    // all its setups.
    jobItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    // set before the setups exist; from then on the box follows them
    jobItem->setCheckState(ImportColumn, Qt::Unchecked);

    for (size_t s = 0; s < record.setups.size(); ++s) {
        const Rtc360Import::Setup& setup = record.setups[s];
        auto* item = new QTreeWidgetItem(jobItem);
        // The creation time counts seconds since the epoch and is shown in local time; the import
        // check below compares the raw number, not this text.
        const QString time =
            QDateTime::fromSecsSinceEpoch(qint64(setup.creationTime)).toString("yyyy-MM-dd hh:mm:ss");
        item->setText(NameColumn, QString::fromStdString(setup.name) + " [" + time + "]");
        item->setData(NameColumn, kFirstRole, job);
        item->setData(NameColumn, kSecondRole, int(s));
        item->setText(PointsColumn, level_text(setup.scanResolution, false));
        item->setData(PointsColumn, kFirstRole, qlonglong(setup.scanResolution));
        item->setData(PointsColumn, kSecondRole, -1);
        item->setText(ImagesColumn, setup.hasImages ? tr("Yes") : tr("No"));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Without a record nothing counts as imported, so each setup starts ticked.
        const bool imported = positions && rtc360_setup_imported(*positions, setup.creationTime);
        item->setCheckState(ImportColumn, imported ? Qt::Unchecked : Qt::Checked);
    }
    jobItem->setExpanded(true);
}

// The rows come from loadProject, so there is nothing to fill in here.
bool ImportDialogRTC::fillContent()
{
    std::cout << "Resize import dialog blk" << std::endl;
    return true;
}

// The menu gets no parent, so the caller has to delete it; slotPopup does so through a unique_ptr.
QMenu* ImportDialogRTC::createPopupMenu()
{
    if (mp_tw_jobs->selectedItems().isEmpty())
        return nullptr;
    auto* menu = new QMenu();
    connect(menu->addAction(tr("Check Selected")), &QAction::triggered, this,
            [this]() { slotSetChecked(true); });
    connect(menu->addAction(tr("Uncheck Selected")), &QAction::triggered, this,
            [this]() { slotSetChecked(false); });
    menu->addSeparator();
    // A higher code means a coarser level, which the maximum in slotSetReduction depends on; -1
    // returns to the scanned level.
    const std::pair<const char*, int> levels[] = {
        {"Import as High", 0}, {"Import as Medium", 1}, {"Import as Low", 2}, {"Import Original", -1}};
    for (const auto& level : levels) {
        // Captured by value, because the table is gone by the time an action is triggered.
        const int code = level.second;
        connect(menu->addAction(tr(level.first)), &QAction::triggered, this,
                [this, code]() { slotSetReduction(code); });
    }
    return menu;
}

void ImportDialogRTC::slotPopup(QPoint)
{
    std::unique_ptr<QMenu> menu(createPopupMenu());
    if (!menu)
        return;
    std::cout << "slotPopup" << std::endl;
    // Blocks until the menu closes, so the chosen action has run before the unique_ptr deletes the
    // menu.
    menu->exec(QCursor::pos());
}

void ImportDialogRTC::slotSetChecked(bool _val)
{
    std::cout << "slotSetChecked:" << (_val ? 1 : 0) << std::endl;
    for (QTreeWidgetItem* item : mp_tw_jobs->selectedItems())
        item->setCheckState(ImportColumn, _val ? Qt::Checked : Qt::Unchecked);
}

// Stores the chosen level beside the scanned one, which stays untouched, so a later choice starts
// from the scan again and reductions don't add up.
void ImportDialogRTC::slotSetReduction(int _reduction)
{
    for (QTreeWidgetItem* item : mp_tw_jobs->selectedItems()) {
        const qlonglong scanned = item->data(PointsColumn, kFirstRole).toLongLong();
        if (_reduction < 0) {
            item->setData(PointsColumn, kSecondRole, -1);
            item->setText(PointsColumn, level_text(scanned, false));
            continue;
        }
        // never finer than scanned
        const qlonglong chosen = std::max<qlonglong>(scanned, _reduction);
        // With scanned level 1, asking for 0 gives max(1, 0) = 1 and no "(R)"; asking for 2 gives
        // 2 and "(R)".
        item->setData(PointsColumn, kSecondRole, chosen);
        item->setText(PointsColumn, level_text(chosen, chosen != scanned));
    }
}

void ImportDialogRTC::slotImport()
{
    std::cout << "emit signalImport" << std::endl;
    emit signalImport();
}

// Walks the tree with each job row ahead of its setups, so the tasks follow the order of the
// project. Nothing in the panel changes, and it can be called again.
ImportDialogRTC::ImportTasksRTCPtr ImportDialogRTC::getImportTasks() const
{
    auto tasks = std::make_shared<ImportTasksRTC>();
    // The indexes in the tasks refer to this copy, so they stay valid when the panel loads another
    // project.
    tasks->project = m_project;
    std::cout << "Import tasks: ";
    for (QTreeWidgetItemIterator it(mp_tw_jobs); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        if (item->checkState(ImportColumn) != Qt::Checked)
            continue;
        const int job = item->data(NameColumn, kFirstRole).toInt();
        const int setup = item->data(NameColumn, kSecondRole).toInt();
        // A job whose setups are all ticked is itself Checked and gets this far. Its setup index
        // of -1 drops it: a job with two ticked setups has three Checked rows but yields two
        // tasks.
        if (job < 0 || setup < 0)
            continue;
        const int64_t scanned = item->data(PointsColumn, kFirstRole).toLongLong();
        // May be -1 for "as scanned"; it is passed on as it is, together with the scanned level.
        const int64_t chosen = item->data(PointsColumn, kSecondRole).toLongLong();
        const Rtc360Import::Job& record = m_project.jobs.at(size_t(job));
        std::cout << record.name << "-" << record.setups.at(size_t(setup)).name << " | ";
        tasks->tasks.push_back({job, setup, rtc360_reduction_factor(scanned, chosen)});
    }
    std::cout << std::endl;
    tasks->colorize = mp_cb_colorize_points->isChecked();
    tasks->import_images = mp_cb_import_images->isChecked();
    return tasks;
}

} // namespace Noxa
