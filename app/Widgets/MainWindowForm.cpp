/*
 * Builds the widget tree of the main window and keeps its parts in Ui_MainWindow. setupUi drives
 * the work in a fixed order: actions, tool box, the tree and viewer below it, the menus that list
 * the actions, the status bar, and last the texts, one combo box's start index and the slot
 * connections. Small helpers create and name the objects, and Qt parents own them. Menus, labels
 * and combo items stay without text until retranslateUi runs, so it has to come after all the
 * building steps.
 */
#include "app/Widgets/MainWindowForm.h"

#include "app/Widgets/GroupTreeWidget.h"
#include "app/Widgets/IdButton.h"
#include "app/Widgets/ToolBoxStrip.h"
#include "gl/Viewer/QGLViewerWidget.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace {

// Looks the text up under the fixed context "MainWindow", whatever object name the window carries,
// and returns the source text when there is no translation. Ui_MainWindow is not a QObject and has
// no tr of its own, so its methods reach this function.
QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindow", text, nullptr);
}

// The window owns the action, and menus only list it. Checkable is set before checked because a
// checked state takes effect only on a checkable action. Nothing is connected to the new action
// yet, so its start state triggers no slot.
QAction* make_action(QMainWindow* window, const char* name, bool checkable = false, bool checked = false)
{
    auto* action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(checkable);
    action->setChecked(checked);
    return action;
}

// With a parent the row becomes that widget's own layout. Without one it belongs to nobody until
// another layout takes it through addLayout, as add_settings_row does.
QHBoxLayout* make_row(const char* name, QWidget* parent = nullptr, int spacing = 5)
{
    auto* row = parent ? new QHBoxLayout(parent) : new QHBoxLayout();
    row->setObjectName(QString::fromLatin1(name));
    row->setSpacing(spacing);
    return row;
}

// One row of the registration settings: the label, then the widgets side by side.
void add_settings_row(QGridLayout* grid, int row, QLabel* label, QHBoxLayout* layout,
                      std::initializer_list<QWidget*> widgets)
{
    // The widgets were created as children of the register box, so this row, still without a
    // parent, only arranges them.
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    grid->addWidget(label, row, 0);
    grid->addLayout(layout, row, 1);
}

// Returns the box and hands its inner row out through the reference, since the caller fills that
// row with buttons. The box is not yet in any layout; the caller adds it, and the order of those
// calls sets the order on screen.
QGroupBox* make_group_box(QWidget* parent, const char* name, const char* row_name, QHBoxLayout*& row)
{
    auto* box = new QGroupBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFlat(false);
    row = make_row(row_name, box);
    return box;
}

// A tool-box button: fixed 100 x 124, no focus, no text; the window gives it picture and caption.
QIdPushButtonImage* make_tool_button(QWidget* parent, QHBoxLayout* row, const char* name,
                                     bool checkable = false)
{
    auto* button = new QIdPushButtonImage(parent, -1);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumSize(100, 124);
    button->setMaximumSize(100, 124);
    // Neither Tab nor a click moves the keyboard focus to the button, so pressing it leaves the
    // focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFlat(false);
    button->setCheckable(checkable);
    row->addWidget(button);
    return button;
}

// Adds empty items as places for the texts. set_items only rewrites the texts of existing items,
// so the count here must match its list: 3 for the area size, 2 for the distances, 3 for the
// resolution. The first item added becomes the current one, so a new combo box starts at index 0.
QComboBox* make_combo(QWidget* parent, const char* name, int items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i < items; ++i)
        combo->addItem(QIcon(), QString());
    return combo;
}

QDoubleSpinBox* make_spin(QWidget* parent, const char* name, double min, double max, double step,
                          double value)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // Decimals and range come before the value, because setValue rounds to the decimals and clamps
    // to the range in force at that moment. For the sampling box the value starts at 0, is lifted
    // to 0.01 by the new minimum, and then becomes 0.05.
    spin->setDecimals(2);
    spin->setMinimum(min);
    spin->setMaximum(max);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

