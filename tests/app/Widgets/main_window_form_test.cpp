// The main window's form: its object names are settings keys, project-file keys and the handles of
// every other part of the window, so the whole table is checked, with texts, shortcuts and values.

#include "app/Widgets/MainWindowForm.h"

#include "app/ScreenshotDir.h"
#include "app/Startup/ApplicationStyle.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "app/Widgets/IdButton.h"
#include "base/Image/ImageFilters.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "resources/Resources.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace {

// Runs setupUi on a bare QMainWindow and compares the result with tables written out by hand:
// objects, actions, menus, tool box buttons and the start values of the registration settings.
// GoogleTest makes a new fixture for each test, so every test of this fixture starts from an
// untouched form, and what the last one changes reaches no other. Failures name the table row
// through SCOPED_TRACE. The test of a window's own name builds its window itself, because the name
// has to be there before setupUi runs. The last test fills the tool box with pictures and saves a
// grab of it instead of comparing values.
class Form : public ::testing::Test
{
protected:
    // Runs before the body of each test, so the bodies see a finished form. The window is never
    // shown, and sizes read from it do not come from a screen or a window manager.
    void SetUp() override { ui.setupUi(&window); }

    // The widgets, layouts and actions hang below this window in Qt's object tree and are deleted
    // with it; ui only points at them and must not be used once the window is gone.
    QMainWindow window;
    Ui_MainWindow ui;
};

