#include "app/Widgets/GroupTreeWidget.h"

#include "app/ScreenshotDir.h"
#include "base/Color/ColorScheme.h"
#include "support/LogCapture.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using Noxa::Test::LogCapture;

namespace {

// The tree as the main window sets it up, with the protected drag handlers reachable.
class Tree : public GroupTreeWidget
{
public:
    Tree()
    {
        setHeaderText("Data");
        addColumn("Show");
        addColumn("Move");
        resize(360, 420);
    }

    QTreeWidgetItem* add(int id, const QString& name, const QStringList& path = {})
    {
        return addScanItem({path, name, id});
    }
    // The scans' names below `group`, in child order (groups in brackets).
    QStringList children(QTreeWidgetItem* group) const
    {
        QStringList out;
        for (int i = 0; i < group->childCount(); ++i)
            out << (isGroupItem(group->child(i)) ? "[" + group->child(i)->text(0) + "]"
                                                 : group->child(i)->text(0));
        return out;
    }
    QTreeWidgetItem* group(const QStringList& path) const
    {
        QTreeWidgetItem* g = rootItem();
        for (const QString& name : path) {
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; i < g->childCount() && !next; ++i)
                if (isGroupItem(g->child(i)) && g->child(i)->text(0) == name)
                    next = g->child(i);
            if (!next)
                return nullptr;
            g = next;
        }
        return g;
    }
    void select(std::initializer_list<QTreeWidgetItem*> items)
    {
        clearSelection();
        for (QTreeWidgetItem* i : items)
            i->setSelected(true);
    }
    // A drag of the current selection entering the tree and dropped at `pos` (viewport).
    void dragAndDrop(const QPoint& pos)
    {
        QMimeData data;
        QDragEnterEvent enter(pos, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        dragEnterEvent(&enter);
        QDropEvent drop(pos, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        dropEvent(&drop);
        EXPECT_FALSE(drop.isAccepted()); // the source must never remove the items itself
    }
    QPoint centre(QTreeWidgetItem* item) { return visualItemRect(item).center(); }
    QPoint emptySpace() { return QPoint(20, viewport()->height() - 4); }
    void key(int key, Qt::KeyboardModifiers modifiers) { QTest::keyClick(this, Qt::Key(key), modifiers); }
};

// Scene > A > (s0, s1, B > (s2)), s3 under the root.
class GroupTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s0 = tree.add(0, "s0", {"A"});
        s1 = tree.add(1, "s1", {"A"});
        s2 = tree.add(2, "s2", {"A", "B"});
        s3 = tree.add(3, "s3");
        a = tree.group({"A"});
        b = tree.group({"A", "B"});
        tree.show();
        tree.doItemsLayout();
    }
    static std::vector<std::tuple<int, int, bool>> columnSignals(const QSignalSpy& spy)
    {
        std::vector<std::tuple<int, int, bool>> out;
        for (const QList<QVariant>& args : spy)
            if (args[0].toInt() != 0) // column 0 carries names, colours and selection marks
                out.emplace_back(args[0].toInt(), args[1].toInt(), args[2].toBool());
        return out;
    }

    Tree tree;
    LogCapture log;
    QTreeWidgetItem *s0, *s1, *s2, *s3, *a, *b;
};

} // namespace

