#pragma once
// The correspondence statistics: an overlay panel over the viewer frame with one line per scan of
// the scan list, showing how far its matched points still lie from their partners ("0.012m (
// 0.004m )") and how much of it found a partner ("42 %"), graded green, yellow or red. Clicking a
// header sorts by that column; selecting lines selects the scans in the scan and group tree, which
// stays usable beside the panel.
//
//   auto* stats = new CorrespondenceStatDialog(tree, viewerFrame, toolbox);
//   stats->setScanList(&scans);      // optional: the application data's scans otherwise
//   stats->slotShow();               // stays hidden when no scan holds correspondences

#include "app/Widgets/CorrespondenceStatistics.h"
#include "app/Widgets/OverlayPanel.h"

#include <vector>

class GroupTreeWidget;
class QPushButton;
class QTreeWidget;

namespace Noxa {

class ScanPtrVec;

class CorrespondenceStatDialog : public OverlayPanel
{
    Q_OBJECT

public:
    using ScanStat = Noxa::ScanStat;
    enum Role : int { NameRole = Qt::UserRole, ScanIndexRole = Qt::UserRole + 1 };
    enum Column : int { ScanColumn = 0, ErrorColumn = 1, OverlapColumn = 2 };

    // `tree` (not owned) receives the selection of the panel's lines.
    CorrespondenceStatDialog(GroupTreeWidget* tree, QWidget* parent, QWidget* toolbox);

    // The scans whose correspondences are shown (not owned); the application data's by default.
    void setScanList(const ScanPtrVec* scans) { m_scans = scans; }
    const std::vector<ScanStat>& records() const { return m_records; }

    // Sorts the records by the sort column and refills the tree.
    void updateTreeWidget();

    QTreeWidget* mp_tw_stats;
    QPushButton* mp_b_close;

public slots:
    void slotSortBy(int _column);
    void slotItemSelectionChanged();

protected:
    bool fillContent() override;

private:
    GroupTreeWidget* m_tree;
    const ScanPtrVec* m_scans = nullptr;
    int m_sortColumn = ErrorColumn;
    std::vector<ScanStat> m_records;
};

} // namespace Noxa