// Looks up each object by its name from the window downwards and compares it with the pointer in
// ui, so a name and a member that have drifted apart are caught. Actions are not in this table;
// the next test checks them. A new named widget or layout needs a row here to be covered.
TEST_F(Form, ObjectNameTable)
{
    const struct
    {
        const char* name;
        // The class as the meta-object reports it, with its namespace where it has one: the viewer
        // is "Noxa::QGLViewerWidget", while the tree is plain "GroupTreeWidget". Moving a class
        // into another namespace changes this text.
        const char* cls;
        // A QObject pointer, because the table mixes widgets with layouts, which are no widgets.
        QObject* member;
    } rows[] = {
        {"centralwidget", "QWidget", ui.centralwidget},
        {"verticalLayout_3", "QVBoxLayout", ui.verticalLayout_3},
        {"mp_scroll_toolbox", "QScrollArea", ui.mp_scroll_toolbox},
        {"mp_widget_toolbox", "QWidget", ui.mp_widget_toolbox},
        {"horizontalLayout_8", "QHBoxLayout", ui.horizontalLayout_8},
        {"mp_gb_move", "QGroupBox", ui.mp_gb_move},
        {"mp_horizontalLayoutMove", "QHBoxLayout", ui.mp_horizontalLayoutMove},
        {"mp_b_snap_scans", "QIdPushButtonImage", ui.mp_b_snap_scans},
        {"mp_b_snap_groups", "QIdPushButtonImage", ui.mp_b_snap_groups},
        {"gridLayout", "QGridLayout", ui.gridLayout},
        {"mp_l_probing_density", "QLabel", ui.mp_l_probing_density},
        {"horizontalLayout_6", "QHBoxLayout", ui.horizontalLayout_6},
        {"mp_cb_probing_density", "QComboBox", ui.mp_cb_probing_density},
        {"mp_sb_probing_density", "QDoubleSpinBox", ui.mp_sb_probing_density},
        {"mp_l_proximity", "QLabel", ui.mp_l_proximity},
        {"horizontalLayout", "QHBoxLayout", ui.horizontalLayout},
        {"mp_cb_proximity", "QComboBox", ui.mp_cb_proximity},
        {"mp_sb_proximity", "QDoubleSpinBox", ui.mp_sb_proximity},
        {"mp_l_registration_sampling", "QLabel", ui.mp_l_registration_sampling},
        {"horizontalLayout_7", "QHBoxLayout", ui.horizontalLayout_7},
        {"mp_cb_registration_sampling", "QComboBox", ui.mp_cb_registration_sampling},
        {"mp_sb_registration_sampling", "QDoubleSpinBox", ui.mp_sb_registration_sampling},
        {"mp_b_preview_update", "QPushButton", ui.mp_b_preview_update},
        {"mp_gb_modify", "QGroupBox", ui.mp_gb_modify},
        {"horizontalLayout_5", "QHBoxLayout", ui.horizontalLayout_5},
        {"mp_b_scan_level", "QIdPushButtonImage", ui.mp_b_scan_level},
        {"mp_b_cleanup", "QIdPushButtonImage", ui.mp_b_cleanup},
        {"mp_gb_manage", "QGroupBox", ui.mp_gb_manage},
        {"horizontalLayout_3", "QHBoxLayout", ui.horizontalLayout_3},
        {"mp_b_registration_statistics", "QIdPushButtonImage", ui.mp_b_registration_statistics},
        {"mp_b_cleanup_manager", "QIdPushButtonImage", ui.mp_b_cleanup_manager},
        {"mp_b_next_scan", "QIdPushButtonImage", ui.mp_b_next_scan},
        {"mp_b_top_view", "QIdPushButtonImage", ui.mp_b_top_view},
        {"mp_gb_export", "QGroupBox", ui.mp_gb_export},
        {"horizontalLayout_4", "QHBoxLayout", ui.horizontalLayout_4},
        {"mp_b_export_e57", "QIdPushButtonImage", ui.mp_b_export_e57},
        {"mp_b_export_rcp", "QIdPushButtonImage", ui.mp_b_export_rcp},
        {"mp_widget_left_and_frame_gl", "QWidget", ui.mp_widget_left_and_frame_gl},
        {"horizontalLayout_2", "QHBoxLayout", ui.horizontalLayout_2},
        {"mp_tw_scan_positions", "GroupTreeWidget", ui.mp_tw_scan_positions},
        {"mp_frame_gl_widget", "QFrame", ui.mp_frame_gl_widget},
        {"gridLayout_2", "QGridLayout", ui.gridLayout_2},
        {"mp_gl_viewer_widget", "Noxa::QGLViewerWidget", ui.mp_gl_viewer_widget},
        {"mp_menuBar", "QMenuBar", ui.mp_menuBar},
        {"menu", "QMenu", ui.menu},
        {"mp_menuFile", "QMenu", ui.mp_menuFile},
        {"mp_menu_import", "QMenu", ui.mp_menu_import},
        {"mp_menuEdit", "QMenu", ui.mp_menuEdit},
        {"mp_menuView", "QMenu", ui.mp_menuView},
        {"mp_menuViewColors", "QMenu", ui.mp_menuViewColors},
        {"mp_menuRegister", "QMenu", ui.mp_menuRegister},
        {"mp_statusBar", "QStatusBar", ui.mp_statusBar},
    };
    // The fixture gives its window no name, so this one comes from setupUi. A window that already
    // has a name keeps it, as AWindowKeepsItsOwnObjectName checks.
    EXPECT_EQ(window.objectName(), "MainWindow");
    EXPECT_EQ(window.size(), QSize(1608, 910));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QObject* found = window.findChild<QObject*>(QString::fromLatin1(row.name));
        // Ends the test instead of going on, since the class check below dereferences the pointer.
        // The rows after a missing object are then not checked in that run.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found, row.member);
        EXPECT_STREQ(found->metaObject()->className(), row.cls);
        // findChild stops at the first match, so a second object of the same name would go
        // unnoticed above. Counting all matches keeps the names unique within the window.
        EXPECT_EQ(window.findChildren<QObject*>(QString::fromLatin1(row.name)).size(), 1);
    }
    // QMainWindow creates a menu bar or a status bar when asked for one it does not have.
    // Comparing pointers shows that the form's own bars are installed, which a test for null could
    // not.
    EXPECT_EQ(window.centralWidget(), ui.centralwidget);
    EXPECT_EQ(window.menuBar(), ui.mp_menuBar);
    EXPECT_EQ(window.statusBar(), ui.mp_statusBar);
}

