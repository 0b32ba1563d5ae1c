// The registration settings of the form travel through the project's "GUISettings" under their
// group and object name, and come back into the same widgets of another window.

#include "app/Widgets/RegistrationParameterBindings.h"

#include "app/Data/GuiSettings.h"
#include "app/Widgets/MainWindowForm.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMainWindow>

#include <gtest/gtest.h>

using namespace Noxa;

namespace {

// A window with the form set up and its registration widgets bound to a parameter list. setupUi
// must run first, because it creates the widgets that are bound. The members are destroyed in
// reverse order, so the list goes before the window that owns the widgets.
struct BoundForm
{
    BoundForm()
    {
        ui.setupUi(&window);
        bind_registration_parameters(parameters, ui);
    }
    QMainWindow window;
    Ui_MainWindow ui;
    ParameterList parameters;
};

TEST(RegistrationParameterBindings, SettingsTravelUnderTheirGroupsIntoAnotherWindow)
{
    BoundForm saved;
    saved.ui.mp_sb_proximity->setValue(1.5);
    saved.ui.mp_sb_probing_density->setValue(0.7);
    saved.ui.mp_sb_registration_sampling->setValue(0.12);
    // Changing the combo boxes must leave the spin box values above alone; BoundForm connects no
    // presets that would overwrite them.
    saved.ui.mp_cb_proximity->setCurrentIndex(1);
    saved.ui.mp_cb_probing_density->setCurrentIndex(2);
    saved.ui.mp_cb_registration_sampling->setCurrentIndex(0);

    QJsonObject settings;
    writeParametersJson(saved.parameters, settings);
    const QJsonObject icp = settings.value("ICP").toObject();
    const QJsonObject general = settings.value("General").toObject();
    // QJsonObject returns its keys sorted, so the expected lists are alphabetical. Comparing whole
    // lists also catches a widget bound in addition or under the wrong group.
    EXPECT_EQ(settings.keys(), (QStringList{"General", "ICP"}));
    EXPECT_EQ(icp.keys(), (QStringList{"mp_cb_probing_density", "mp_cb_proximity", "mp_sb_probing_density",
                                       "mp_sb_proximity"}));
    EXPECT_EQ(general.keys(), (QStringList{"mp_cb_registration_sampling", "mp_sb_registration_sampling"}));

    // Shares nothing with the first form but the JSON object.
    BoundForm opened;
    readParametersJson(opened.parameters, settings);
    EXPECT_DOUBLE_EQ(opened.ui.mp_sb_proximity->value(), 1.5);
    EXPECT_DOUBLE_EQ(opened.ui.mp_sb_probing_density->value(), 0.7);
    EXPECT_DOUBLE_EQ(opened.ui.mp_sb_registration_sampling->value(), 0.12);
    EXPECT_EQ(opened.ui.mp_cb_proximity->currentIndex(), 1);
    EXPECT_EQ(opened.ui.mp_cb_probing_density->currentIndex(), 2);
    EXPECT_EQ(opened.ui.mp_cb_registration_sampling->currentIndex(), 0);
}

} // namespace
