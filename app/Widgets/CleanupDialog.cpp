/*
 * Lets the user edit a list of cleanups on the tree items alone: the editing slots change an
 * entry's role data, and refreshTexts derives the visible columns from it. Entries created here
 * also have a record in m_records, found through RecordRole, which holds their index info and the
 * entry they duplicate. slotOk carries the result over in a fixed order: it resolves the copy
 * sources, walks the tree to add, rename and remove, and then switches the active cleanup. Errors
 * from the last two steps are collected and shown together once the tree has been refilled.
 */
#include "app/Widgets/CleanupDialog.h"

#include "app/Data/AppData.h"
#include "app/Data/ScanPtrVec.h"
#include "base/File/FileFunctions.h"
#include "platform/log/Log.h"

#include <QBoxLayout>
#include <QCursor>
#include <QDateTime>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <iostream>

namespace Noxa {

namespace {

// A null item and a role that was never set both read as false.
bool flag(const QTreeWidgetItem* item, int role)
{
    return item && item->data(0, role).toInt() != 0;
}

// A null item gives -1, the same as an entry of the index. An unset role would read as 0, a real
// record position, so addEntry has to set RecordRole on every entry.
int record_of(const QTreeWidgetItem* item)
{
    return item ? item->data(0, CleanupDialog::RecordRole).toInt() : -1;
}

} // namespace

// The default index is a function, evaluated again on each index() call, so the panel follows the
// application data when its cleanup index is replaced.
CleanupDialog::CleanupDialog(QWidget* parent, QWidget* toolbox)
    : OverlayPanel(parent, toolbox, 40), m_index([] { return AppData::instance().cleanupData.get(); }),
      m_scans(nullptr), m_askName(&CleanupDialog::askNameDialog)
{
    PanelColumn form(formHost(), "CleanupDialogWidget");
    mp_tw_cleanups = form.addTree("mp_tw_cleanups", {tr("Time"), tr("Name"), tr("Status")});
    mp_l_error = new QLabel(form.column);
    mp_l_error->setObjectName("mp_l_error");
    mp_l_error->setWordWrap(true);
    mp_l_error->setStyleSheet("color: rgb(249,54,68); font-weight: bold;");
    mp_l_error->hide();
    form.addWidget(mp_l_error);
    mp_b_cancel = form.addButton(tr("Cancel"), "mp_b_cancel");
    mp_b_ok = form.addButton(tr("Apply"), "mp_b_ok");
    connect(mp_b_cancel, &QPushButton::clicked, this, &CleanupDialog::slotHide);
    connect(mp_b_ok, &QPushButton::clicked, this, &CleanupDialog::slotOk);

    mp_tw_cleanups->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mp_tw_cleanups, &QTreeWidget::itemDoubleClicked, this, &CleanupDialog::slotItemDoubleClicked);
    connect(mp_tw_cleanups, &QTreeWidget::customContextMenuRequested, this, &CleanupDialog::slotPopup);
}

// An empty function makes index() return null, which the panel treats as having no project; null
// scans fall back to the application data's.
void CleanupDialog::setProject(std::function<CleanupData*()> index, ScanPtrVec* scans)
{
    m_index = std::move(index);
    m_scans = scans;
}

ScanPtrVec* CleanupDialog::scans() const
{
    return m_scans ? m_scans : &AppData::instance().scans;
}

// Cancelling and accepting an empty text both return false and leave `name` as it was.
bool CleanupDialog::askNameDialog(QWidget* parent, QString& name)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, tr("Set the name of this cleanup"),
                                               tr("Cleanup name:"), QLineEdit::Normal, "User cleanup", &ok);
    if (!ok || text.isEmpty())
        return false;
    name = text;
    return true;
}

QString CleanupDialog::errorText() const
{
    // isHidden reports only an explicit hide, so the error can be read even while the panel itself
    // is not on screen.
    return mp_l_error->isHidden() ? QString() : mp_l_error->text();
}

void CleanupDialog::showError(const QString& text)
{
    mp_l_error->setText(text);
    mp_l_error->setVisible(!text.isEmpty());
}