QLabel* make_label(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The parent only owns the menu. It appears on screen once its menuAction is passed to fill_menu
// for the bar or menu above it.
QMenu* make_menu(QWidget* parent, const char* name)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

// Adds the entries in order; a null entry is a separator.
void fill_menu(QWidget* menu, std::initializer_list<QAction*> entries)
{
    // Works on a plain QWidget, so the menu bar and the menus share it; both show the actions
    // added to them.
    for (QAction* entry : entries) {
        if (entry) {
            // Adding does not transfer ownership: the entry stays with the window, or with its
            // submenu.
            menu->addAction(entry);
        } else {
            // Each separator is a new action owned by this menu.
            auto* separator = new QAction(menu);
            separator->setSeparator(true);
            menu->addAction(separator);
        }
    }
}

} // namespace

// The pointers in the class have no value before this call, so it must run before anything else
// touches the form. It is meant for a window that has not been set up yet, since it creates all
// objects anew.
void Ui_MainWindow::setupUi(QMainWindow* MainWindow)
{
    if (MainWindow->objectName().isEmpty())
        MainWindow->setObjectName(QStringLiteral("MainWindow"));
    MainWindow->resize(1608, 910);
    setupActions(MainWindow);

    centralwidget = new QWidget(MainWindow);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    verticalLayout_3 = new QVBoxLayout(centralwidget);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(5);
    verticalLayout_3->setContentsMargins(5, 5, 5, 5);
    // The tool box goes first because verticalLayout_3 stacks its widgets from top to bottom in
    // the order they are added.
    setupToolBox();
    setupLowerArea();
    MainWindow->setCentralWidget(centralwidget);

    // The menus list the actions by pointer, so setupActions must have run by now.
    setupMenus(MainWindow);
    mp_statusBar = new QStatusBar(MainWindow);
    mp_statusBar->setObjectName(QStringLiteral("mp_statusBar"));
    MainWindow->setStatusBar(mp_statusBar);

    retranslateUi(MainWindow);
    // Combo boxes start at index 0, but this one starts at its second item, "High".
    // MainWindow::clear sets the same index, so change both together.
    mp_cb_registration_sampling->setCurrentIndex(1);
    // Connects slots named on_<object name>_<signal> by searching the window's children, so it
    // needs every object named and parented. Coming last, it also keeps the start values set above
    // from reaching those slots.
    QMetaObject::connectSlotsByName(MainWindow);
}

void Ui_MainWindow::setupActions(QMainWindow* window)
{
    mp_actionFileQuit = make_action(window, "mp_actionFileQuit");
    mp_actionFileCreate = make_action(window, "mp_actionFileCreate");
    mp_actionFileLoad = make_action(window, "mp_actionFileLoad");
    mp_actionHelpAbout = make_action(window, "mp_actionHelpAbout");
    mp_actionEditUndo = make_action(window, "mp_actionEditUndo");
    mp_actionEditRedo = make_action(window, "mp_actionEditRedo");
    mp_actionViewShowScanPositions = make_action(window, "mp_actionViewShowScanPositions", true, true);
    mp_actionHelpTutorials = make_action(window, "mp_actionHelpTutorials");
    // The two colour actions start as one on and one off. No action group is made here, so these
    // start values alone set the initial pair.
    mp_actionViewColorsPerScan = make_action(window, "mp_actionViewColorsPerScan", true, true);
    mp_actionViewColorsTrueColors = make_action(window, "mp_actionViewColorsTrueColors", true, false);
    mp_actionViewRotateAroundTarget = make_action(window, "mp_actionViewRotateAroundTarget", true, true);
    mp_actionFileImportASCII = make_action(window, "mp_actionFileImportASCII");
    mp_actionFileImportE57 = make_action(window, "mp_actionFileImportE57");
    mp_actionFileImportBLK = make_action(window, "mp_actionFileImportBLK");
    mp_actionRegistrationSaveSnapshot = make_action(window, "mp_actionRegistrationSaveSnapshot");
    mp_actionFileImportRTC = make_action(window, "mp_actionFileImportRTC");
    mp_actionHelpShowLog = make_action(window, "mp_actionHelpShowLog");
    mp_actionRegisterExpertMode = make_action(window, "mp_actionRegisterExpertMode", true, false);
    mp_actionRegistrationRestoreSnapshot = make_action(window, "mp_actionRegistrationRestoreSnapshot");
    mp_actionEditManageCleanups = make_action(window, "mp_actionEditManageCleanups");
    mp_actionViewShowAttractionLines = make_action(window, "mp_actionViewShowAttractionLines", true, false);
    // This toggle and the move toggle are not checkable: they show their state by swapping their
    // text, which MainWindow::resetSelectionToggles puts back from the action's data.
    mp_actionViewToggleShowSelection = make_action(window, "mp_actionViewToggleShowSelection");
    mp_actionRegistrationStatistics = make_action(window, "mp_actionRegistrationStatistics");
    mp_actionViewToggleMoveSelection = make_action(window, "mp_actionViewToggleMoveSelection");
}

