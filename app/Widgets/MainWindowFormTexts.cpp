// The texts of the main window's form.
#include "app/Widgets/MainWindowForm.h"

#include "app/Widgets/IdButton.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

// Has the same context as the function of that name in the form's building code, so both draw on
// the same set of translations. Each source file needs its own, as the unnamed namespace hides it
// from others.
QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindow", text, nullptr);
}

// Holds the untranslated source strings. They are translated when the row is applied, so each run
// uses the translators installed at that time. The action and the text must not be null.
struct TextRow
{
    QAction* action;
    const char* text;
    const char* tool_tip; // nullptr: none
    const char* shortcut; // nullptr: none
};

// A null tool tip or shortcut leaves the action's present one untouched. An action without a tool
// tip of its own shows its text instead, so Quit shows "Quit".
void set_action_texts(const TextRow& row)
{
    row.action->setText(tr(row.text));
    if (row.tool_tip)
        row.action->setToolTip(tr(row.tool_tip));
    // The key goes through translation too, so a language can assign another one; the translated
    // string must still be a valid key sequence.
    if (row.shortcut)
        row.action->setShortcut(QKeySequence(tr(row.shortcut)));
}

// Without a shortcut argument the button keeps the shortcut it has.
void set_button_texts(QPushButton* button, const char* tool_tip, const char* shortcut = nullptr)
{
    button->setToolTip(tr(tool_tip));
    if (shortcut)
        button->setShortcut(QKeySequence(tr(shortcut)));
    button->setText(QString());
}

// Writes the texts to items 0, 1, 2 and so on, adding none and keeping the selection. The list
// must be as long as the item count given to make_combo.
void set_items(QComboBox* combo, std::initializer_list<const char*> items)
{
    int i = 0;
    for (const char* item : items)
        combo->setItemText(i++, tr(item));
}

} // namespace

void Ui_MainWindow::retranslateActions()
{
    // The table reads the member pointers, so setupActions must have run. Each action created
    // there has one row; a new action without a row would have no text. The order of the rows does
    // not matter.
    const TextRow rows[] = {
        {mp_actionFileQuit, "Quit", nullptr, nullptr},
        {mp_actionFileCreate, "Create", "Create new project", nullptr},
        {mp_actionFileLoad, "Load", "Load existing project", nullptr},
        {mp_actionHelpAbout, "About", nullptr, nullptr},
        {mp_actionEditUndo, "Undo", "Undo last modelling step", "Ctrl+Z"},
        {mp_actionEditRedo, "Redo", "Redo last modelling step", "Ctrl+Y"},
        {mp_actionViewShowScanPositions, "Show Scan-Positions", "Show / Hide Scan-Positions", "P"},
        {mp_actionHelpTutorials, "Tutorials", "Visit tutorial website", nullptr},
        {mp_actionViewColorsPerScan, "Per-Scan Colors", "Each Scan has an individual color", "F2"},
        {mp_actionViewColorsTrueColors, "True Colors", "Uses point colors to colorize point cloud", "F3"},
        {mp_actionViewRotateAroundTarget, "Rotate around Target", "Rotate view around target point", "R"},
        {mp_actionFileImportASCII, "Text files", "Import text based point cloud files", nullptr},
        {mp_actionFileImportE57, "E57 files", nullptr, nullptr},
        {mp_actionFileImportBLK, "Leica BLK 360", "Connect to BLK 360 and import selected scan-positions",
         nullptr},
        {mp_actionRegistrationSaveSnapshot, "Take Snapshot",
         "Store positions and orientations of all scans in a snapshot", nullptr},
        {mp_actionFileImportRTC, "Leica RTC 360", "Import selected scan-positions from a RTC 360 project",
         nullptr},
        {mp_actionHelpShowLog, "Show Log", "Show session log or previous logs", nullptr},
        {mp_actionRegisterExpertMode, "Expert Mode",
         "Toggle between simple and expert mode to define registration parameter", nullptr},
        {mp_actionRegistrationRestoreSnapshot, "Restore Snapshot",
         "Restore positions and orientations of scans from a snapshot", nullptr},
        {mp_actionEditManageCleanups, "Manage Cleanups",
         "Set active cleanup operations and add new cleanup jobs", nullptr},
        {mp_actionViewShowAttractionLines, "Show Attraction Lines",
         "Visualize Cloud-to-Cloud correspondences", "L"},
        {mp_actionViewToggleShowSelection, "Show Selected",
         "Toggle between showing selected scans only and the previously defined show configuration", "Space"},
        {mp_actionRegistrationStatistics, "Show Statistics",
         "Show cloud-to-cloud registration statistics and select problematic scans", nullptr},
        {mp_actionViewToggleMoveSelection, "Move Selected",
         "Toggle between moving selected scans only and the previously defined move configuration", "M"},
    };
    for (const TextRow& row : rows)
        set_action_texts(row);
}

// The button shortcuts S, G, N and T share the window with the action shortcuts. Qt treats a key
// used twice in one window as ambiguous and triggers neither, so a new key must differ from those
// in both methods.
void Ui_MainWindow::retranslateToolBox()
{
    mp_gb_move->setTitle(tr("Register"));
    set_button_texts(mp_b_snap_scans,
                     "Automatically snaps moveable scans to not moveable scans. Scans move individually. (S)",
                     "S");
    set_button_texts(mp_b_snap_groups,
                     "Automatically snaps moveable groups to not moveable scans. Scans move in groups. (G)",
                     "G");
    // The visible words differ from the member names: probing density appears as area size,
    // proximity as cloud distances and sampling as cloud resolution.
    mp_l_probing_density->setText(tr("Area size"));
    set_items(mp_cb_probing_density, {"Room-scale", "Building-scale", "Stadium-scale"});
    mp_l_proximity->setText(tr("Cloud distances"));
    set_items(mp_cb_proximity, {"Nearby", "Very close"});
    mp_l_registration_sampling->setText(tr("Cloud resolution"));
    // The form starts at index 1, so "High" is the first choice shown; reordering the items
    // changes that default.
    set_items(mp_cb_registration_sampling, {"Moderate", "High", "Very High"});
    // The suffix is display only: a value of 0.4 shows as 0.40 m, while value() still returns the
    // bare number.
    for (QDoubleSpinBox* spin : {mp_sb_probing_density, mp_sb_proximity, mp_sb_registration_sampling})
        spin->setSuffix(tr(" m"));
    mp_b_preview_update->setText(tr("Update"));

    mp_gb_modify->setTitle(tr("Modify"));
    set_button_texts(mp_b_scan_level, "Define a new z-axis for the moveable scans (L)");
    set_button_texts(mp_b_cleanup, "Edit point clouds by removing unwanted parts");

    mp_gb_manage->setTitle(tr("Control"));
    set_button_texts(mp_b_registration_statistics, "");
    set_button_texts(mp_b_cleanup_manager, "");
    set_button_texts(mp_b_next_scan, "Continue registration with the next scan (N)", "N");
    set_button_texts(mp_b_top_view, "Enable top-down view (T)", "T");

    mp_gb_export->setTitle(tr("Export"));
    set_button_texts(mp_b_export_e57, "Export data to an e57 file");
    set_button_texts(mp_b_export_rcp, "Export data to Autodesk ReCap project");
}
