/*
 * Shows scans in nested groups below a fixed root item, with a check box per extra column, and
 * turns user actions into signals that carry scan ids. m_scanItems maps a scan id to its item, so
 * lookups need no search. Drag and drop and cut and paste share movableSelection(), insideAny()
 * and moveItems(); m_drag and m_cut hold plain item pointers, which must be dropped before their
 * items are deleted. slotCorrectItemSelection() keeps an item and one of its ancestors from being
 * selected together, and the moves rely on that.
 */
#include "app/Widgets/GroupTreeWidget.h"
#include "app/Processing/GuiThreadCheck.h"

#include "base/Color/ColorScheme.h"
#include "platform/log/Log.h"

#include <QCursor>
#include <QDropEvent>
#include <QHeaderView>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <functional>

namespace {

// Visits the items below `start` depth first with an explicit stack: children are pushed in
// order, so the last sibling comes first and each subtree is finished before the sibling in
// front of it. With `include_start`, `start` itself is visited first.
void walk(QTreeWidgetItem* start, bool include_start, const std::function<void(QTreeWidgetItem*)>& visit)
{
    if (!start)
        return;
    std::vector<QTreeWidgetItem*> stack;
    if (include_start)
        stack.push_back(start);
    else
        for (int i = 0; i < start->childCount(); ++i)
            stack.push_back(start->child(i));
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        visit(item);
        // Children are read after the visit, so a visitor may change the item but must not delete
        // it. With groups A and B, where A holds a, the order is B, A, a: a parent comes before
        // what lies below it.
        for (int i = 0; i < item->childCount(); ++i)
            stack.push_back(item->child(i));
    }
}

void make_bold(QTreeWidgetItem* item)
{
    QFont font = item->font(0);
    font.setWeight(QFont::Bold);
    font.setPointSize(12);
    item->setFont(0, font);
}

QColor to_qcolor(const Noxa::RGB8& c)
{
    return QColor(c.r, c.g, c.b);
}

// The expanded flags of the groups in and below `item`, to be put back after a move.
void collect_expanded(QTreeWidgetItem* item, std::vector<std::pair<QTreeWidgetItem*, bool>>& out)
{
    // The view keeps the expanded state, not the item, and forgets it when the item is taken out
    // of the tree. The pointers stay valid during a move because the items are only re-parented.
    walk(item, true, [&](QTreeWidgetItem* i) {
        if (GroupTreeWidget::isGroupItem(i))
            out.emplace_back(i, i->isExpanded());
    });
}

// The item border of the style sheet makes the style skip the items' own background (a scan's load
// state); this paints it first.
class BackgroundDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QBrush>())
            painter->fillRect(option.rect, background.value<QBrush>());
        QStyledItemDelegate::paint(painter, option, index);
    }
};

} // namespace

GroupTreeWidget::GroupTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    // Registered by name so that these types can also be carried by queued signal connections.
    qRegisterMetaType<QTreeWidgetItem*>("QTreeWidgetItem*");
    qRegisterMetaType<ScanIdSelectionPairs>("ScanIdSelectionPairs");
    qRegisterMetaType<ScanIdList>("ScanIdList");
    qRegisterMetaType<TreeItemListPtr>("TreeItemListPtr");

    setStyleSheet("QTreeWidget::item:!selected { border: 1px solid gainsboro; border-left: none; border-top: "
                  "none; }QTreeWidget::item:selected {}");
    setItemDelegate(new BackgroundDelegate(this));
    setDragDropMode(QAbstractItemView::InternalMove);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setColumnCount(1);
    setHeaderLabels(QStringList() << QStringLiteral("<Main>"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &GroupTreeWidget::slotPopup);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &GroupTreeWidget::slotToggledColumn);
    // Connected once for the widget's lifetime, unlike the signals in connectTreeSignals(). Double
    // clicks on groups are not reported.
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item && item->data(0, KindRole).toInt() == ScanKind)
            emit signalScanDoubleClicked(item->data(0, ScanIdRole).toInt());
    });
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Comes last: it creates m_root, whose check boxes depend on the column count, and connects
    // the remaining tree signals.
    resetTree();
}

GroupTreeWidget::~GroupTreeWidget() = default;

