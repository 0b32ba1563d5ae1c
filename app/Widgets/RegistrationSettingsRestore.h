#pragma once
// Restoring the registration settings a project was saved with. The project stores the three
// combo boxes (the presets) and the three spin boxes (the values in use), but not whether the
// user typed the values in expert mode. Without expert mode every combo change sets the spin boxes
// from the presets, so values that differ from their presets can only have been typed in expert
// mode: for those, expert mode is switched on again and the typed values are kept.

#include <functional>

class Ui_MainWindow;

namespace Noxa {

class AppData;

// Reads the project's "GUISettings" into the bound widgets with their signals held back, runs
// `apply_presets` once (the window's preset slot: spin boxes from combo boxes unless expert mode
// is on, then the values to the scan list), and when that changed a restored spin value, checks
// expert mode, puts the restored values back and runs `apply_presets` again. Returns what
// AppData::loadGUISettings returned.
bool restore_registration_settings(AppData& data, Ui_MainWindow& form,
                                   const std::function<void()>& apply_presets);

} // namespace Noxa