// The rows stand in the order in which the form creates the actions, not in menu order: Quit comes
// first here but last in the File menu. An action added to the form needs its row at the same
// place, or every row behind it fails.
TEST_F(Form, ActionsInOrderWithTextsShortcutsAndChecks)
{
    const struct
    {
        const char* name;
        const char* text;
        const char* tool_tip; // "" for none: Qt then shows the text
        // Empty for none: an empty key sequence equals the shortcut of an action that has none.
        const char* shortcut;
        bool checkable;
        bool checked;
    } rows[] = {
        {"mp_actionFileQuit", "Quit", "", "", false, false},
        {"mp_actionFileCreate", "Create", "Create new project", "", false, false},
        {"mp_actionFileLoad", "Load", "Load existing project", "", false, false},
        {"mp_actionHelpAbout", "About", "", "", false, false},
        {"mp_actionEditUndo", "Undo", "Undo last modelling step", "Ctrl+Z", false, false},
        {"mp_actionEditRedo", "Redo", "Redo last modelling step", "Ctrl+Y", false, false},
        {"mp_actionViewShowScanPositions", "Show Scan-Positions", "Show / Hide Scan-Positions", "P", true,
         true},
        {"mp_actionHelpTutorials", "Tutorials", "Visit tutorial website", "", false, false},
        {"mp_actionViewColorsPerScan", "Per-Scan Colors", "Each Scan has an individual color", "F2", true,
         true},
        {"mp_actionViewColorsTrueColors", "True Colors", "Uses point colors to colorize point cloud", "F3",
         true, false},
        {"mp_actionViewRotateAroundTarget", "Rotate around Target", "Rotate view around target point", "R",
         true, true},
        {"mp_actionFileImportASCII", "Text files", "Import text based point cloud files", "", false, false},
        {"mp_actionFileImportE57", "E57 files", "", "", false, false},
        {"mp_actionFileImportBLK", "Leica BLK 360", "Connect to BLK 360 and import selected scan-positions",
         "", false, false},
        {"mp_actionRegistrationSaveSnapshot", "Take Snapshot",
         "Store positions and orientations of all scans in a snapshot", "", false, false},
        {"mp_actionFileImportRTC", "Leica RTC 360", "Import selected scan-positions from a RTC 360 project",
         "", false, false},
        {"mp_actionHelpShowLog", "Show Log", "Show session log or previous logs", "", false, false},
        {"mp_actionRegisterExpertMode", "Expert Mode",
         "Toggle between simple and expert mode to define registration parameter", "", true, false},
        {"mp_actionRegistrationRestoreSnapshot", "Restore Snapshot",
         "Restore positions and orientations of scans from a snapshot", "", false, false},
        {"mp_actionEditManageCleanups", "Manage Cleanups",
         "Set active cleanup operations and add new cleanup jobs", "", false, false},
        {"mp_actionViewShowAttractionLines", "Show Attraction Lines",
         "Visualize Cloud-to-Cloud correspondences", "L", true, false},
        {"mp_actionViewToggleShowSelection", "Show Selected",
         "Toggle between showing selected scans only and the previously defined show configuration", "Space",
         false, false},
        {"mp_actionRegistrationStatistics", "Show Statistics",
         "Show cloud-to-cloud registration statistics and select problematic scans", "", false, false},
        {"mp_actionViewToggleMoveSelection", "Move Selected",
         "Toggle between moving selected scans only and the previously defined move configuration", "M",
         false, false},
    };
    // Only direct children of the window count. Separators and the actions that stand for submenus
    // belong to their menus, and a recursive search would mix them into the list.
    const QList<QAction*> actions = window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    // The loop below uses one index for both lists, so a longer list of actions would read past
    // the end of the table. The assertion stops the test before that.
    ASSERT_EQ(actions.size(), int(std::size(rows)));
    for (int i = 0; i < actions.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        QAction* a = actions[i];
        EXPECT_EQ(a->objectName(), row.name);
        EXPECT_EQ(a->text(), row.text);
        // QAction falls back to its text when no tool tip is set. Quit has an empty column and
        // must therefore report "Quit", while Create must report "Create new project".
        EXPECT_EQ(a->toolTip(), *row.tool_tip ? QString(row.tool_tip) : QString(row.text));
        EXPECT_EQ(a->shortcut(), QKeySequence(row.shortcut));
        EXPECT_EQ(a->isCheckable(), row.checkable);
        EXPECT_EQ(a->isChecked(), row.checked);
        EXPECT_TRUE(a->isEnabled());
    }
    // The single letters carry no modifier.
    EXPECT_EQ(ui.mp_actionViewShowScanPositions->shortcut()[0], int(Qt::Key_P));
    // The first element of a key sequence holds the key together with its modifier bits, so Ctrl+M
    // would not equal the bare key code.
    EXPECT_EQ(ui.mp_actionViewToggleMoveSelection->shortcut()[0], int(Qt::Key_M));
}

