/*
 * Lists snapshot files in a tree and emits the path of the chosen one. fillContent rebuilds the
 * rows from the file source, letting parseFileName split each name, and stores the path in the
 * row. Ok and a double click both end in slotOpen, which works from the tree's selection alone.
 */
#include "app/Widgets/RegistrationSnapshotDialog.h"

#include "app/Data/AppData.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include <iostream>

namespace Noxa {

RegistrationSnapshotDialog::RegistrationSnapshotDialog(QWidget* parent, QWidget* toolbox)
    : OverlayPanel(parent, toolbox, 40),
      m_source([] { return AppData::instance().registrationSnapshotFiles(); })
{
    PanelColumn form(formHost(), "RegisterSnapshotOpenWidget");
    mp_tw_snapshots = form.addTree("mp_tw_snapshots", {tr("Time"), tr("Name")});
    mp_b_cancel = form.addButton(tr("Cancel"), "mp_b_cancel");
    mp_b_ok = form.addButton(tr("Ok"), "mp_b_ok");
    connect(mp_b_cancel, &QPushButton::clicked, this, &RegistrationSnapshotDialog::slotHide);
    connect(mp_b_ok, &QPushButton::clicked, this, &RegistrationSnapshotDialog::slotOpen);
    connect(mp_tw_snapshots, &QTreeWidget::itemDoubleClicked, this,
            &RegistrationSnapshotDialog::slotItemDoubleClicked);
}

bool RegistrationSnapshotDialog::parseFileName(const QString& path, QString& time, QString& name)
{
    const QString base = QFileInfo(path).completeBaseName();
    const QStringList parts = base.split('_', Qt::KeepEmptyParts);
    // Empty parts count, so "a_b_" passes with an empty name. "a_b_c_d" gives the stamp "a_b" and
    // the name "c_d".
    if (parts.size() < 3)
        return false;
    const QString stamp = parts[0] + "_" + parts[1];
    // A name may itself hold "_": only the stamp and its separator go.
    name = base;
    name.remove(stamp + "_");
    std::cout << stamp.toStdString() << std::endl;
    const QDateTime when = QDateTime::fromString(stamp, "yyyy-MM-dd_hh-mm-ss-zzz");
    // A stamp that does not parse still returns true: the file is listed without a time and can be
    // opened.
    time = when.isValid() ? when.toString("yyyy-MM-dd hh:mm:ss") : QString();
    return true;
}

bool RegistrationSnapshotDialog::fillContent()
{
    const QStringList files = m_source ? m_source() : QStringList();
    mp_tw_snapshots->clear();
    for (const QString& path : files) {
        QString time, name;
        if (!parseFileName(path, time, name))
            continue;
        // The tree owns the row, and clear() above deletes it on the next fill.
        auto* item = new QTreeWidgetItem(mp_tw_snapshots, QStringList{time, name});
        item->setData(0, kPathRole, path);
    }
    return true;
}

void RegistrationSnapshotDialog::slotOpen()
{
    const QList<QTreeWidgetItem*> selected = mp_tw_snapshots->selectedItems();
    // Without a selection, Ok closes the panel just as Cancel does.
    if (selected.size() != 1) {
        slotHide();
        return;
    }
    emit signalOpen(selected.front()->data(0, kPathRole).toString());
}

void RegistrationSnapshotDialog::slotItemDoubleClicked(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    // slotOpen accepts exactly one selected row, so the clicked one is made the only selection
    // first.
    mp_tw_snapshots->clearSelection();
    item->setSelected(true);
    slotOpen();
}

} // namespace Noxa
