/*
 * Fills an overlay table with one line per scan, showing matching error and overlap, and carries
 * the selected lines over to the scan tree. fillContent() computes the records and reports whether
 * any scan holds data; updateTreeWidget() sorts them in place and rebuilds the lines. A header
 * click changes the sort column and runs updateTreeWidget() again, without measuring anew. Each
 * line stores its scan id, which slotItemSelectionChanged() uses to find the scan in the tree
 * whatever the sort order.
 */
#include "app/Widgets/CorrespondenceStatDialog.h"

#include "app/Data/AppData.h"
#include "app/Data/ScanPtrVec.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "base/Color/ColorScheme.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

namespace Noxa {

namespace {

QColor light_color(TrafficLight light)
{
    const int index = light == TrafficLight::Green    ? ColorScheme::Loaded
                      : light == TrafficLight::Yellow ? ColorScheme::StatisticsYellow
                                                      : ColorScheme::StatisticsRed;
    const RGB8 c = colorScheme().fixed[index];
    return QColor(c.r, c.g, c.b);
}

// Orders a value where NaN (undefined) counts as the worst: `worstFirst` puts it on top.
bool before(double a, double b, bool largestFirst)
{
    const bool na = std::isnan(a), nb = std::isnan(b);
    // A NaN goes before a number in either direction and two NaNs count as equal. This keeps the
    // strict ordering that std::stable_sort needs, which a plain comparison with NaN would break.
    // With `largestFirst`, 0.03, NaN, 0.5 become NaN, 0.5, 0.03; without it, NaN, 0.03, 0.5.
    if (na || nb)
        return na && !nb;
    return largestFirst ? a > b : a < b;
}

using Less = std::function<bool(const ScanStat&, const ScanStat&)>;

// Records with data first; records without data by scan id; `withData` orders those with data.
Less data_first(const Less& withData)
{
    return [withData](const ScanStat& a, const ScanStat& b) {
        if (a.hasData != b.hasData)
            return a.hasData;
        // Both records lack data here, so their numbers mean nothing; the scan id gives them the
        // same order under each sort column.
        if (!a.hasData)
            return a.scanIndex < b.scanIndex;
        return withData(a, b);
    };
}

} // namespace

CorrespondenceStatDialog::CorrespondenceStatDialog(GroupTreeWidget* tree, QWidget* parent, QWidget* toolbox)
    : OverlayPanel(parent, toolbox, 40), m_tree(tree)
{
    PanelColumn form(formHost(), "CorrespondenceStatWidget");
    mp_tw_stats = form.addTree("mp_tw_stats", {tr("Scan"), tr("Error (Deviation)"), tr("Overlap")});
    form.buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    mp_b_close = form.addButton(tr("Close"), "mp_b_close");
    connect(mp_b_close, &QPushButton::clicked, this, &CorrespondenceStatDialog::slotHide);

    mp_tw_stats->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QHeaderView* header = mp_tw_stats->header();
    header->setSectionResizeMode(ScanColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ErrorColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(OverlapColumn, QHeaderView::Fixed);
    // At least 130 and 80 pixels, wider when the font needs it to show the whole text.
    const QFontMetrics metrics(mp_tw_stats->font());
    header->resizeSection(ErrorColumn, std::max(130, metrics.horizontalAdvance("0.000m ( 0.000m )") + 12));
    header->resizeSection(OverlapColumn, std::max(80, metrics.horizontalAdvance("Overlap") + 16));
    // Without clickable sections the header would not emit sectionClicked, and slotSortBy() would
    // not run.
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this, &CorrespondenceStatDialog::slotSortBy);
    connect(mp_tw_stats, &QTreeWidget::itemSelectionChanged, this,
            &CorrespondenceStatDialog::slotItemSelectionChanged);
}

bool CorrespondenceStatDialog::fillContent()
{
    // Without a list from setScanList() the first call takes the application data's scans and
    // keeps that pointer for later calls.
    if (!m_scans)
        m_scans = &AppData::instance().scans;
    std::vector<ScanStat> records;
    bool anyData = false;
    {
        records.reserve(m_scans->size());
        for (size_t i = 0; i < m_scans->size(); ++i) {
            const Scan* scan = (*m_scans)[i].get();
            ScanStat stat;
            stat.scanIndex = int(i);
            // An empty slot still gets a record, with hasData false, so that scan ids stay equal
            // to positions in the list.
            if (scan)
                stat = compute_scan_stat(*scan, int(i));
            anyData = anyData || stat.hasData;
            records.push_back(stat);
        }
    }
    // The records are local up to here, so returning false leaves the previous records and lines
    // untouched. A scan with an empty correspondence list does count as data.
    if (!anyData) {
        std::cout << "Has no data" << std::endl;
        return false;
    }
    m_records = std::move(records);
    m_sortColumn = ErrorColumn;
    updateTreeWidget();
    return true;
}

void CorrespondenceStatDialog::updateTreeWidget()
{
    Less less;
    if (m_sortColumn == ScanColumn)
        less = data_first([](const ScanStat& a, const ScanStat& b) { return a.scanIndex < b.scanIndex; });
    else if (m_sortColumn == ErrorColumn)
        less = data_first(
            [](const ScanStat& a, const ScanStat& b) { return before(a.meanError, b.meanError, true); });
    else if (m_sortColumn == OverlapColumn)
        less = data_first([](const ScanStat& a, const ScanStat& b) {
            return before(a.overlapPercent(), b.overlapPercent(), false);
        });
    // An unknown column leaves `less` empty and the order as it was. The sort is stable: after
    // sorting by error and then by overlap, lines of equal overlap remain in error order.
    if (less)
        std::stable_sort(m_records.begin(), m_records.end(), less);

    // If lines were selected, this drops the selection and so also empties the tree's selection
    // through slotItemSelectionChanged().
    mp_tw_stats->clear();
    for (const ScanStat& r : m_records) {
        const Scan* scan = m_scans ? m_scans->scanAt(r.scanIndex) : nullptr;
        const QString name = scan ? scan->name : QString();
        auto* item = new QTreeWidgetItem(mp_tw_stats);
        item->setText(ScanColumn, r.hasData ? name : name + " (Unused)");
        item->setData(ScanColumn, NameRole, name);
        item->setData(ScanColumn, ScanIndexRole, r.scanIndex);
        if (!r.hasData)
            continue;
        item->setText(ErrorColumn, QString::fromStdString(error_text(r)));
        item->setText(OverlapColumn, QString::fromStdString(overlap_text(r)));
        item->setBackground(ErrorColumn, light_color(error_light(r.meanError)));
        item->setBackground(OverlapColumn, light_color(overlap_light(r.overlapPercent())));
        // Dark text stays readable on all three light colours.
        item->setForeground(ErrorColumn, Qt::black);
        item->setForeground(OverlapColumn, Qt::black);
    }
}

void CorrespondenceStatDialog::slotSortBy(int _column)
{
    m_sortColumn = _column;
    updateTreeWidget();
}

void CorrespondenceStatDialog::slotItemSelectionChanged()
{
    if (!m_tree)
        return;
    // Cleared first, because a group still selected in the tree would make its
    // slotCorrectItemSelection() unselect the scans below it.
    m_tree->clearSelection();
    for (QTreeWidgetItem* line : mp_tw_stats->selectedItems())
        if (QTreeWidgetItem* item = m_tree->findScanItem(line->data(ScanColumn, ScanIndexRole).toInt()))
            item->setSelected(true);
}

} // namespace Noxa
