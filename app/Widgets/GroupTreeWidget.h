#pragma once
// The scan and group tree beside the viewer: the project's scans inside a hierarchy of named
// groups under the root group "Scene". Check columns added by addColumn ("Show" and "Move" in the
// program) hold each scan's marks; groups show the derived state of everything below them and
// tick or untick all of it. Groups are made, renamed, ungrouped, and scans and groups are moved
// by drag and drop or by cut (Ctrl+X) and paste (Ctrl+V).
//
// Per-item data in column 0: role 256 kind (0 group, 1 scan), 257 scan id, 258 the selection last
// reported for the scan. Only the topmost item of a selected branch stays selected. Scan items are
// found by id in constant time (an index kept by addScanItem and resetTree: scan items move between
// groups but leave the tree only when it is reset).
//
// No group ever moves into itself or below itself, and the root never moves. The drag and cut
// lists never outlive the items they name: resetTree and ungrouping drop them.
//
// The tree belongs to the GUI thread. Jobs read a snapshot() taken before they start; the
// accessors count a call from another thread (GuiThreadCheck.h).

#include <QHash>
#include <QList>
#include <QStringList>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QJsonObject;
class QMenu;

using ScanIdSelectionPairs = std::vector<std::pair<int, bool>>;
using ScanIdList = std::vector<int>;
using TreeItemListPtr = std::shared_ptr<QList<QTreeWidgetItem*>>;

class GroupTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    enum Role : int {
        KindRole = Qt::UserRole,                 // int: 0 group, 1 scan
        ScanIdRole = Qt::UserRole + 1,           // int, scan items only
        ReportedSelectionRole = Qt::UserRole + 2 // int 0/1, scan items only
    };
    enum Kind : int { GroupKind = 0, ScanKind = 1 };

    // Where a scan goes: the group names below the root, outermost first (empty: under the root).
    struct ScanItemInfo
    {
        QStringList groupPath;
        QString name;
        int scanId = -1;
    };

    // A copy of the tree for code that runs off the GUI thread.
    struct Node
    {
        bool group = true;
        QString name;
        int scanId = -1;
        std::vector<Qt::CheckState> checks; // per column; column 0 has none (Unchecked)
        std::vector<Node> children;
    };

    explicit GroupTreeWidget(QWidget* parent = nullptr);
    ~GroupTreeWidget() override;

    // Removes every item and makes a new root "Scene"; emits none of the tree's signals.
    void resetTree();
    void setHeaderText(const QString& text);
    // Appends a check column (50 pixels, fixed) and unticks the root's boxes.
    void addColumn(const QString& header);

    // Adds the scan under its group path, creating missing groups; boxes unticked, no signal.
    QTreeWidgetItem* addScanItem(const ScanItemInfo& info);
    QTreeWidgetItem* findScanItem(int scanId) const;
    // The groups above the scan, outermost first, root excluded, as UTF-8; empty for an unknown id.
    void getGroupPath(int scanId, std::vector<std::string>& path) const;
    // Every group, root first, in walk order.
    void getGroupItems(QList<QTreeWidgetItem*>& groups) const;
    static bool isGroupItem(const QTreeWidgetItem* item);
    // -1 for a group (or null).
    static int scanIdOfItem(const QTreeWidgetItem* item);
    QTreeWidgetItem* rootItem() const { return m_root; }

    // Group paths as the project record stores them (UTF-8) and back.
    static QStringList groupPathFromUtf8(const std::vector<std::string>& path);

    // Column 0's background of a scan item by its load state (colour scheme: loaded / background).
    void setScanItemLoaded(int scanId, bool loaded);

    // "ScanPosGroupExpansions": each group's name and expanded flag (groups of one name share an
    // entry: the last in walk order decides on save, all of them take it on load).
    void saveGroupExpansions(QJsonObject& out) const;
    void loadGroupExpansions(const QJsonObject& in);

    Node snapshot() const;

    const QList<QTreeWidgetItem*>& cutList() const { return m_cut; }
    const QList<QTreeWidgetItem*>& dragList() const { return m_drag; }

    // The context menu for a click at `pos` (viewport coordinates), owned by the caller.
    QMenu* createPopupMenu(const QPoint& pos);

signals:
    // A scan item's data changed in a column; `_val`: that column's box is ticked.
    void signalColumnChanged(int _column, int _id, bool _val);
    void signalGroupCollapsed(QTreeWidgetItem* _item);
    void signalSelectionChanged(ScanIdSelectionPairs _id_sel_pairs);
    void signalUnloadSelected(const ScanIdList& _scanIds);
    // A scan item was double-clicked (a group's double click edits its name).
    void signalScanDoubleClicked(int _scanId);

public slots:
    void slotNewGroup(QTreeWidgetItem* _group_item);
    void slotRemoveGroup(QTreeWidgetItem* _group_item);
    void slotItemChanged(QTreeWidgetItem* _item, int _column);
    void slotPopup(QPoint _pos);
    void slotCorrectItemSelection();
    void slotToggledColumn(int _column);
    void slotSetSelection(int _column, TreeItemListPtr _selectedItems, bool _check);
    void slotUnloadSelected(TreeItemListPtr _selectedItems);
    void slotCutSelection();
    void slotPasteSelection();
    void slotItemCollapsed(QTreeWidgetItem* _item);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void connectTreeSignals(bool on);
    QTreeWidgetItem* makeGroupItem(const QString& name) const;
    // The selected items that may move (the root never does).
    QList<QTreeWidgetItem*> movableSelection() const;
    // True when `target` is one of `items` or lies below one of them.
    static bool insideAny(const QTreeWidgetItem* target, const QList<QTreeWidgetItem*>& items);
    // Appends each item (in order) as the last child of `group`, keeping groups' expansion.
    void moveItems(const QList<QTreeWidgetItem*>& items, QTreeWidgetItem* group);
    void colorCutItems();

    QTreeWidgetItem* m_root = nullptr;
    QHash<int, QTreeWidgetItem*> m_scanItems; // by scan id
    QList<QTreeWidgetItem*> m_drag;
    QList<QTreeWidgetItem*> m_cut;
};

Q_DECLARE_METATYPE(QTreeWidgetItem*)
Q_DECLARE_METATYPE(ScanIdSelectionPairs)
Q_DECLARE_METATYPE(ScanIdList)
Q_DECLARE_METATYPE(TreeItemListPtr)