void GroupTreeWidget::connectTreeSignals(bool on)
{
    // Calls have to alternate: connecting twice without a disconnect would run each slot twice per
    // signal. resetTree() switches the slots off so that rebuilding the tree is not reported as
    // user changes.
    if (on) {
        connect(this, &QTreeWidget::itemSelectionChanged, this, &GroupTreeWidget::slotCorrectItemSelection);
        connect(this, &QTreeWidget::itemChanged, this, &GroupTreeWidget::slotItemChanged);
        connect(this, &QTreeWidget::itemCollapsed, this, &GroupTreeWidget::slotItemCollapsed);
    } else {
        disconnect(this, &QTreeWidget::itemSelectionChanged, this,
                   &GroupTreeWidget::slotCorrectItemSelection);
        disconnect(this, &QTreeWidget::itemChanged, this, &GroupTreeWidget::slotItemChanged);
        disconnect(this, &QTreeWidget::itemCollapsed, this, &GroupTreeWidget::slotItemCollapsed);
    }
}

void GroupTreeWidget::resetTree()
{
    connectTreeSignals(false);
    // The lists name items that are about to be deleted.
    m_drag.clear();
    m_cut.clear();
    m_scanItems.clear();
    clear();
    m_root = new QTreeWidgetItem();
    m_root->setText(0, QStringLiteral("Scene"));
    m_root->setData(0, KindRole, int(GroupKind));
    // The root gets no editable flag, so it cannot be renamed in place as other groups can. With
    // auto-tristate its box reflects the boxes below it, and setting it sets them.
    m_root->setFlags(m_root->flags() | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                     Qt::ItemIsAutoTristate);
    make_bold(m_root);
    for (int c = 1; c < columnCount(); ++c)
        m_root->setCheckState(c, Qt::Unchecked);
    addTopLevelItem(m_root);
    // Expansion works only on an item that is already in the tree, so this follows
    // addTopLevelItem().
    m_root->setExpanded(true);
    connectTreeSignals(true);
}

void GroupTreeWidget::setHeaderText(const QString& text)
{
    headerItem()->setText(0, text);
}

void GroupTreeWidget::addColumn(const QString& text)
{
    const int column = columnCount();
    setColumnCount(column + 1);
    headerItem()->setText(column, text);
    header()->setSectionResizeMode(column, QHeaderView::Fixed);
    setColumnWidth(column, 50);
    // A box is drawn only where a check state has been set. Here just the root gets one; groups
    // and scans receive theirs on creation, for the columns that exist then, so columns belong
    // before the scans.
    for (int c = 1; c <= column; ++c)
        m_root->setCheckState(c, Qt::Unchecked);
}

QTreeWidgetItem* GroupTreeWidget::makeGroupItem(const QString& name) const
{
    // The item has no parent yet, so the caller owns it until it is added to a group.
    auto* group = new QTreeWidgetItem();
    group->setText(0, name);
    group->setData(0, KindRole, int(GroupKind));
    group->setFlags(group->flags() | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable |
                    Qt::ItemIsAutoTristate);
    make_bold(group);
    for (int c = 1; c < columnCount(); ++c)
        group->setCheckState(c, Qt::Unchecked);
    return group;
}

QTreeWidgetItem* GroupTreeWidget::addScanItem(const ScanItemInfo& info)
{
    QTreeWidgetItem* current = m_root;
    // Walks down the path and creates what is missing. For the path A, B with only A present, A is
    // reused and B is created inside it. An empty path puts the scan directly under the root. Only
    // groups are compared, so a scan of the same name is not taken for one.
    for (const QString& name : info.groupPath) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < current->childCount() && !next; ++i) {
            QTreeWidgetItem* child = current->child(i);
            if (isGroupItem(child) && child->text(0) == name)
                next = child;
        }
        if (!next) {
            next = makeGroupItem(name);
            current->addChild(next);
            next->setExpanded(true);
        }
        current = next;
    }
    auto* item = new QTreeWidgetItem();
    item->setText(0, info.name);
    item->setData(0, KindRole, int(ScanKind));
    item->setData(0, ScanIdRole, info.scanId);
    // The selection state last sent to receivers; slotCorrectItemSelection() compares against it
    // to report only changes.
    item->setData(0, ReportedSelectionRole, 0);
    item->setFlags(item->flags() | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    for (int c = 1; c < columnCount(); ++c)
        item->setCheckState(c, Qt::Unchecked);
    item->setForeground(0, QColor(220, 220, 220, 255));
    // Added only after its data is set, because an item outside a tree raises no itemChanged and
    // thus no signalColumnChanged.
    current->addChild(item);
    // A second item with the same id replaces the first in this map, so later lookups find the
    // newer one.
    m_scanItems.insert(info.scanId, item);
    return item;
}