QTreeWidgetItem* CleanupDialog::addEntry(int64_t time, const QString& name, const QString& hash, bool active,
                                         int record, bool noCleanup)
{
    auto* item = new QTreeWidgetItem(mp_tw_cleanups);
    // Time 0, as passed for "No Cleanup", leaves the column blank instead of showing the epoch.
    if (time > 0)
        item->setText(0, QDateTime::fromMSecsSinceEpoch(time).toString("yyyy-MM-dd hh:mm:ss"));
    item->setData(0, NameRole, name);
    item->setData(0, HashRole, hash);
    item->setData(0, ActiveRole, active ? 1 : 0);
    item->setData(0, RecordRole, record);
    item->setData(0, NoCleanupRole, noCleanup ? 1 : 0);
    item->setData(0, DeleteRole, 0);
    return item;
}

bool CleanupDialog::fillContent()
{
    const CleanupData* data = index();
    // Without an index the tree and the records stay as they are.
    if (!data)
        return false;
    // Clearing the tree deletes its items, and the records point at items as their sources, so
    // both must be emptied together.
    mp_tw_cleanups->clear();
    m_records.clear();
    showError(QString());
    // "No Cleanup" has to be the first entry: slotToggleDelete reaches it as item 0. It counts as
    // active when the index names no active cleanup.
    addEntry(0, "No Cleanup", QString(), data->activeId().isEmpty(), -1, true);
    for (const CleanupData::Info& info : data->infos())
        addEntry(info.timestamp, info.userTag, info.hashId, info.hashId == data->activeId(), -1, false);
    refreshTexts();
    return true;
}

// Must run after a change to NameRole, ActiveRole or DeleteRole, as the columns don't follow the
// role data by themselves. An entry is not both active and deleted, because slotSetActive refuses
// deleted entries and slotToggleDelete moves the active mark away.
void CleanupDialog::refreshTexts()
{
    for (int i = 0; i < mp_tw_cleanups->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = mp_tw_cleanups->topLevelItem(i);
        item->setText(1, item->data(0, NameRole).toString());
        item->setText(2, flag(item, ActiveRole)   ? tr("Active")
                         : flag(item, DeleteRole) ? tr("Deleted")
                                                  : QString());
    }
}

void CleanupDialog::addNewEntry(QTreeWidgetItem* source)
{
    QString name;
    if (!m_askName || !m_askName(this, name) || name.isEmpty())
        return;
    NewRecord record{CleanupData::Info(name), source};
    // The position stays valid as the entry's RecordRole because records are only appended, until
    // fillContent drops them all.
    const int position = int(m_records.size());
    m_records.push_back(record);
    QTreeWidgetItem* item = addEntry(record.info.timestamp, name, QString(), false, position, false);
    // A new or duplicated cleanup becomes the active one at once, though only within the panel
    // until slotOk runs.
    slotSetActive(item);
}

void CleanupDialog::slotAddCleanup()
{
    addNewEntry(nullptr);
}

void CleanupDialog::slotDuplicate(QTreeWidgetItem* item)
{
    if (item && !flag(item, NoCleanupRole) && !flag(item, DeleteRole))
        addNewEntry(item);
}

void CleanupDialog::slotSetActive(QTreeWidgetItem* item)
{
    if (!item || flag(item, DeleteRole))
        return;
    // The mark is taken from all entries before one gets it, so at most one is active; slotOk
    // relies on this when it picks the entry to activate.
    for (int i = 0; i < mp_tw_cleanups->topLevelItemCount(); ++i)
        mp_tw_cleanups->topLevelItem(i)->setData(0, ActiveRole, 0);
    item->setData(0, ActiveRole, 1);
    refreshTexts();
}

void CleanupDialog::slotSetNewName(QTreeWidgetItem* item)
{
    if (!item || flag(item, NoCleanupRole))
        return;
    QString name;
    if (!m_askName || !m_askName(this, name) || name.isEmpty())
        return;
    // Only the item gets the new name. slotOk later copies it into the index info, or
    // applyNewEntry into the record.
    item->setData(0, NameRole, name);
    refreshTexts();
}

void CleanupDialog::slotToggleDelete(QTreeWidgetItem* item)
{
    // Only cleanups of the index can be deleted.
    if (!item || flag(item, NoCleanupRole) || record_of(item) != -1)
        return;
    const bool mark = !flag(item, DeleteRole);
    item->setData(0, DeleteRole, mark ? 1 : 0);
    // Deleting the active cleanup hands the mark to "No Cleanup". Undeleting doesn't give it back.
    if (mark && flag(item, ActiveRole)) {
        item->setData(0, ActiveRole, 0);
        mp_tw_cleanups->topLevelItem(0)->setData(0, ActiveRole, 1);
    }
    refreshTexts();
}