TEST_F(GroupTreeTest, ScansFindTheirGroups)
{
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.rootItem()->text(0), QString("Scene"));
    EXPECT_EQ(tree.children(tree.rootItem()), QStringList({"[A]", "s3"}));
    EXPECT_EQ(tree.children(a), QStringList({"s0", "s1", "[B]"}));
    EXPECT_EQ(tree.children(b), QStringList({"s2"}));

    // A scan named like a group is no group: a new group is made beside it.
    tree.add(4, "G");
    tree.add(5, "s5", {"G"});
    EXPECT_EQ(tree.children(tree.rootItem()), QStringList({"[A]", "s3", "G", "[G]"}));
    // Two sibling groups of one name: new scans go to the first.
    tree.slotNewGroup(nullptr);
    tree.group({"New Group"})->setText(0, "A");
    ASSERT_EQ(tree.children(tree.rootItem()).last(), QString("[A]"));
    tree.add(6, "s6", {"A"});
    EXPECT_EQ(tree.children(a).last(), QString("s6"));

    EXPECT_EQ(tree.findScanItem(2), s2);
    EXPECT_EQ(tree.findScanItem(99), nullptr);
    EXPECT_EQ(GroupTreeWidget::scanIdOfItem(s3), 3);
    EXPECT_EQ(GroupTreeWidget::scanIdOfItem(a), -1);
    EXPECT_EQ(s0->checkState(1), Qt::Unchecked);
    EXPECT_EQ(s0->checkState(2), Qt::Unchecked);
    EXPECT_EQ(s0->foreground(0).color(), QColor(220, 220, 220, 255));
    EXPECT_TRUE(a->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(tree.rootItem()->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(a->font(0).bold());

    QList<QTreeWidgetItem*> groups;
    tree.getGroupItems(groups);
    ASSERT_FALSE(groups.isEmpty());
    EXPECT_EQ(groups.first(), tree.rootItem());
}

TEST_F(GroupTreeTest, AddingAScanEmitsNothing)
{
    QSignalSpy spy(&tree, &GroupTreeWidget::signalColumnChanged);
    tree.add(7, "s7", {"A", "New"});
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(GroupTreeTest, GroupPathsInUtf8)
{
    const std::vector<std::string> path{"\xc3\x89tage 2", "\xd0\x97\xd0\xbe\xd0\xbd\xd0\xb0", "\xe5\x8c\xba"};
    tree.add(10, "x", GroupTreeWidget::groupPathFromUtf8(path));
    EXPECT_EQ(tree.children(tree.rootItem()).last(), QString::fromUtf8("[\xc3\x89tage 2]"));
    std::vector<std::string> back{"stale"};
    tree.getGroupPath(10, back);
    EXPECT_EQ(back, path);
    tree.getGroupPath(3, back);
    EXPECT_TRUE(back.empty()); // directly under the root
    back = {"stale"};
    tree.getGroupPath(12345, back);
    EXPECT_TRUE(back.empty()); // an id the tree does not hold
}

TEST_F(GroupTreeTest, TriStateGroups)
{
    QSignalSpy spy(&tree, &GroupTreeWidget::signalColumnChanged);
    // Ticking "Show" on the root ticks every scan, in child order, depth first.
    tree.rootItem()->setCheckState(1, Qt::Checked);
    EXPECT_EQ(columnSignals(spy), (std::vector<std::tuple<int, int, bool>>{
                                      {1, 0, true}, {1, 1, true}, {1, 2, true}, {1, 3, true}}));
    EXPECT_EQ(a->checkState(1), Qt::Checked);

    // One scan unticked: its groups up to the root show partly ticked.
    spy.clear();
    s2->setCheckState(1, Qt::Unchecked);
    EXPECT_EQ(columnSignals(spy), (std::vector<std::tuple<int, int, bool>>{{1, 2, false}}));
    EXPECT_EQ(b->checkState(1), Qt::Unchecked);
    EXPECT_EQ(a->checkState(1), Qt::PartiallyChecked);
    EXPECT_EQ(tree.rootItem()->checkState(1), Qt::PartiallyChecked);

    // Ticking a partly ticked group ticks only what changes.
    spy.clear();
    a->setCheckState(1, Qt::Checked);
    EXPECT_EQ(columnSignals(spy), (std::vector<std::tuple<int, int, bool>>{{1, 2, true}}));

    // The only scan of a group: the group follows, one signal for the scan.
    spy.clear();
    s2->setCheckState(2, Qt::Checked);
    EXPECT_EQ(columnSignals(spy), (std::vector<std::tuple<int, int, bool>>{{2, 2, true}}));
    EXPECT_EQ(b->checkState(2), Qt::Checked);
    EXPECT_EQ(a->checkState(2), Qt::PartiallyChecked);

    // Setting a box to the value it has emits nothing; the other column is untouched.
    spy.clear();
    s2->setCheckState(2, Qt::Checked);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(s3->checkState(2), Qt::Unchecked);
}

TEST_F(GroupTreeTest, HeaderClicksChangeNoBox)
{
    QSignalSpy spy(&tree, &GroupTreeWidget::signalColumnChanged);
    QTest::mouseClick(tree.header()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(tree.header()->sectionViewportPosition(1) + 10, 5));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(s0->checkState(1), Qt::Unchecked);
    EXPECT_NE(log.infos().find("Implement toggle column 1"), std::string::npos);
}

TEST_F(GroupTreeTest, OnlyTheTopOfASelectedBranchStaysSelected)
{
    QSignalSpy spy(&tree, &GroupTreeWidget::signalSelectionChanged);
    s2->setSelected(true);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst()[0].value<ScanIdSelectionPairs>(), (ScanIdSelectionPairs{{2, true}}));

    // The scan's group joins: only the group stays, and the scan is reported deselected.
    b->setSelected(true);
    EXPECT_FALSE(s2->isSelected());
    EXPECT_TRUE(b->isSelected());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst()[0].value<ScanIdSelectionPairs>(), (ScanIdSelectionPairs{{2, false}}));

    // Selecting "Scene" deselects everything else.
    s3->setSelected(true);
    spy.clear();
    tree.rootItem()->setSelected(true);
    EXPECT_EQ(tree.selectedItems(), QList<QTreeWidgetItem*>{tree.rootItem()});
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst()[0].value<ScanIdSelectionPairs>(), (ScanIdSelectionPairs{{3, false}}));
}