void Ui_MainWindow::setupToolBox()
{
    mp_widget_toolbox = new QWidget(centralwidget);
    mp_widget_toolbox->setObjectName(QStringLiteral("mp_widget_toolbox"));
    // The tool box keeps its natural height; the area below takes the rest.
    mp_widget_toolbox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    horizontalLayout_8 = make_row("horizontalLayout_8", mp_widget_toolbox);
    horizontalLayout_8->setContentsMargins(5, 5, 5, 5);

    // Needs mp_widget_toolbox and horizontalLayout_8 from above. It adds its box first, so the
    // register box stands leftmost, followed by modify, manage and export.
    setupRegisterBox();

    mp_gb_modify =
        make_group_box(mp_widget_toolbox, "mp_gb_modify", "horizontalLayout_5", horizontalLayout_5);
    mp_b_scan_level = make_tool_button(mp_gb_modify, horizontalLayout_5, "mp_b_scan_level", true);
    mp_b_cleanup = make_tool_button(mp_gb_modify, horizontalLayout_5, "mp_b_cleanup", true);
    horizontalLayout_8->addWidget(mp_gb_modify);

    mp_gb_manage =
        make_group_box(mp_widget_toolbox, "mp_gb_manage", "horizontalLayout_3", horizontalLayout_3);
    mp_b_registration_statistics =
        make_tool_button(mp_gb_manage, horizontalLayout_3, "mp_b_registration_statistics");
    mp_b_cleanup_manager = make_tool_button(mp_gb_manage, horizontalLayout_3, "mp_b_cleanup_manager");
    mp_b_next_scan = make_tool_button(mp_gb_manage, horizontalLayout_3, "mp_b_next_scan");
    mp_b_top_view = make_tool_button(mp_gb_manage, horizontalLayout_3, "mp_b_top_view", true);
    horizontalLayout_8->addWidget(mp_gb_manage);

    mp_gb_export =
        make_group_box(mp_widget_toolbox, "mp_gb_export", "horizontalLayout_4", horizontalLayout_4);
    mp_b_export_e57 = make_tool_button(mp_gb_export, horizontalLayout_4, "mp_b_export_e57");
    mp_b_export_rcp = make_tool_button(mp_gb_export, horizontalLayout_4, "mp_b_export_rcp");
    horizontalLayout_8->addWidget(mp_gb_export);

    // Takes up the spare width, so the group boxes stay together at the left.
    horizontalSpacer = new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_8->addItem(horizontalSpacer);
    auto* strip = new Noxa::ToolBoxStrip(centralwidget);
    strip->setToolBox(mp_widget_toolbox);
    mp_scroll_toolbox = strip;
    // The strip, not the tool box itself, goes into the window's layout, which lets the tool box
    // be wider than the window.
    verticalLayout_3->addWidget(mp_scroll_toolbox);
}