QTreeWidgetItem* GroupTreeWidget::findScanItem(int scanId) const
{
    Noxa::gui_thread_check("GroupTreeWidget::findScanItem");
    return m_scanItems.value(scanId, nullptr);
}

void GroupTreeWidget::getGroupPath(int scanId, std::vector<std::string>& path) const
{
    Noxa::gui_thread_check("GroupTreeWidget::getGroupPath");
    path.clear();
    const QTreeWidgetItem* item = findScanItem(scanId);
    if (!item)
        return;
    // Climbs from the innermost group and leaves out the root. For a scan in A / B this collects
    // B, A, and the reversal gives A, B, the order addScanItem() expects. A scan directly under
    // the root, like an unknown id, gives an empty path.
    for (const QTreeWidgetItem* p = item->parent(); p && p != m_root; p = p->parent())
        path.push_back(p->text(0).toUtf8().toStdString());
    std::reverse(path.begin(), path.end());
}

void GroupTreeWidget::getGroupItems(QList<QTreeWidgetItem*>& groups) const
{
    Noxa::gui_thread_check("GroupTreeWidget::getGroupItems");
    groups.clear();
    walk(m_root, true, [&](QTreeWidgetItem* item) {
        if (isGroupItem(item))
            groups.append(item);
    });
}

bool GroupTreeWidget::isGroupItem(const QTreeWidgetItem* item)
{
    return item && item->data(0, KindRole).toInt() == GroupKind;
}

int GroupTreeWidget::scanIdOfItem(const QTreeWidgetItem* item)
{
    // Groups and null have no scan id and give -1, so callers can tell them from scans.
    if (!item || isGroupItem(item))
        return -1;
    return item->data(0, ScanIdRole).toInt();
}

QStringList GroupTreeWidget::groupPathFromUtf8(const std::vector<std::string>& path)
{
    QStringList out;
    for (const std::string& name : path)
        out << QString::fromUtf8(name.data(), int(name.size()));
    return out;
}

void GroupTreeWidget::setScanItemLoaded(int scanId, bool loaded)
{
    QTreeWidgetItem* item = findScanItem(scanId);
    if (!item)
        return;
    const Noxa::ColorScheme& scheme = Noxa::colorScheme();
    item->setBackground(
        0, to_qcolor(scheme.fixed[loaded ? Noxa::ColorScheme::Loaded : Noxa::ColorScheme::Background]));
}

void GroupTreeWidget::saveGroupExpansions(QJsonObject& out) const
{
    QList<QTreeWidgetItem*> groups;
    getGroupItems(groups);
    // The key is the group's text alone, without its path. Groups of the same name share one
    // entry, and the one visited last sets it.
    for (const QTreeWidgetItem* g : groups)
        out.insert(g->text(0), g->isExpanded());
}

void GroupTreeWidget::loadGroupExpansions(const QJsonObject& in)
{
    QList<QTreeWidgetItem*> groups;
    getGroupItems(groups);
    // Groups without an entry keep their present state.
    for (QTreeWidgetItem* g : groups)
        if (in.contains(g->text(0)))
            g->setExpanded(in.value(g->text(0)).toBool());
}

GroupTreeWidget::Node GroupTreeWidget::snapshot() const
{
    Noxa::gui_thread_check("GroupTreeWidget::snapshot");
    const int columns = columnCount();
    // Recurses instead of using walk(), so that children are copied in the order shown. The result
    // holds values only and no item pointers, so it stays usable when the tree changes later.
    std::function<Node(const QTreeWidgetItem*)> copy = [&](const QTreeWidgetItem* item) {
        Node n;
        n.group = isGroupItem(item);
        n.name = item->text(0);
        n.scanId = scanIdOfItem(item);
        // A filler for the name column, which makes the index in `checks` equal to the column
        // number.
        n.checks.push_back(Qt::Unchecked);
        for (int c = 1; c < columns; ++c)
            n.checks.push_back(item->checkState(c));
        for (int i = 0; i < item->childCount(); ++i)
            n.children.push_back(copy(item->child(i)));
        return n;
    };
    return copy(m_root);
}

