// Reopening a project restores its registration settings: values typed in expert mode come back
// with expert mode on, instead of being replaced by the presets of the restored combo boxes.

#include "app/Widgets/RegistrationSettingsRestore.h"

#include "app/Data/AppData.h"
#include "app/Widgets/MainWindowForm.h"
#include "app/Widgets/RegistrationParameterBindings.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

using namespace Noxa;

namespace {

// The form bound to its own application data, with a preset that, like the window's, sets the
// spin boxes from the combo boxes on every change unless expert mode is on.
class RestoreForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui.setupUi(&window);
        bind_registration_parameters(data.guiParameters, ui);
        for (QComboBox* box : {ui.mp_cb_proximity, ui.mp_cb_probing_density, ui.mp_cb_registration_sampling})
            QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), [this] { preset(); });
        for (QDoubleSpinBox* box : spins())
            QObject::connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), [this] { preset(); });
        ASSERT_TRUE(data.createProject(dir.filePath("site.tgx")));
    }

    void preset()
    {
        ++preset_runs;
        if (ui.mp_actionRegisterExpertMode->isChecked())
            return;
        const int area = ui.mp_cb_probing_density->currentIndex();
        ui.mp_sb_probing_density->setValue(0.15 + 0.2 * area);
        ui.mp_sb_proximity->setValue(0.4 + 0.1 * area + 0.05 * ui.mp_cb_proximity->currentIndex());
        ui.mp_sb_registration_sampling->setValue(0.05 +
                                                 0.01 * ui.mp_cb_registration_sampling->currentIndex());
    }

    std::array<QDoubleSpinBox*, 3> spins() const
    {
        return {ui.mp_sb_proximity, ui.mp_sb_probing_density, ui.mp_sb_registration_sampling};
    }
    std::array<double, 3> values() const
    {
        return {ui.mp_sb_proximity->value(), ui.mp_sb_probing_density->value(),
                ui.mp_sb_registration_sampling->value()};
    }
    void setCombos(int proximity, int area, int sampling)
    {
        ui.mp_cb_proximity->setCurrentIndex(proximity);
        ui.mp_cb_probing_density->setCurrentIndex(area);
        ui.mp_cb_registration_sampling->setCurrentIndex(sampling);
    }

    QTemporaryDir dir;
    QMainWindow window;
    Ui_MainWindow ui;
    AppData data;
    int preset_runs = 0;
};

TEST_F(RestoreForm, TypedValuesComeBackInExpertModePresetValuesInSimpleMode)
{
    struct Case
    {
        const char* what;
        bool typed; // values typed in expert mode, else the presets of the combo boxes
        bool expert_after;
    };
    for (const Case& c : {Case{"typed", true, true}, Case{"presets", false, false}}) {
        SCOPED_TRACE(c.what);
        ui.mp_actionRegisterExpertMode->setChecked(false);
        setCombos(1, 2, 0);
        preset(); // also when the combo boxes were there already
        if (c.typed) {
            ui.mp_actionRegisterExpertMode->setChecked(true);
            ui.mp_sb_proximity->setValue(1.23);
            ui.mp_sb_probing_density->setValue(0.07);
            ui.mp_sb_registration_sampling->setValue(0.11);
        }
        const std::array<double, 3> saved = values();
        ASSERT_TRUE(data.saveProject());

        // Closing the project returns the form to its defaults with expert mode off.
        ui.mp_actionRegisterExpertMode->setChecked(false);
        setCombos(0, 0, 1);
        ASSERT_NE(values(), saved);

        preset_runs = 0;
        EXPECT_TRUE(restore_registration_settings(data, ui, [this] { preset(); }));
        EXPECT_EQ(values(), saved);
        EXPECT_EQ(ui.mp_cb_proximity->currentIndex(), 1);
        EXPECT_EQ(ui.mp_cb_probing_density->currentIndex(), 2);
        EXPECT_EQ(ui.mp_cb_registration_sampling->currentIndex(), 0);
        EXPECT_EQ(ui.mp_actionRegisterExpertMode->isChecked(), c.expert_after);
        // The presets ran after the read, so the scan list has the restored values.
        EXPECT_GE(preset_runs, 1);
    }
}

TEST_F(RestoreForm, NothingReadLeavesTheFormAsItIs)
{
    AppData none; // no project open
    bind_registration_parameters(none.guiParameters, ui);
    setCombos(1, 1, 2);
    const std::array<double, 3> before = values();
    EXPECT_FALSE(restore_registration_settings(none, ui, [this] { preset(); }));
    EXPECT_EQ(values(), before);
    EXPECT_EQ(ui.mp_cb_registration_sampling->currentIndex(), 2);
    EXPECT_FALSE(ui.mp_actionRegisterExpertMode->isChecked());
}

} // namespace