// Puts the two snap buttons on the left and a grid of three settings rows beside them. The window
// runs apply_window_resize whenever this box is resized, so a change of its width also reaches the
// layout outside it.
void Ui_MainWindow::setupRegisterBox()
{
    mp_gb_move =
        make_group_box(mp_widget_toolbox, "mp_gb_move", "mp_horizontalLayoutMove", mp_horizontalLayoutMove);
    mp_b_snap_scans = make_tool_button(mp_gb_move, mp_horizontalLayoutMove, "mp_b_snap_scans");
    mp_b_snap_groups = make_tool_button(mp_gb_move, mp_horizontalLayoutMove, "mp_b_snap_groups");

    // Has no parent until addLayout at the end of this method; the controls are therefore given
    // mp_gb_move as parent directly.
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(5);
    gridLayout->setContentsMargins(6, 0, 0, 0);

    mp_l_probing_density = make_label(mp_gb_move, "mp_l_probing_density");
    horizontalLayout_6 = make_row("horizontalLayout_6");
    mp_cb_probing_density = make_combo(mp_gb_move, "mp_cb_probing_density", 3);
    mp_sb_probing_density = make_spin(mp_gb_move, "mp_sb_probing_density", 0.0, 10.0, 0.1, 0.4);
    add_settings_row(gridLayout, 0, mp_l_probing_density, horizontalLayout_6,
                     {mp_cb_probing_density, mp_sb_probing_density});

    mp_l_proximity = make_label(mp_gb_move, "mp_l_proximity");
    horizontalLayout = make_row("horizontalLayout");
    mp_cb_proximity = make_combo(mp_gb_move, "mp_cb_proximity", 2);
    mp_sb_proximity = make_spin(mp_gb_move, "mp_sb_proximity", 0.0, 100.0, 0.1, 0.5);
    add_settings_row(gridLayout, 1, mp_l_proximity, horizontalLayout, {mp_cb_proximity, mp_sb_proximity});

    mp_l_registration_sampling = make_label(mp_gb_move, "mp_l_registration_sampling");
    horizontalLayout_7 = make_row("horizontalLayout_7");
    mp_cb_registration_sampling = make_combo(mp_gb_move, "mp_cb_registration_sampling", 3);
    // Unlike the two spin boxes above, this one cannot reach zero: its range is 0.01 to 0.2.
    mp_sb_registration_sampling = make_spin(mp_gb_move, "mp_sb_registration_sampling", 0.01, 0.2, 0.01, 0.05);
    mp_b_preview_update = new QPushButton(mp_gb_move);
    mp_b_preview_update->setObjectName(QStringLiteral("mp_b_preview_update"));
    mp_b_preview_update->setFocusPolicy(Qt::NoFocus);
    add_settings_row(gridLayout, 2, mp_l_registration_sampling, horizontalLayout_7,
                     {mp_cb_registration_sampling, mp_sb_registration_sampling, mp_b_preview_update});

    mp_horizontalLayoutMove->addLayout(gridLayout);
    horizontalLayout_8->addWidget(mp_gb_move);
}

void Ui_MainWindow::setupLowerArea()
{
    mp_widget_left_and_frame_gl = new QWidget(centralwidget);
    mp_widget_left_and_frame_gl->setObjectName(QStringLiteral("mp_widget_left_and_frame_gl"));
    // Expanding here against Fixed on the tool box gives this area all the extra height.
    mp_widget_left_and_frame_gl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    horizontalLayout_2 = make_row("horizontalLayout_2", mp_widget_left_and_frame_gl);
    horizontalLayout_2->setContentsMargins(5, 5, 5, 5);

    mp_tw_scan_positions = new GroupTreeWidget(mp_widget_left_and_frame_gl);
    mp_tw_scan_positions->setObjectName(QStringLiteral("mp_tw_scan_positions"));
    // The header item also sets the number of columns, here one. The tree takes ownership of it.
    auto* header = new QTreeWidgetItem();
    header->setText(0, QStringLiteral("1"));
    mp_tw_scan_positions->setHeaderItem(header);
    mp_tw_scan_positions->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Caps the tree's width, so in a wide window the extra space goes to the viewer frame.
    mp_tw_scan_positions->setMaximumWidth(400);
    mp_tw_scan_positions->setFocusPolicy(Qt::ClickFocus);
    horizontalLayout_2->addWidget(mp_tw_scan_positions);

    mp_frame_gl_widget = new QFrame(mp_widget_left_and_frame_gl);
    mp_frame_gl_widget->setObjectName(QStringLiteral("mp_frame_gl_widget"));
    mp_frame_gl_widget->setFrameShape(QFrame::StyledPanel);
    mp_frame_gl_widget->setFrameShadow(QFrame::Raised);
    mp_frame_gl_widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    gridLayout_2 = new QGridLayout(mp_frame_gl_widget);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(0);
    gridLayout_2->setContentsMargins(0, 0, 0, 0);
    mp_gl_viewer_widget = new Noxa::QGLViewerWidget(mp_frame_gl_widget);
    mp_gl_viewer_widget->setObjectName(QStringLiteral("mp_gl_viewer_widget"));
    mp_gl_viewer_widget->setMinimumSize(0, 0);
    mp_gl_viewer_widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    gridLayout_2->addWidget(mp_gl_viewer_widget, 0, 0);
    horizontalLayout_2->addWidget(mp_frame_gl_widget);

    verticalLayout_3->addWidget(mp_widget_left_and_frame_gl);
}

