#pragma once
// The options and buttons the scanner import panels share: the "Options" group with "Colorize
// Points" and "Import Images", then "Cancel" and "Import" in the panel's button row.

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace Noxa {

struct PanelColumn;

struct ImportPanelOptions
{
    QGroupBox* group = nullptr; // "mp_gb_options"
    QCheckBox* colorize_points = nullptr;
    QCheckBox* import_images = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* import = nullptr;
};

// Adds them to the form below what it holds; the captions are translated in `context`.
ImportPanelOptions add_import_panel_options(PanelColumn& form, const char* context);

} // namespace Noxa