// Lists a menu as the names of its entries in order, with "-" for a separator. A submenu appears
// under the object name of the menu it opens, not of the action that opens it: Import within File
// becomes "mp_menu_import". The entries of a submenu are not listed with it; they take a call of
// their own.
QStringList entries(const QMenu* menu)
{
    QStringList names;
    for (const QAction* a : menu->actions())
        names << (a->isSeparator() ? QString("-") : a->menu() ? a->menu()->objectName() : a->objectName());
    return names;
}

// The bar is compared by the texts a user reads, the menus by object names, so a renamed entry
// shows up in the test of the actions and a moved one here.
TEST_F(Form, MenusAndTheirEntries)
{
    QStringList bar;
    for (const QAction* a : ui.mp_menuBar->actions())
        bar << a->text();
    EXPECT_EQ(bar, QStringList({"File", "Edit", "View", "Registration", "Help"}));
    EXPECT_EQ(ui.mp_menu_import->title(), "Import");
    EXPECT_EQ(ui.mp_menuViewColors->title(), "Point Clouds");

    EXPECT_EQ(entries(ui.mp_menuFile), QStringList({"mp_actionFileCreate", "mp_actionFileLoad", "-",
                                                    "mp_menu_import", "-", "mp_actionFileQuit"}));
    EXPECT_EQ(entries(ui.mp_menu_import), QStringList({"mp_actionFileImportE57", "mp_actionFileImportASCII",
                                                       "mp_actionFileImportBLK", "mp_actionFileImportRTC"}));
    // The list starts with a separator. QMenu by default does not draw one at the very top, but it
    // is still among the actions, so it has to be in the expected list.
    EXPECT_EQ(entries(ui.mp_menuEdit), QStringList({"-", "mp_actionEditUndo", "mp_actionEditRedo", "-",
                                                    "mp_actionEditManageCleanups"}));
    EXPECT_EQ(entries(ui.mp_menuView),
              QStringList({"mp_menuViewColors", "-", "mp_actionViewShowScanPositions",
                           "mp_actionViewShowAttractionLines", "-", "mp_actionViewRotateAroundTarget", "-",
                           "mp_actionViewToggleShowSelection", "mp_actionViewToggleMoveSelection"}));
    EXPECT_EQ(entries(ui.mp_menuViewColors),
              QStringList({"mp_actionViewColorsPerScan", "mp_actionViewColorsTrueColors"}));
    EXPECT_EQ(entries(ui.mp_menuRegister),
              QStringList({"mp_actionRegisterExpertMode", "-", "mp_actionRegistrationStatistics", "-",
                           "mp_actionRegistrationRestoreSnapshot", "mp_actionRegistrationSaveSnapshot"}));
    EXPECT_EQ(entries(ui.menu),
              QStringList({"mp_actionHelpTutorials", "mp_actionHelpShowLog", "mp_actionHelpAbout"}));
}