// --- selection, boxes, collapse ---

void GroupTreeWidget::slotItemChanged(QTreeWidgetItem* _item, int _column)
{
    // A group's box only mirrors or passes on the boxes below it, and each scan whose box changes
    // is reported by itself.
    if (isGroupItem(_item))
        return;
    emit signalColumnChanged(_column, scanIdOfItem(_item), _item->checkState(_column) == Qt::Checked);
}

void GroupTreeWidget::slotCorrectItemSelection()
{
    // setSelected() below would otherwise call this slot again in the middle of the walk.
    disconnect(this, &QTreeWidget::itemSelectionChanged, this, &GroupTreeWidget::slotCorrectItemSelection);
    ScanIdSelectionPairs changes;
    walk(m_root, false, [&](QTreeWidgetItem* item) {
        // A selected ancestor stands for everything below it. If group G, its subgroup H and a
        // scan in H are all selected, only G stays selected. The walk reaches parents first, so an
        // ancestor's state is already corrected when its children look at it.
        for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) {
            if (p->isSelected()) {
                item->setSelected(false);
                break;
            }
        }
        if (isGroupItem(item))
            return;
        const bool selected = item->isSelected();
        // Compared with the last reported state, so a scan that loses its selection to a selected
        // group is reported as unselected, and an unchanged scan is left out.
        if (selected != (item->data(0, ReportedSelectionRole).toInt() != 0))
            changes.emplace_back(scanIdOfItem(item), selected);
        item->setData(0, ReportedSelectionRole, selected ? 1 : 0);
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, &GroupTreeWidget::slotCorrectItemSelection);
    // Sent after the slot is connected again, so selection changes made by a receiver are
    // corrected and reported too. All changes go out in one signal.
    if (!changes.empty())
        emit signalSelectionChanged(changes);
}

void GroupTreeWidget::slotItemCollapsed(QTreeWidgetItem* _item)
{
    if (isGroupItem(_item))
        emit signalGroupCollapsed(_item);
}

void GroupTreeWidget::slotToggledColumn(int _column)
{
    if (_column == 1 || _column == 2)
        NOXA_LOG_S(INFO) << "Implement toggle column " << _column;
}

void GroupTreeWidget::slotSetSelection(int _column, TreeItemListPtr _selectedItems, bool _check)
{
    if (!_selectedItems)
        return;
    // Each box that changes raises itemChanged, so slotItemChanged() reports the scans one by one.
    for (QTreeWidgetItem* item : *_selectedItems)
        item->setCheckState(_column, _check ? Qt::Checked : Qt::Unchecked);
}

void GroupTreeWidget::slotUnloadSelected(TreeItemListPtr _selectedItems)
{
    ScanIdList ids;
    // Reads the id directly, so the list has to hold scan items only, as createPopupMenu()
    // ensures. A null list still emits the signal, with no ids.
    if (_selectedItems)
        for (const QTreeWidgetItem* item : *_selectedItems)
            ids.push_back(item->data(0, ScanIdRole).toInt());
    emit signalUnloadSelected(ids);
}

// --- groups ---

void GroupTreeWidget::slotNewGroup(QTreeWidgetItem* _group_item)
{
    QTreeWidgetItem* parent = _group_item ? _group_item : m_root;
    if (!isGroupItem(parent)) // scans hold no children: the scan's group takes the new one
        parent = parent->parent() ? parent->parent() : m_root;
    QTreeWidgetItem* group = makeGroupItem(QStringLiteral("New Group"));
    parent->addChild(group);
    group->setExpanded(true);
    // Scrolled into view first, so that the name editor opened next is visible to the user.
    scrollToItem(group);
    editItem(group, 0);
}