TEST_F(GroupTreeTest, CutAndPasteRoundTrip)
{
    tree.select({s3, b});
    tree.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(tree.cutList().size(), 2);
    EXPECT_TRUE(tree.selectedItems().isEmpty());
    EXPECT_NE(log.infos().find("Cut 2 items."), std::string::npos);
    EXPECT_EQ(s3->foreground(0).color(), tree.palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_EQ(s0->foreground(0).color(), tree.palette().color(QPalette::Normal, QPalette::Text));

    // Paste needs exactly one selected group: two items or a scan do nothing, the cut list stays.
    tree.select({b, s0});
    ASSERT_EQ(tree.selectedItems().size(), 2);
    tree.key(Qt::Key_V, Qt::ControlModifier);
    tree.select({s0});
    tree.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tree.children(tree.rootItem()), QStringList({"[A]", "s3"}));
    EXPECT_EQ(tree.cutList().size(), 2);

    // Into a new group under the root, with Shift also held.
    tree.slotNewGroup(nullptr);
    QTreeWidgetItem* fresh = tree.group({"New Group"});
    ASSERT_NE(fresh, nullptr);
    b->setExpanded(false);
    tree.select({fresh});
    tree.key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tree.children(fresh), QStringList({"s3", "[B]"}));
    EXPECT_EQ(tree.children(a), QStringList({"s0", "s1"}));
    EXPECT_TRUE(tree.cutList().isEmpty());
    EXPECT_FALSE(b->isExpanded()); // a moved group keeps its expansion
    EXPECT_EQ(s3->foreground(0).color(), tree.palette().color(QPalette::Normal, QPalette::Text));
    std::vector<std::string> path;
    tree.getGroupPath(2, path);
    EXPECT_EQ(path, (std::vector<std::string>{"New Group", "B"}));

    // ...and back.
    tree.select({fresh});
    tree.key(Qt::Key_X, Qt::ControlModifier);
    tree.select({a});
    tree.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(tree.children(a), QStringList({"s0", "s1", "[New Group]"}));

    // Ctrl+X with nothing selected empties the cut list.
    tree.select({});
    log.reset();
    tree.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(tree.cutList().isEmpty());
    EXPECT_EQ(log.infos(), "Cut 0 items.\n");
}

TEST_F(GroupTreeTest, PasteIntoItsOwnSubtreeIsRefused)
{
    tree.select({a});
    tree.slotCutSelection();
    for (QTreeWidgetItem* target : {b, a}) {
        tree.select({target});
        tree.slotPasteSelection();
        EXPECT_EQ(tree.children(tree.rootItem()), QStringList({"[A]", "s3"}));
        EXPECT_EQ(tree.children(a), QStringList({"s0", "s1", "[B]"}));
        EXPECT_EQ(tree.cutList().size(), 1); // still there for a valid paste
    }
    // The root is never cut, so it never moves.
    tree.select({tree.rootItem()});
    tree.slotCutSelection();
    EXPECT_TRUE(tree.cutList().isEmpty());
    tree.select({b});
    tree.slotPasteSelection();
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.rootItem()->parent(), nullptr);
}

TEST_F(GroupTreeTest, DragAndDropRoundTrip)
{
    QSignalSpy changed(&tree, &GroupTreeWidget::signalColumnChanged);
    s0->setCheckState(1, Qt::Checked);
    changed.clear();

    // Onto a group: the dragged items become its last children, in selection order.
    tree.select({s0, s3});
    tree.dragAndDrop(tree.centre(b));
    EXPECT_EQ(tree.children(b), QStringList({"s2", "s0", "s3"}));
    EXPECT_EQ(tree.children(tree.rootItem()), QStringList({"[A]"}));
    EXPECT_EQ(s0->checkState(1), Qt::Checked); // marks travel with the scan
    EXPECT_TRUE(columnSignals(changed).empty());
    EXPECT_TRUE(tree.dragList().isEmpty());

    // Onto a scan: nothing moves.
    tree.select({s0});
    tree.dragAndDrop(tree.centre(s1));
    EXPECT_EQ(tree.children(b), QStringList({"s2", "s0", "s3"}));

    // Onto empty space: to the end of "Scene".
    tree.select({s0, s3});
    tree.dragAndDrop(tree.emptySpace());
    EXPECT_EQ(tree.children(tree.rootItem()), QStringList({"[A]", "s0", "s3"}));
}

