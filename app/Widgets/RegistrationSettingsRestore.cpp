#include "app/Widgets/RegistrationSettingsRestore.h"

#include "app/Data/AppData.h"
#include "app/Widgets/MainWindowForm.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalBlocker>

#include <array>

namespace Noxa {

bool restore_registration_settings(AppData& data, Ui_MainWindow& form,
                                   const std::function<void()>& apply_presets)
{
    const std::array<QDoubleSpinBox*, 3> spins = {form.mp_sb_proximity, form.mp_sb_probing_density,
                                                  form.mp_sb_registration_sampling};
    bool read = false;
    {
        // Every read value would otherwise run the presets at once, and a combo box read after the
        // spin boxes would overwrite the stored values before they could be looked at.
        const QSignalBlocker b0(spins[0]), b1(spins[1]), b2(spins[2]);
        const QSignalBlocker c0(form.mp_cb_proximity), c1(form.mp_cb_probing_density),
            c2(form.mp_cb_registration_sampling);
        read = data.loadGUISettings();
    }
    std::array<double, 3> stored{};
    for (size_t i = 0; i < spins.size(); ++i)
        stored[i] = spins[i]->value();

    apply_presets();

    bool typed = false;
    for (size_t i = 0; i < spins.size(); ++i)
        typed = typed || spins[i]->value() != stored[i];
    if (!typed)
        return read;
    form.mp_actionRegisterExpertMode->setChecked(true);
    for (size_t i = 0; i < spins.size(); ++i)
        spins[i]->setValue(stored[i]);
    apply_presets();
    return read;
}

} // namespace Noxa
