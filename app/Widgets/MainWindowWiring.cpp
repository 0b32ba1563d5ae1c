// The tool buttons' pictures and captions, the connections of the actions and buttons, the
// heads-up buttons, the start screen, the panels and the collection picker, and the styles of the
// tree and the menus.

#include "app/Control/CollectionPicker.h"
#include "app/Data/AppData.h"
#include "app/Widgets/CleanupDialog.h"
#include "app/Widgets/CorrespondenceStatDialog.h"
#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/HudWidget.h"
#include "app/Widgets/IdButton.h"
#include "app/Widgets/LogWidget.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/RegistrationSnapshotDialog.h"
#include "base/Color/ColorScheme.h"
#include "base/Image/ImageFilters.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/Viewer/QGLViewerWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QGroupBox>
#include <QMenuBar>

namespace Noxa {

namespace {

// The width also goes into loadPaddedImage, so picture and button change together.
constexpr int kToolButtonWidth = 130;
constexpr int kToolButtonHeight = 98;

void setup_tool_button(QIdPushButtonImage* button, const char* picture, const char* caption)
{
    button->setPixmap(loadPaddedImage(QString::fromLatin1(picture), 36, 8, kToolButtonWidth));
    button->setCaptionText(QString::fromLatin1(caption));
    // Equal minimum and maximum sizes fix the button at 130 by 98 pixels, whatever the layout
    // around it would give.
    button->setMinimumSize(kToolButtonWidth, kToolButtonHeight);
    button->setMaximumSize(kToolButtonWidth, kToolButtonHeight);
}

// Returns only the three numbers, such as "10,20,30". The caller adds the brackets and, for rgba,
// the alpha value.
QString rgb_text(const RGB8& c)
{
    return QStringLiteral("%1,%2,%3").arg(c.r).arg(c.g).arg(c.b);
}

} // namespace

void MainWindow::setupToolButtons()
{
    // The leading colon makes the picture names Qt resource paths. The buttons must already exist,
    // since they are used without a test.
    setup_tool_button(mp_b_scan_level, ":IconAdjustLevel", "Level");
    setup_tool_button(mp_b_cleanup, ":IconCleanup", "Cleanup");
    setup_tool_button(mp_b_cleanup_manager, ":IconCleanupManager", "Cleanups");
    setup_tool_button(mp_b_next_scan, ":IconNextScan", "Next Scan");
    setup_tool_button(mp_b_top_view, ":IconTopView", "Top-Down");
    setup_tool_button(mp_b_registration_statistics, ":IconRegisterStatistics", "Statistics");
    // The register box holds the snap buttons: as tall as the other boxes with their new buttons.
    mp_gb_move->setMinimumHeight(128);
    setup_tool_button(mp_b_export_e57, ":IconExportE57", "E57");
    setup_tool_button(mp_b_export_rcp, ":IconExportRCP", "ReCap");
    setup_tool_button(mp_b_snap_scans, ":IconSnapScans", "Snap Scans");
    setup_tool_button(mp_b_snap_groups, ":IconSnapGroups", "Snap Groups");
}

// To be run once, after the form's actions and buttons exist. connect does not replace an earlier
// connection, so a second run would make the slots fire twice for one click.
void MainWindow::connectActions()
{
    // Exactly one colouring is checked.
    auto* colorings = new QActionGroup(this);
    colorings->setExclusive(true);
    // slotViewChanged and slotPointCloudColoringChanged test only the per-scan action and take
    // "unchecked" to mean true colours, which holds because of this group.
    colorings->addAction(mp_actionViewColorsPerScan);
    colorings->addAction(mp_actionViewColorsTrueColors);

    // Quit and Show Log are connected with the core connections (createLogViewer), the top-down
    // button when the interaction state exists (createState).
    connect(mp_actionFileCreate, &QAction::triggered, this, &MainWindow::slotFileCreateProject);
    // slotLoadProject has two overloads. qOverload<>() picks the one without arguments, and the
    // checked flag that triggered carries is dropped.
    connect(mp_actionFileLoad, &QAction::triggered, this, qOverload<>(&MainWindow::slotLoadProject));
    connect(mp_actionFileImportASCII, &QAction::triggered, this, &MainWindow::slotImportASCIITriggered);
    connect(mp_actionFileImportE57, &QAction::triggered, this, &MainWindow::slotImportE57Triggered);
    connect(mp_actionFileImportBLK, &QAction::triggered, this, &MainWindow::slotShowImportDialogBLK);
    connect(mp_actionFileImportRTC, &QAction::triggered, this, &MainWindow::slotShowImportDialogRTC);
    connect(mp_actionRegisterExpertMode, &QAction::toggled, this, &MainWindow::slotRegistrationModeUpdate);
    connect(mp_actionRegistrationSaveSnapshot, &QAction::triggered, this,
            &MainWindow::slotRegistrationSaveSnapshot);
    // This action does not restore anything directly. The restoring slot is connected to
    // signalOpen of the snapshot dialog in createPanels.
    connect(mp_actionRegistrationRestoreSnapshot, &QAction::triggered, this,
            &MainWindow::slotRegistrationGetRestoreSnapshotFilename);
    connect(mp_actionRegistrationStatistics, &QAction::triggered, this,
            &MainWindow::slotShowDialogCorrespondenceStats);
    connect(mp_b_registration_statistics, &QAbstractButton::clicked, this,
            &MainWindow::slotShowDialogCorrespondenceStats);
    connect(mp_b_next_scan, &QAbstractButton::clicked, this, &MainWindow::slotNextScanClicked);
    connect(mp_b_export_e57, &QAbstractButton::clicked, this, &MainWindow::slotExportE57Clicked);
    connect(mp_b_export_rcp, &QAbstractButton::clicked, this, &MainWindow::slotExportRCPClicked);
    connect(mp_b_cleanup_manager, &QAbstractButton::clicked, this, &MainWindow::slotManageCleanups);
    connect(mp_actionEditManageCleanups, &QAction::triggered, this, &MainWindow::slotManageCleanups);
    connect(mp_actionEditUndo, &QAction::triggered, this, &MainWindow::slotEditUndo);
    connect(mp_actionEditRedo, &QAction::triggered, this, &MainWindow::slotEditRedo);
    // triggered fires when the user picks the action, not when code calls setChecked, so setting
    // the colouring from code does not run this slot.
    connect(mp_actionViewColorsPerScan, &QAction::triggered, this,
            &MainWindow::slotPointCloudColoringChanged);
    connect(mp_actionViewColorsTrueColors, &QAction::triggered, this,
            &MainWindow::slotPointCloudColoringChanged);
    // toggled fires for changes made by code as well, so setChecked on these three actions also
    // applies the view settings. That is why slotRotateAroundTargetInternalToggle takes its
    // connection away for a moment.
    connect(mp_actionViewShowScanPositions, &QAction::toggled, this, &MainWindow::slotViewChanged);
    connect(mp_actionViewRotateAroundTarget, &QAction::toggled, this, &MainWindow::slotViewChanged);
    connect(mp_actionViewShowAttractionLines, &QAction::toggled, this, &MainWindow::slotViewChanged);
    // Each toggle's data: its text and tool-tip, then those of its toggled state.
    connect(mp_actionViewToggleShowSelection, &QAction::triggered, this,
            &MainWindow::slotToggleShowSelection);
    // show_toggle_texts splits this at the semicolons and needs all four parts in this order.
    // Setting the data does not change the visible text; that happens at the first toggle.
    mp_actionViewToggleShowSelection->setData(
        QStringLiteral("Show Selected;Show selected scans only;Restore previous Show;Restore show states as "
                       "previously defined"));
    connect(mp_actionViewToggleMoveSelection, &QAction::triggered, this,
            &MainWindow::slotToggleMoveSelection);
    mp_actionViewToggleMoveSelection->setData(
        QStringLiteral("Move Selected;Move selected scans only;Restore previous Move;Restore move states as "
                       "previously defined"));
    connect(mp_actionHelpAbout, &QAction::triggered, this, &MainWindow::slotAboutClicked);
    connect(mp_actionHelpTutorials, &QAction::triggered, this, &MainWindow::slotTutorialsClicked);
    connect(mp_b_snap_scans, &QAbstractButton::clicked, this, &MainWindow::slotScanFineRegScans);
    connect(mp_b_snap_groups, &QAbstractButton::clicked, this, &MainWindow::slotScanFineRegGroups);
    connect(mp_b_preview_update, &QAbstractButton::clicked, this, &MainWindow::slotScanUpdateThumbnails);
}

// Needs the status object, the viewer and its widget, so it comes after createViewer. It also has
// to run before createPanels, which hands mp_hud to the picker.
void MainWindow::createHudAndStartScreen()
{
    mp_hud = new HudWidget(mp_status, mp_gl_viewer_widget);
    connect(mp_viewer, &ViewerBase::signalResized, mp_hud, &HudWidget::slotParentResized);

    mp_get_started = new GetStartedWidget(&m_recent_files, mp_widget_left_and_frame_gl);
    mp_get_started->setTexts(QStringLiteral("To import scan data, you need to create a new project first"),
                             QStringLiteral("Go back to an existing project"));
    // The start screen takes its size from the viewer's signal, as the heads-up widget does.
    connect(mp_viewer, &ViewerBase::signalResized, mp_get_started, &GetStartedWidget::slotParentResized);
    connect(mp_get_started->createButton(), &QAbstractButton::clicked, this,
            &MainWindow::slotFileCreateProject);
    connect(mp_get_started->loadButton(), &QAbstractButton::clicked, this,
            qOverload<>(&MainWindow::slotLoadProject));
    // Here the signal brings a string, so the other overload of slotLoadProject is chosen; the
    // load button above uses the one without arguments.
    connect(mp_get_started, &GetStartedWidget::signalOpenRecent, this,
            qOverload<const QString&>(&MainWindow::slotLoadProject));
}

// Relies on earlier steps: the viewer for its resize signal, the camera stack for the observer and
// the pick buffers, and the heads-up widget for the picker.
void MainWindow::createPanels()
{
    createImportDialogBLK();
    createImportDialogRTC();

    // The tool box is passed along because a panel starts its form below it. A panel built on
    // OverlayPanel ignores the resize signal while hidden and fits itself when it is shown.
    mp_snapshot_dialog = new RegistrationSnapshotDialog(centralwidget, mp_widget_toolbox);
    connect(mp_viewer, &ViewerBase::signalResized, mp_snapshot_dialog,
            &RegistrationSnapshotDialog::slotParentResized);
    connect(mp_snapshot_dialog, &RegistrationSnapshotDialog::signalOpen, this,
            &MainWindow::slotRegistrationRestoreSnapshot);

    mp_cleanup_dialog = new CleanupDialog(centralwidget, mp_widget_toolbox);
    connect(mp_viewer, &ViewerBase::signalResized, mp_cleanup_dialog, &CleanupDialog::slotParentResized);
    // A changed cleanup is an undo state first, then saved.
    connect(mp_cleanup_dialog, &CleanupDialog::signalCleanupChanged, this, &MainWindow::slotPushUndoState);
    // Direct connections run in the order they were made, so this line must stay below the
    // previous connect for the undo state to come before the save.
    connect(mp_cleanup_dialog, &CleanupDialog::signalCleanupChanged, this, &MainWindow::slotFileSaveProject);

    mp_correspondence_dialog =
        new CorrespondenceStatDialog(mp_tw_scan_positions, mp_frame_gl_widget, mp_widget_toolbox);
    connect(mp_viewer, &ViewerBase::signalResized, mp_correspondence_dialog,
            &CorrespondenceStatDialog::slotParentResized);

    // createViewer gave the viewer the address of m_interaction_pair, so the picker is exchanged
    // inside the pair while the pair stays where it is. Deleting a null picker does nothing.
    delete m_interaction_pair.picker;
    // The picker receives plain pointers to the pick buffers. m_color_picking keeps the ownership
    // and must hold the same buffers for as long as the picker lives.
    auto* picker = new CollectionPicker(mp_scene_observer->viewState(), m_color_picking.splats.get(),
                                        m_color_picking.icons.get(), mp_hud);
    m_interaction_pair.picker = picker;
    connect(picker, &CollectionPicker::signalSelectionChanged, this,
            &MainWindow::slotScanSelectionChangedByViewer);

    // Together with the connection above this closes the path of a pick: the picker reports a
    // scan, slotScanSelectionChangedByViewer selects its tree item, and the tree's own signal
    // leads to slotTreeSelectionChanged, which highlights the icon.
    connect(mp_tw_scan_positions, &GroupTreeWidget::signalSelectionChanged, this,
            &MainWindow::slotTreeSelectionChanged);
}

void MainWindow::styleTreeAndMenus()
{
    const ColorScheme& scheme = colorScheme();
    const QString dark = rgb_text(scheme.fixed[ColorScheme::Background]);
    const QString blue = rgb_text(scheme.fixed[ColorScheme::Accent]);
    // A background of 10, 20, 30 gives "background-color: rgb(10,20,30)".
    mp_tw_scan_positions->setStyleSheet(QStringLiteral("background-color: rgb(") + dark +
                                        QStringLiteral(")"));
    mp_tw_scan_positions->setHeaderText(QStringLiteral("Data"));
    // ScanPtrVec addresses its columns by constants such as ShowColumn, so a change to the order
    // of these columns has to be checked against them.
    mp_tw_scan_positions->addColumn(QStringLiteral("Show"));
    mp_tw_scan_positions->addColumn(QStringLiteral("Move"));
    AppData::instance().scans.setTreeWidget(mp_tw_scan_positions);

    // Both rules have the same selector but set different properties, so they add up. An alpha of
    // 255 makes the menus opaque. Set on the menu bar, the sheet also reaches the menus that are
    // its children.
    QString menus = QStringLiteral("QMenu{ background-color: rgba(") + dark + QStringLiteral(",255);}");
    menus += QStringLiteral("QMenu{ selection-background-color: rgba(") + blue + QStringLiteral(",255); }");
    mp_menuBar->setStyleSheet(menus);
}

} // namespace Noxa