void CleanupDialog::slotItemDoubleClicked(QTreeWidgetItem* item, int)
{
    if (item && !flag(item, DeleteRole))
        slotSetActive(item);
}

// Empty space offers only adding, and a deleted entry only adding and undeleting. The actions
// capture the raw item pointer, so the menu must not outlive a refill of the tree.
QMenu* CleanupDialog::createPopupMenu(QTreeWidgetItem* item)
{
    auto* menu = new QMenu(this);
    menu->addAction(tr("Add Cleanup"), this, &CleanupDialog::slotAddCleanup);
    if (!item)
        return menu;
    const bool deleted = flag(item, DeleteRole);
    if (!deleted)
        menu->addAction(tr("Set Active"), this, [this, item] { slotSetActive(item); });
    if (flag(item, NoCleanupRole))
        return menu;
    if (!deleted) {
        menu->addAction(tr("Set Name"), this, [this, item] { slotSetNewName(item); });
        menu->addAction(tr("Duplicate"), this, [this, item] { slotDuplicate(item); });
    }
    // Entries added in this session carry a record position and get no delete action; Cancel is
    // what discards them.
    if (record_of(item) == -1)
        menu->addAction(deleted ? tr("Undelete") : tr("Delete"), this,
                        [this, item] { slotToggleDelete(item); });
    return menu;
}

void CleanupDialog::slotPopup(QPoint _pos)
{
    std::cout << "slotPopup" << std::endl;
    QMenu* menu = createPopupMenu(mp_tw_cleanups->itemAt(_pos));
    // exec blocks until the menu closes, so the chosen action has already run when the menu is
    // deleted.
    menu->exec(QCursor::pos());
    delete menu;
}

bool CleanupDialog::resolveCopySources(std::vector<QString>& sources)
{
    const CleanupData* data = index();
    sources.assign(m_records.size(), QString());
    for (size_t i = 0; i < m_records.size(); ++i) {
        // A duplicate of a duplicate copies the first cleanup of the index it goes back to. A
        // cleanup added in this session has no file yet: its duplicate starts where it does.
        const QTreeWidgetItem* source = m_records[i].source;
        // Each step goes to an entry created earlier, so the walk ends. If B (record 0) duplicates
        // A of the index and C (record 1) duplicates B, C goes from B to A, whose record is -1,
        // and copies A's file. If B was newly added instead, its source is null and C's path stays
        // empty.
        while (source && record_of(source) != -1)
            source = m_records[size_t(record_of(source))].source;
        if (!source)
            continue;
        const QString hash = source->data(0, HashRole).toString();
        const QString path = data->cleanupFile(hash);
        // A single missing source stops the whole "Apply"; at this point the index has not been
        // touched.
        if (!pathExists(path)) {
            const QString shown = path.isEmpty() ? source->data(0, NameRole).toString() : path;
            NOXA_LOG_S(ERROR) << "Could not copy cleanup file: " << shown.toStdString();
            showError(tr("Could not copy cleanup file: %1").arg(shown));
            return false;
        }
        sources[i] = path;
    }
    return true;
}

bool CleanupDialog::applyNewEntry(QTreeWidgetItem* entry, const QString& source, QStringList& errors)
{
    CleanupData* data = index();
    NewRecord& record = m_records[size_t(record_of(entry))];
    // The record still holds the name given at creation; a later rename is stored only in the
    // item.
    record.info.userTag = entry->data(0, NameRole).toString();
    data->addCleanupFile(record.info);
    // slotOk reads the hash back from the item to find the new active id, so it must be set before
    // this method returns.
    entry->setData(0, HashRole, record.info.hashId);
    if (source.isEmpty())
        return true; // its file is made when it becomes active
    const QString target = data->cleanupFile(record.info.hashId);
    if (createPathForFile(target) && copyFile(source, target, false, true, data->dataDirectory()))
        return true;
    NOXA_LOG_S(ERROR) << "Could not copy cleanup file: " << source.toStdString();
    errors << tr("Could not copy cleanup file: %1").arg(source);
    // Undoes the add above. The emptied hash tells slotOk that this entry can't become the active
    // one.
    data->removeCleanupFile(record.info.hashId);
    entry->setData(0, HashRole, QString());
    return false;
}

