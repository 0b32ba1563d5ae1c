#pragma once
// The registration settings of the main window's form as UI-bound parameters: the project file
// stores them in "GUISettings" under their group and the widget's object name.
//
//   group      name
//   "ICP"      "mp_sb_proximity", "mp_sb_probing_density"        (spin boxes)
//   "General"  "mp_sb_registration_sampling"                     (spin box)
//   "ICP"      "mp_cb_proximity", "mp_cb_probing_density"        (combo boxes)
//   "General"  "mp_cb_registration_sampling"                     (combo box)

#include "app/Data/Parameter.h"

class Ui_MainWindow;

namespace Noxa {

// Appends the six bindings to the application's parameter list, in the order above, and returns
// them. They point into the form: whoever binds them takes them out of the list again before the
// form goes (unbind_parameters).
ParameterList bind_registration_parameters(ParameterList& list, Ui_MainWindow& form);
// Removes the parameters of `bound` from `list`; the others stay in their order.
void unbind_parameters(ParameterList& list, const ParameterList& bound);

} // namespace Noxa