void GroupTreeWidget::slotRemoveGroup(QTreeWidgetItem* _group_item)
{
    // The root has no parent and stays. A scan item is ignored as well, so the menu may offer the
    // command on any item.
    if (!isGroupItem(_group_item) || !_group_item->parent())
        return;
    QTreeWidgetItem* parent = _group_item->parent();
    // Takes the first child until none is left, which keeps the children's order. They go to the
    // end of the parent's list: a parent with G (a, b) and c ends up with c, a, b.
    while (_group_item->childCount() > 0) {
        std::vector<std::pair<QTreeWidgetItem*, bool>> expanded;
        QTreeWidgetItem* child = _group_item->child(0);
        collect_expanded(child, expanded);
        parent->addChild(_group_item->takeChild(0));
        for (const auto& e : expanded)
            e.first->setExpanded(e.second);
    }
    // Both lists may still name this group, and a later paste or drop would then use a deleted
    // item.
    m_cut.removeAll(_group_item);
    m_drag.removeAll(_group_item);
    delete parent->takeChild(parent->indexOfChild(_group_item));
}

// --- moving: drag and drop, cut and paste ---

QList<QTreeWidgetItem*> GroupTreeWidget::movableSelection() const
{
    QList<QTreeWidgetItem*> items = selectedItems();
    // The root cannot move. If it is selected, the items below it are unselected, so the result is
    // then empty.
    items.removeAll(m_root);
    return items;
}

bool GroupTreeWidget::insideAny(const QTreeWidgetItem* target, const QList<QTreeWidgetItem*>& items)
{
    // Starts at the target itself, so dropping a group onto itself counts as inside, as does any
    // group below it. Moving there would cut the branch off from the root.
    for (const QTreeWidgetItem* t = target; t; t = t->parent())
        if (items.contains(const_cast<QTreeWidgetItem*>(t)))
            return true;
    return false;
}

void GroupTreeWidget::moveItems(const QList<QTreeWidgetItem*>& items, QTreeWidgetItem* group)
{
    // The target must not lie inside one of the items; callers check this with insideAny(). Items
    // are appended in list order, so one that is already in the group moves to its end. Since no
    // item lies below another selected one, a moved group keeps its content.
    for (QTreeWidgetItem* item : items) {
        QTreeWidgetItem* parent = item->parent();
        if (!parent || item == m_root)
            continue;
        std::vector<std::pair<QTreeWidgetItem*, bool>> expanded;
        collect_expanded(item, expanded);
        group->addChild(parent->takeChild(parent->indexOfChild(item)));
        // Restored only after the item is back in the tree, where expansion takes effect again.
        for (const auto& e : expanded)
            e.first->setExpanded(e.second);
    }
}

void GroupTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // Remembers what is selected when the drag enters; dropEvent() moves these items, whatever the
    // event itself carries.
    m_drag = movableSelection();
    QTreeWidget::dragEnterEvent(event);
}

void GroupTreeWidget::dropEvent(QDropEvent* event)
{
    // The tree moves the items itself; the drop is never accepted, so the source removes nothing.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    // The base class's dropEvent() is not called, so the auto-scroll, the drag state and the drop
    // indicator have to be reset here.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    QTreeWidgetItem* target = itemAt(event->pos());
    // A drop on empty space moves the items to the top level below the root.
    if (!target)
        target = m_root;
    // Copied and cleared before the checks, so a refused drop leaves no item pointers behind for a
    // later one.
    const QList<QTreeWidgetItem*> items = m_drag;
    m_drag.clear();
    if (!isGroupItem(target) || items.isEmpty())
        return;
    if (insideAny(target, items)) {
        NOXA_LOG_S(INFO) << "Drop refused: a group cannot move into itself";
        return;
    }
    moveItems(items, target);
}

void GroupTreeWidget::colorCutItems()
{
    const QColor cut = palette().color(QPalette::Disabled, QPalette::Text);
    const QColor normal = palette().color(QPalette::Normal, QPalette::Text);
    // Recolours the whole tree rather than just the cut items, so that items from an earlier cut
    // lose their grey text.
    walk(m_root, false,
         [&](QTreeWidgetItem* item) { item->setForeground(0, m_cut.contains(item) ? cut : normal); });
}

void GroupTreeWidget::slotCutSelection()
{
    // A new cut replaces the former one, and cutting with nothing movable selected empties the
    // list. The items stay in place until they are pasted.
    m_cut = movableSelection();
    for (QTreeWidgetItem* item : m_cut)
        item->setSelected(false);
    colorCutItems();
    NOXA_LOG_S(INFO) << "Cut " << m_cut.size() << " items.";
}