bool CleanupDialog::activate(const QString& hash, QStringList& errors)
{
    CleanupData* data = index();
    const QString previous = data->activeId();
    // The path below is asked of the active cleanup, so the switch comes first and each failure
    // has to restore the previous id.
    data->setActiveCleanupFile(hash);
    const QString path = data->activeCleanupFile();
    if (path.isEmpty() && !hash.isEmpty()) {
        errors << tr("The cleanup file lies outside the project's data folder: %1").arg(hash);
        data->setActiveCleanupFile(previous);
        return false;
    }
    // Only the empty hash of "No Cleanup" gets here. There is nothing to load, and slotOk has
    // already reset the scans.
    if (path.isEmpty())
        return true;
    if (pathExists(path)) {
        // A file that cannot be read is left as it is, and the scans keep the edits they showed.
        QString reason;
        if (scans()->loadCleanup(path, &reason)) {
            data->setUnreadable(hash, false);
            return true;
        }
        NOXA_LOG_S(ERROR) << "Unable to open existing cleanup file: " << path.toStdString();
        errors << tr("Could not read cleanup file %1: %2").arg(path, reason);
        data->setActiveCleanupFile(previous);
        return false;
    }
    // The scans keep their edits; they become the new cleanup's file.
    if (createPathForFile(path) && scans()->saveCleanup(path, false, data->dataDirectory()))
        return true;
    NOXA_LOG_S(ERROR) << "Could not write cleanup file: " << path.toStdString();
    errors << tr("Could not write cleanup file: %1").arg(path);
    data->setActiveCleanupFile(previous);
    return false;
}

void CleanupDialog::slotOk()
{
    CleanupData* data = index();
    if (!data) {
        slotHide();
        return;
    }
    std::vector<QString> sources;
    // Stops with the panel open and the user's changes still in the tree, so "Apply" can be
    // pressed again.
    if (!resolveCopySources(sources))
        return;

    bool changed = false;
    QStringList errors;
    QTreeWidgetItem* active = nullptr;
    for (int i = 0; i < mp_tw_cleanups->topLevelItemCount(); ++i) {
        QTreeWidgetItem* entry = mp_tw_cleanups->topLevelItem(i);
        // "No Cleanup" has no info in the index and is never stored in `active`, so newActive
        // stays empty when it is chosen.
        if (flag(entry, NoCleanupRole)) {
            if (flag(entry, ActiveRole))
                scans()->resetEditings();
            continue;
        }
        const QString hash = entry->data(0, HashRole).toString();
        if (record_of(entry) >= 0) {
            // The result can be ignored here: a failure has left its message in `errors` and an
            // empty hash on the entry.
            applyNewEntry(entry, sources[size_t(record_of(entry))], errors);
            changed = true;
        } else {
            CleanupData::Info* info = data->findInfo(hash);
            const QString name = entry->data(0, NameRole).toString();
            if (info && info->userTag != name) {
                info->userTag = name;
                changed = true;
            }
            if (!info)
                std::cerr << "THIS SHOULD NOT HAPPEN: " << hash.toStdString() << std::endl;
            if (flag(entry, DeleteRole)) {
                data->removeCleanupFile(hash);
                changed = true;
            }
        }
        if (flag(entry, ActiveRole))
            active = entry;
    }
    QString newActive;
    if (active) {
        newActive = active->data(0, HashRole).toString();
        if (newActive.isEmpty())
            newActive = data->activeId(); // its file could not be made: the active one stays
    }
    std::cout << "new_active_hash: " << newActive.toStdString() << std::endl;

    // When the active id is unchanged and its file exists, nothing is loaded and the scans keep
    // the edits they have now.
    if (data->activeId() != newActive) {
        activate(newActive, errors);
        changed = true;
    } else if (!newActive.isEmpty() && !pathExists(data->activeCleanupFile())) {
        activate(newActive, errors); // an active cleanup always has a file
    }
    if (errors.isEmpty()) {
        slotHide();
        if (changed)
            emit signalCleanupChanged();
        return;
    }
    // What went through is in the index; the panel shows it with the errors.
    if (changed)
        emit signalCleanupChanged();
    // The refill also clears the error label and the records, so the errors have to be shown after
    // it.
    fillContent();
    showError(errors.join('\n'));
}

} // namespace Noxa