TEST_F(GroupTreeTest, DropIntoItsOwnSubtreeAndMovingTheRootAreRefused)
{
    tree.select({a});
    tree.dragAndDrop(tree.centre(b));
    EXPECT_EQ(tree.children(tree.rootItem()), QStringList({"[A]", "s3"}));
    EXPECT_EQ(b->parent(), a);
    tree.select({a});
    tree.dragAndDrop(tree.centre(a));
    EXPECT_EQ(a->parent(), tree.rootItem());

    tree.select({tree.rootItem()});
    tree.dragAndDrop(tree.centre(b));
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.rootItem()->parent(), nullptr);
    EXPECT_EQ(tree.children(b), QStringList({"s2"}));
}

TEST_F(GroupTreeTest, ResetDropsTheCutAndDragLists)
{
    tree.select({s0});
    tree.slotCutSelection();
    tree.select({s1});
    QMimeData data;
    QDragEnterEvent enter(tree.centre(s1), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    EXPECT_FALSE(tree.cutList().isEmpty());
    EXPECT_FALSE(tree.dragList().isEmpty());

    QSignalSpy changed(&tree, &GroupTreeWidget::signalColumnChanged);
    QSignalSpy selection(&tree, &GroupTreeWidget::signalSelectionChanged);
    tree.resetTree();
    EXPECT_TRUE(tree.cutList().isEmpty());
    EXPECT_TRUE(tree.dragList().isEmpty());
    EXPECT_EQ(changed.count() + selection.count(), 0);
    EXPECT_EQ(tree.rootItem()->childCount(), 0);
    EXPECT_EQ(tree.rootItem()->text(0), QString("Scene"));
    // a paste after the reset touches no deleted item
    tree.select({tree.rootItem()});
    tree.slotPasteSelection();
    EXPECT_EQ(tree.rootItem()->childCount(), 0);
}

TEST_F(GroupTreeTest, Ungroup)
{
    tree.select({b});
    tree.slotCutSelection();
    tree.slotRemoveGroup(b); // nested: its scan moves one level up, after A's own children
    EXPECT_EQ(tree.children(a), QStringList({"s0", "s1", "s2"}));
    EXPECT_TRUE(tree.cutList().isEmpty()); // the removed group is no longer cut
    tree.slotRemoveGroup(s0);
    tree.slotRemoveGroup(tree.rootItem());
    EXPECT_EQ(tree.children(a), QStringList({"s0", "s1", "s2"}));
    tree.slotRemoveGroup(a);
    EXPECT_EQ(tree.children(tree.rootItem()), QStringList({"s3", "s0", "s1", "s2"}));
}

// Scans are found by id wherever they moved (drag, cut and paste, ungrouping), and not after a
// reset: the tree's index follows the items, not their places.
TEST_F(GroupTreeTest, ScansAreFoundByIdAfterMovesAndNotAfterAReset)
{
    const auto all_found = [&] {
        return tree.findScanItem(0) == s0 && tree.findScanItem(1) == s1 && tree.findScanItem(2) == s2 &&
               tree.findScanItem(3) == s3;
    };
    tree.select({s0, s3});
    tree.dragAndDrop(tree.centre(b));
    EXPECT_TRUE(all_found());
    tree.select({b});
    tree.slotCutSelection();
    tree.select({tree.rootItem()});
    tree.slotPasteSelection();
    ASSERT_EQ(b->parent(), tree.rootItem());
    EXPECT_TRUE(all_found());
    tree.slotRemoveGroup(b);
    tree.slotRemoveGroup(a);
    ASSERT_EQ(tree.rootItem()->childCount(), 4);
    EXPECT_TRUE(all_found());
    std::vector<std::string> path{"stale"};
    tree.getGroupPath(2, path);
    EXPECT_TRUE(path.empty());

    tree.resetTree();
    for (int id = 0; id < 4; ++id)
        EXPECT_EQ(tree.findScanItem(id), nullptr) << id;
    tree.setScanItemLoaded(0, true); // touches no deleted item
    QTreeWidgetItem* again = tree.add(0, "s0 again");
    EXPECT_EQ(tree.findScanItem(0), again);
}

TEST_F(GroupTreeTest, CollapsingAGroupReportsIt)
{
    QSignalSpy spy(&tree, &GroupTreeWidget::signalGroupCollapsed);
    tree.collapseItem(b);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<QTreeWidgetItem*>(), b);
}