void GroupTreeWidget::slotPasteSelection()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // The target must be clear: exactly one selected group, which may be the root. The cut items
    // were unselected by slotCutSelection(), so the user picks the target afterwards.
    if (selected.size() != 1 || !isGroupItem(selected.front()) || m_cut.isEmpty())
        return;
    QTreeWidgetItem* group = selected.front();
    if (insideAny(group, m_cut)) {
        NOXA_LOG_S(INFO) << "Paste refused: a group cannot move into itself";
        return;
    }
    const QList<QTreeWidgetItem*> items = m_cut;
    moveItems(items, group);
    NOXA_LOG_S(INFO) << "Paste " << items.size() << " under " << group->text(0).toStdString();
    // A cut can be pasted once. A refused paste returns earlier and keeps the list for another
    // target.
    m_cut.clear();
    colorCutItems();
}

void GroupTreeWidget::keyPressEvent(QKeyEvent* event)
{
    // Tests the Control bit alone, so the shortcuts also work with further modifiers held, such as
    // Control and Shift.
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    if (control && event->key() == Qt::Key_X)
        slotCutSelection();
    else if (control && event->key() == Qt::Key_V)
        slotPasteSelection();
    else
        event->ignore(); // no navigation or rename keys; the window may use the key
}

// --- context menu ---

QMenu* GroupTreeWidget::createPopupMenu(const QPoint& pos)
{
    // Shared by the menu's actions, which keep the list alive after this method returns. It holds
    // the scans that are selected themselves, not those inside a selected group.
    auto scans = std::make_shared<QList<QTreeWidgetItem*>>();
    walk(m_root, false, [&](QTreeWidgetItem* item) {
        if (!isGroupItem(item) && item->isSelected())
            scans->append(item);
    });
    const QList<QTreeWidgetItem*> selected = selectedItems();

    QTreeWidgetItem* item = itemAt(pos);
    if (item)
        NOXA_LOG_S(INFO) << item->text(0).toStdString();
    // The place for a new group: the root for empty space, the clicked group, or the group that
    // holds the clicked scan.
    QTreeWidgetItem* group = !item ? m_root : (isGroupItem(item) ? item : item->parent());

    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("New Group")), &QAction::triggered, this,
            [this, group]() { slotNewGroup(group); });
    if (item && item != m_root) {
        connect(menu->addAction(QStringLiteral("Ungroup")), &QAction::triggered, this,
                [this, item]() { slotRemoveGroup(item); });
    } else if (!item) {
        // A click on empty space clears the selection. The scans were collected above, so the
        // column and unload entries still act on those selected before.
        selectionModel()->clear();
    }
    menu->addSeparator();
    if (!selected.isEmpty())
        connect(menu->addAction(QStringLiteral("Cut")), &QAction::triggered, this,
                &GroupTreeWidget::slotCutSelection);
    if (!m_cut.isEmpty())
        connect(menu->addAction(QStringLiteral("Paste")), &QAction::triggered, this,
                &GroupTreeWidget::slotPasteSelection);
    if (!selected.isEmpty() || !m_cut.isEmpty())
        menu->addSeparator();
    // One pair of entries per box column, labelled from the header, so columns made with
    // addColumn() appear without changes here. Column 0 holds the names and is left out.
    for (int c = 1; c < columnCount(); ++c) {
        if (c > 1)
            menu->addSeparator();
        const QString h = headerItem()->text(c);
        connect(menu->addAction(QStringLiteral("Select ") + h), &QAction::triggered, this,
                [this, c, scans]() { slotSetSelection(c, scans, true); });
        connect(menu->addAction(QStringLiteral("Unselect ") + h), &QAction::triggered, this,
                [this, c, scans]() { slotSetSelection(c, scans, false); });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Unload")), &QAction::triggered, this,
            [this, scans]() { slotUnloadSelected(scans); });
    return menu;
}

void GroupTreeWidget::slotPopup(QPoint _pos)
{
    QMenu* menu = createPopupMenu(_pos);
    // Blocks until an entry is chosen or the menu closes, so the menu can be deleted right after.
    // The caller of createPopupMenu() is responsible for that; otherwise the menu would live as
    // long as the tree.
    menu->exec(QCursor::pos());
    delete menu;
}