// Checks what the form itself gives the buttons, before any code adds pictures and captions.
// Several rows share a group box, so its title is checked once for each of its buttons.
TEST_F(Form, ToolBoxButtons)
{
    const struct
    {
        QIdPushButtonImage* button;
        QGroupBox* box;
        const char* box_title;
        const char* tool_tip;
        const char* shortcut;
        bool checkable;
    } rows[] = {
        {ui.mp_b_snap_scans, ui.mp_gb_move, "Register",
         "Automatically snaps moveable scans to not moveable scans. Scans move individually. (S)", "S",
         false},
        {ui.mp_b_snap_groups, ui.mp_gb_move, "Register",
         "Automatically snaps moveable groups to not moveable scans. Scans move in groups. (G)", "G", false},
        {ui.mp_b_scan_level, ui.mp_gb_modify, "Modify", "Define a new z-axis for the moveable scans (L)", "",
         true},
        {ui.mp_b_cleanup, ui.mp_gb_modify, "Modify", "Edit point clouds by removing unwanted parts", "",
         true},
        {ui.mp_b_registration_statistics, ui.mp_gb_manage, "Control", "", "", false},
        {ui.mp_b_cleanup_manager, ui.mp_gb_manage, "Control", "", "", false},
        {ui.mp_b_next_scan, ui.mp_gb_manage, "Control", "Continue registration with the next scan (N)", "N",
         false},
        {ui.mp_b_top_view, ui.mp_gb_manage, "Control", "Enable top-down view (T)", "T", true},
        {ui.mp_b_export_e57, ui.mp_gb_export, "Export", "Export data to an e57 file", "", false},
        {ui.mp_b_export_rcp, ui.mp_gb_export, "Export", "Export data to Autodesk ReCap project", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button->objectName().toStdString());
        // The parent is the group box although a layout places the button: layouts never become
        // the parent of a widget.
        EXPECT_EQ(row.button->parentWidget(), row.box);
        EXPECT_EQ(row.box->title(), row.box_title);
        EXPECT_FALSE(row.box->isFlat());
        // A QString that was never set compares equal to "", so the rows without a tool tip hold
        // whether the form sets an empty one or none.
        EXPECT_EQ(row.button->toolTip(), row.tool_tip);
        EXPECT_EQ(row.button->shortcut(), QKeySequence(row.shortcut));
        EXPECT_EQ(row.button->isCheckable(), row.checkable);
        // Equal minimum and maximum fix the button's size, so a layout can neither stretch nor
        // shrink it. Code that wants another size has to change both.
        EXPECT_EQ(row.button->minimumSize(), QSize(100, 124));
        EXPECT_EQ(row.button->maximumSize(), QSize(100, 124));
        // Without a focus policy a click on a button leaves the keyboard focus where it was.
        EXPECT_EQ(row.button->focusPolicy(), Qt::NoFocus);
        EXPECT_FALSE(row.button->isFlat());
        EXPECT_TRUE(row.button->text().isEmpty());
        EXPECT_EQ(row.button->id(), -1);
        EXPECT_TRUE(row.button->pixmap().isNull());
    }
    EXPECT_EQ(ui.mp_b_preview_update->text(), "Update");
    EXPECT_EQ(ui.mp_b_preview_update->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(ui.mp_tw_scan_positions->maximumWidth(), 400);
    EXPECT_EQ(ui.mp_tw_scan_positions->headerItem()->text(0), "1");
    // The tree takes the keyboard focus by a click but not by the Tab key.
    EXPECT_EQ(ui.mp_tw_scan_positions->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(ui.mp_gl_viewer_widget->parentWidget(), ui.mp_frame_gl_widget);
    EXPECT_EQ(ui.mp_frame_gl_widget->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(ui.mp_frame_gl_widget->frameShadow(), QFrame::Raised);
}

TEST_F(Form, RegistrationSettingsStartValues)
{
    const struct
    {
        QLabel* label;
        const char* label_text;
        QComboBox* combo;
        QStringList items;
        // Counts from zero into items: 1 for the cloud resolution selects "High" out of
        // "Moderate", "High" and "Very High".
        int index;
        QDoubleSpinBox* spin;
        double min, max, step, value;
        // The whole text of the field, with decimals and suffix: the value 0.4 shows as "0.40 m".
        // The point assumes a locale that writes decimals that way.
        const char* shown;
    } rows[] = {
        {ui.mp_l_probing_density,
         "Area size",
         ui.mp_cb_probing_density,
         {"Room-scale", "Building-scale", "Stadium-scale"},
         0,
         ui.mp_sb_probing_density,
         0.0,
         10.0,
         0.1,
         0.4,
         "0.40 m"},
        {ui.mp_l_proximity,
         "Cloud distances",
         ui.mp_cb_proximity,
         {"Nearby", "Very close"},
         0,
         ui.mp_sb_proximity,
         0.0,
         100.0,
         0.1,
         0.5,
         "0.50 m"},
        {ui.mp_l_registration_sampling,
         "Cloud resolution",
         ui.mp_cb_registration_sampling,
         {"Moderate", "High", "Very High"},
         1,
         ui.mp_sb_registration_sampling,
         0.01,
         0.2,
         0.01,
         0.05,
         "0.05 m"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label_text);
        EXPECT_EQ(row.label->text(), row.label_text);
        QStringList items;
        for (int i = 0; i < row.combo->count(); ++i)
            items << row.combo->itemText(i);
        // Comparing whole lists catches a missing, an extra and a reordered entry alike. The order
        // matters, because the index below only means something together with it.
        EXPECT_EQ(items, row.items);
        EXPECT_EQ(row.combo->currentIndex(), row.index);
        EXPECT_DOUBLE_EQ(row.spin->minimum(), row.min);
        EXPECT_DOUBLE_EQ(row.spin->maximum(), row.max);
        EXPECT_DOUBLE_EQ(row.spin->singleStep(), row.step);
        EXPECT_DOUBLE_EQ(row.spin->value(), row.value);
        // A spin box rounds its value to its decimals. The cloud resolution moves in steps of
        // 0.01, which a single decimal would round away.
        EXPECT_EQ(row.spin->decimals(), 2);
        EXPECT_EQ(row.spin->suffix(), " m");
        EXPECT_EQ(row.spin->text(), row.shown);
    }
    EXPECT_EQ(ui.mp_cb_registration_sampling->currentText(), "High");
}

TEST(FormSetup, AWindowKeepsItsOwnObjectName)
{
    QMainWindow window;
    // Has to come before setupUi: set afterwards, the name would hold whatever setupUi had done,
    // and the test would show nothing.
    window.setObjectName("Custom");
    Ui_MainWindow ui;
    ui.setupUi(&window);
    EXPECT_EQ(window.objectName(), "Custom");
}

// No pixels are compared; the test passes when the tool box can be grabbed and the picture saved,
// and the result is there to be looked at.
TEST_F(Form, ToolBoxWithPicturesGrabs)
{
    // Names that begin with ":" are Qt resource paths and can only be read once the resources are
    // registered, so this comes before the pictures are loaded.
    Noxa::init_resources();
    Noxa::applyApplicationStyle();
    const struct
    {
        QIdPushButtonImage* button;
        const char* icon;
        const char* caption;
    } rows[] = {
        {ui.mp_b_scan_level, ":IconAdjustLevel", "Level"},
        {ui.mp_b_cleanup, ":IconCleanup", "Cleanup"},
        {ui.mp_b_cleanup_manager, ":IconCleanupManager", "Cleanups"},
        {ui.mp_b_next_scan, ":IconNextScan", "Next Scan"},
        {ui.mp_b_top_view, ":IconTopView", "Top-Down"},
        {ui.mp_b_registration_statistics, ":IconRegisterStatistics", "Statistics"},
        {ui.mp_b_export_e57, ":IconExportE57", "E57"},
        {ui.mp_b_export_rcp, ":IconExportRCP", "ReCap"},
        {ui.mp_b_snap_scans, ":IconSnapScans", "Snap Scans"},
        {ui.mp_b_snap_groups, ":IconSnapGroups", "Snap Groups"},
    };
    for (const auto& row : rows) {
        row.button->setPixmap(Noxa::loadPaddedImage(row.icon, 36, 8, 130));
        row.button->setCaptionText(row.caption);
        // The form fixes the buttons at 100 x 124, so both limits must change. With the minimum
        // alone, a minimum width of 130 would stand against a maximum of 100; with the maximum
        // alone, a maximum height of 98 against a minimum of 124.
        row.button->setMinimumSize(130, 98);
        row.button->setMaximumSize(130, 98);
    }
    // One disabled button, so the grab shows that look next to the enabled ones.
    ui.mp_b_export_rcp->setEnabled(false);
    // expandedTo takes the larger value in each direction: a hint of 1500 x 150 would give 1800 x
    // 150. The zero leaves the height to the hint. It comes after the loop because the hint
    // depends on the buttons' new sizes.
    ui.mp_widget_toolbox->resize(ui.mp_widget_toolbox->sizeHint().expandedTo(QSize(1800, 0)));
    const QImage image = ui.mp_widget_toolbox->grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_FALSE(Noxa::Test::save_screenshot(image, "main_window_form_toolbox").isEmpty());
}

} // namespace
