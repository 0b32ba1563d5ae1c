/*
 * Ties six form widgets to a parameter list, using each widget's object name as the parameter
 * name, so renaming a widget in the form changes the name it is bound under. The returned list is
 * what unbind_parameters later needs to find the same entries.
 */
#include "app/Widgets/RegistrationParameterBindings.h"

#include "app/Widgets/MainWindowForm.h"

#include <QComboBox>
#include <QDoubleSpinBox>

#include <algorithm>

namespace Noxa {

ParameterList bind_registration_parameters(ParameterList& list, Ui_MainWindow& form)
{
    const QString icp = QStringLiteral("ICP");
    const QString general = QStringLiteral("General");
    ParameterList added;
    for (QDoubleSpinBox* box : {form.mp_sb_proximity, form.mp_sb_probing_density})
        added.push_back(addParameter(list, box, box->objectName(), icp));
    added.push_back(addParameter(list, form.mp_sb_registration_sampling,
                                 form.mp_sb_registration_sampling->objectName(), general));
    for (QComboBox* box : {form.mp_cb_proximity, form.mp_cb_probing_density})
        added.push_back(addParameter(list, box, box->objectName(), icp));
    added.push_back(addParameter(list, form.mp_cb_registration_sampling,
                                 form.mp_cb_registration_sampling->objectName(), general));
    return added;
}

void unbind_parameters(ParameterList& list, const ParameterList& bound)
{
    // Compares the pointers, not the names, so a different parameter of the same name stays. One
    // that is already gone is passed over.
    for (const ParameterPtr& p : bound)
        list.erase(std::remove(list.begin(), list.end(), p), list.end());
}

} // namespace Noxa
