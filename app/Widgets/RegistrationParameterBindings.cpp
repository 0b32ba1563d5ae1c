#include "app/Widgets/RegistrationParameterBindings.h"

#include "app/Widgets/MainWindowForm.h"

#include <QComboBox>
#include <QDoubleSpinBox>

namespace Noxa {

void bind_registration_parameters(ParameterList& list, Ui_MainWindow& form)
{
    const QString icp = QStringLiteral("ICP");
    const QString general = QStringLiteral("General");
    for (QDoubleSpinBox* box : {form.mp_sb_proximity, form.mp_sb_probing_density})
        addParameter(list, box, box->objectName(), icp);
    addParameter(list, form.mp_sb_registration_sampling, form.mp_sb_registration_sampling->objectName(),
                 general);
    for (QComboBox* box : {form.mp_cb_proximity, form.mp_cb_probing_density})
        addParameter(list, box, box->objectName(), icp);
    addParameter(list, form.mp_cb_registration_sampling, form.mp_cb_registration_sampling->objectName(),
                 general);
}

} // namespace Noxa