TEST_F(GroupTreeTest, ExpansionsByGroupName)
{
    b->setExpanded(false);
    QJsonObject saved;
    tree.saveGroupExpansions(saved);
    EXPECT_EQ(saved, (QJsonObject{{"Scene", true}, {"A", true}, {"B", false}}));
    tree.resetTree();
    tree.add(0, "s0", {"A", "B"});
    tree.loadGroupExpansions(saved);
    EXPECT_FALSE(tree.group({"A", "B"})->isExpanded());
    EXPECT_TRUE(tree.group({"A"})->isExpanded());
}

TEST_F(GroupTreeTest, ContextMenu)
{
    tree.select({s0, s3});
    std::unique_ptr<QMenu> menu(tree.createPopupMenu(tree.centre(s0)));
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    EXPECT_EQ(texts, QStringList({"New Group", "Ungroup", "", "Cut", "", "Select Show", "Unselect Show", "",
                                  "Select Move", "Unselect Move", "", "Unload"}));
    QSignalSpy unload(&tree, &GroupTreeWidget::signalUnloadSelected);
    menu->actions()[5]->trigger(); // Select Show
    EXPECT_EQ(s0->checkState(1), Qt::Checked);
    EXPECT_EQ(s3->checkState(1), Qt::Checked);
    EXPECT_EQ(s1->checkState(1), Qt::Unchecked);
    menu->actions().last()->trigger();
    ASSERT_EQ(unload.count(), 1);
    EXPECT_EQ(unload[0][0].value<ScanIdList>(), (ScanIdList{3, 0})); // walk order: last sibling first

    // On empty space: no "Ungroup", the selection is cleared.
    menu.reset(tree.createPopupMenu(tree.emptySpace()));
    EXPECT_EQ(menu->actions()[0]->text(), QString("New Group"));
    EXPECT_NE(menu->actions()[1]->text(), QString("Ungroup"));
    EXPECT_TRUE(tree.selectedItems().isEmpty());
}

TEST_F(GroupTreeTest, LoadStateColoursAndSnapshot)
{
    const Noxa::ColorScheme& scheme = Noxa::colorScheme();
    tree.setScanItemLoaded(1, true);
    tree.setScanItemLoaded(2, false);
    const Noxa::RGB8 loaded = scheme.fixed[Noxa::ColorScheme::Loaded];
    const Noxa::RGB8 unloaded = scheme.fixed[Noxa::ColorScheme::Background];
    EXPECT_EQ(s1->background(0).color(), QColor(loaded.r, loaded.g, loaded.b));
    EXPECT_EQ(s2->background(0).color(), QColor(unloaded.r, unloaded.g, unloaded.b));

    s2->setCheckState(2, Qt::Checked);
    const GroupTreeWidget::Node root = tree.snapshot();
    ASSERT_EQ(root.children.size(), 2u);
    const GroupTreeWidget::Node& nodeB = root.children[0].children[2];
    EXPECT_TRUE(nodeB.group);
    EXPECT_EQ(nodeB.name, QString("B"));
    EXPECT_EQ(nodeB.checks[2], Qt::Checked);
    EXPECT_EQ(nodeB.children[0].scanId, 2);
    EXPECT_EQ(root.children[0].checks[2], Qt::PartiallyChecked);

    s3->setSelected(true);
    tree.setHeaderText("Data");
    const QImage image = tree.grab().toImage();
    EXPECT_FALSE(Noxa::Test::save_screenshot(image, "group_tree").isEmpty());
    // The load colours are drawn (the items' border style must not hide them).
    auto drawn = [&](QTreeWidgetItem* item) {
        const QRect r = tree.visualItemRect(item);
        const QPoint p = tree.viewport()->mapTo(&tree, QPoint(tree.columnWidth(0) - 6, r.center().y()));
        return QColor(image.pixel(p * image.devicePixelRatio()));
    };
    EXPECT_EQ(drawn(s1), QColor(loaded.r, loaded.g, loaded.b));
    EXPECT_EQ(drawn(s2), QColor(unloaded.r, unloaded.g, unloaded.b));
}