void Ui_MainWindow::setupMenus(QMainWindow* window)
{
    mp_menuBar = new QMenuBar(window);
    mp_menuBar->setObjectName(QStringLiteral("mp_menuBar"));
    // The main window's own layout places the bar after setMenuBar, so this is only a start value.
    mp_menuBar->setGeometry(QRect(0, 0, 1608, 24));
    menu = make_menu(mp_menuBar, "menu");
    mp_menuFile = make_menu(mp_menuBar, "mp_menuFile");
    mp_menu_import = make_menu(mp_menuFile, "mp_menu_import");
    mp_menuEdit = make_menu(mp_menuBar, "mp_menuEdit");
    mp_menuView = make_menu(mp_menuBar, "mp_menuView");
    mp_menuViewColors = make_menu(mp_menuView, "mp_menuViewColors");
    mp_menuRegister = make_menu(mp_menuBar, "mp_menuRegister");
    window->setMenuBar(mp_menuBar);

    fill_menu(mp_menuBar, {mp_menuFile->menuAction(), mp_menuEdit->menuAction(), mp_menuView->menuAction(),
                           mp_menuRegister->menuAction(), menu->menuAction()});
    fill_menu(mp_menuFile, {mp_actionFileCreate, mp_actionFileLoad, nullptr, mp_menu_import->menuAction(),
                            nullptr, mp_actionFileQuit});
    fill_menu(mp_menu_import, {mp_actionFileImportE57, mp_actionFileImportASCII, mp_actionFileImportBLK,
                               mp_actionFileImportRTC});
    // The leading null puts a separator above Undo. QMenu by default hides separators at the start
    // of a menu, so it shows only if a visible entry is inserted before it.
    fill_menu(mp_menuEdit,
              {nullptr, mp_actionEditUndo, mp_actionEditRedo, nullptr, mp_actionEditManageCleanups});
    fill_menu(mp_menuView, {mp_menuViewColors->menuAction(), nullptr, mp_actionViewShowScanPositions,
                            mp_actionViewShowAttractionLines, nullptr, mp_actionViewRotateAroundTarget,
                            nullptr, mp_actionViewToggleShowSelection, mp_actionViewToggleMoveSelection});
    fill_menu(mp_menuViewColors, {mp_actionViewColorsPerScan, mp_actionViewColorsTrueColors});
    fill_menu(mp_menuRegister,
              {mp_actionRegisterExpertMode, nullptr, mp_actionRegistrationStatistics, nullptr,
               mp_actionRegistrationRestoreSnapshot, mp_actionRegistrationSaveSnapshot});
    fill_menu(menu, {mp_actionHelpTutorials, mp_actionHelpShowLog, mp_actionHelpAbout});
}

// Changes texts only, so it can run again after a language change and leaves selections and
// checked states alone. It does write the first text of the show and move toggles again, even if
// they had been swapped.
void Ui_MainWindow::retranslateUi(QMainWindow* MainWindow)
{
    MainWindow->setWindowTitle(tr("MainWindow"));
    MainWindow->setToolTip(QString());
    retranslateActions();
    retranslateToolBox();
    mp_menuFile->setTitle(tr("File"));
    mp_menu_import->setTitle(tr("Import"));
    mp_menuEdit->setTitle(tr("Edit"));
    mp_menuView->setTitle(tr("View"));
    mp_menuViewColors->setTitle(tr("Point Clouds"));
    mp_menuRegister->setTitle(tr("Registration"));
    // The member called menu is the Help menu.
    menu->setTitle(tr("Help"));
}
