/*
 * Checks one parameter at a time as it moves a combo box, a spin box or a float to and from JSON,
 * QSettings and an INI file. The fixture binds one target of each kind in a fixed order, and the
 * tests change the targets directly, then read or write through the parameter list. Missing and
 * malformed input is treated differently per format and per kind, and the case tables pin this
 * down together with the signals that listeners receive.
 */
#include "app/Data/Parameter.h"
#include "base/Utils/INIFile.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace Noxa;

namespace {

// Holds the three targets and the list bound to them. The list is the last member, so it goes
// before the widgets its parameters point to.
class BoundWidgets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        combo.addItems({"Room-scale", "Building", "Stadium-scale"});
        combo.setCurrentIndex(1);
        spin.setRange(0.001, 100.0);
        // With the default two decimals the minimum 0.001 would round to 0, and 12.125 could not
        // be held exactly.
        spin.setDecimals(3);
        spin.setValue(0.5);
        addParameter(list, &combo, "mp_cb_proximity", "ICP");
        addParameter(list, &spin, "mp_sb_proximity", "ICP");
        addParameter(list, &offset, "m_splat_size_offset", "General");
    }
    // These accessors rely on the order of the addParameter calls in SetUp: combo box 0, spin box
    // 1, float 2.
    ParameterBase& combo_p() { return *list[0]; }
    ParameterBase& spin_p() { return *list[1]; }
    ParameterBase& float_p() { return *list[2]; }

    QComboBox combo;
    QDoubleSpinBox spin;
    float offset = 0.25f;
    ParameterList list;
};

} // namespace

TEST_F(BoundWidgets, AddParameterAppendsInOrder)
{
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->name(), "mp_cb_proximity");
    EXPECT_EQ(list[1]->group(), "ICP");
    EXPECT_EQ(list[2]->group(), "General");
    EXPECT_FALSE(list[2]->flag());
    // The parameter keeps the address of the widget itself, so reading changes the box that was
    // registered.
    EXPECT_EQ(dynamic_cast<ParameterImpl<QComboBox>*>(list[0].get())->target(), &combo);
}

TEST_F(BoundWidgets, ComboBoxReadsJson)
{
    struct Case
    {
        const char* what;
        QJsonObject in;
        int index;   // afterwards
        int emitted; // currentIndexChanged(int) signals
    };
    // Starting from index 1, reading 2 emits twice: once because the index changes and once
    // explicitly. Reading 1 again gives only the explicit signal. A string or a fraction becomes
    // 0, which is a valid index, so it is applied; 7 and -1 are not valid and leave both index and
    // listeners alone.
    const Case cases[] = {
        {"missing name", QJsonObject{{"other", 2}}, 1, 0},
        {"same index: listeners run all the same", QJsonObject{{"mp_cb_proximity", 1}}, 1, 1},
        {"new index: the box's own signal and the explicit one", QJsonObject{{"mp_cb_proximity", 2}}, 2, 2},
        {"not a number counts as 0", QJsonObject{{"mp_cb_proximity", "2"}}, 0, 2},
        {"fraction counts as 0", QJsonObject{{"mp_cb_proximity", 1.5}}, 0, 2},
        {"index beyond the items is ignored", QJsonObject{{"mp_cb_proximity", 7}}, 1, 0},
        {"negative index is ignored", QJsonObject{{"mp_cb_proximity", -1}}, 1, 0},
    };
    for (const Case& c : cases) {
        combo.setCurrentIndex(1);
        // Created after the reset to index 1, so that the reset is not counted.
        QSignalSpy spy(&combo, QOverload<int>::of(&QComboBox::currentIndexChanged));
        combo_p().readJson(c.in);
        EXPECT_EQ(combo.currentIndex(), c.index) << c.what;
        EXPECT_EQ(spy.count(), c.emitted) << c.what;
        if (!spy.isEmpty())
            EXPECT_EQ(spy.last().at(0).toInt(), c.index) << c.what;
    }
}

TEST_F(BoundWidgets, SpinBoxAndFloatReadJson)
{
    struct Case
    {
        const char* what;
        QJsonValue value; // undefined: the name is missing
        double spin_after;
        float float_after;
        int emitted;
    };
    // The float has no range: 1000 is stored as it is, while the spin box stops at 100. The text
    // "3" counts as 0, which the spin box raises to its minimum of 0.001.
    const Case cases[] = {
        {"missing name", QJsonValue(QJsonValue::Undefined), 0.5, 0.0f, 0},
        {"value", 2.5, 2.5, 2.5f, 1},
        {"same value: listeners run all the same", 0.5, 0.5, 0.5f, 1},
        {"beyond the range: clamped", 1000.0, 100.0, 1000.0f, 1},
        {"not a number counts as 0", "3", 0.001, 0.0f, 1},
    };
    for (const Case& c : cases) {
        spin.setValue(0.5);
        offset = 0.25f;
        QJsonObject in;
        // An undefined value stands for a missing name, so neither key is inserted: the spin box
        // keeps 0.5 while the float drops from 0.25 to 0.
        if (!c.value.isUndefined()) {
            in["mp_sb_proximity"] = c.value;
            in["m_splat_size_offset"] = c.value;
        }
        QSignalSpy spy(&spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged));
        spin_p().readJson(in);
        float_p().readJson(in);
        EXPECT_DOUBLE_EQ(spin.value(), c.spin_after) << c.what;
        EXPECT_EQ(offset, c.float_after) << c.what;
        // Only a minimum, as a changed value may be announced by the box and again explicitly.
        // When nothing is expected, the count must be exactly 0.
        ASSERT_GE(spy.count(), c.emitted) << c.what;
        if (c.emitted > 0)
            EXPECT_DOUBLE_EQ(spy.last().at(0).toDouble(), c.spin_after)
                << "listeners get the value the box holds";
        else
            EXPECT_EQ(spy.count(), 0) << c.what;
    }
}

TEST_F(BoundWidgets, WriteJsonReplacesTheMember)
{
    combo.setCurrentIndex(2);
    spin.setValue(12.125);
    // 12.125 and -1.5 are exact in binary, so they can be compared with the literals below without
    // a tolerance.
    offset = -1.5f;
    QJsonObject o{{"mp_cb_proximity", "old"}, {"keep", true}};
    for (const auto& p : list)
        p->writeJson(o);
    EXPECT_EQ(o, (QJsonObject{{"mp_cb_proximity", 2},
                              {"mp_sb_proximity", 12.125},
                              {"m_splat_size_offset", -1.5},
                              {"keep", true}}));
    EXPECT_TRUE(o["mp_cb_proximity"].isDouble());
}

TEST_F(BoundWidgets, SettingsRoundTrip)
{
    QTemporaryDir tmp;
    QSettings settings(tmp.path() + "/settings.ini", QSettings::IniFormat);
    combo.setCurrentIndex(2);
    spin.setValue(7.5);
    offset = 3.0f;
    for (const auto& p : list)
        p->writeSettings(settings);
    // The targets are moved away from the stored values first; otherwise a read that did nothing
    // would pass.
    combo.setCurrentIndex(0);
    spin.setValue(1.0);
    offset = 0.0f;
    for (const auto& p : list)
        p->readSettings(settings);
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_DOUBLE_EQ(spin.value(), 7.5);
    EXPECT_EQ(offset, 3.0f);

    // nothing stored: the widgets keep their values, the float becomes 0
    QSettings empty(tmp.path() + "/empty.ini", QSettings::IniFormat);
    for (const auto& p : list)
        p->readSettings(empty);
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_DOUBLE_EQ(spin.value(), 7.5);
    EXPECT_EQ(offset, 0.0f);
}

TEST_F(BoundWidgets, IniRoundTrip)
{
    QTemporaryDir tmp;
    const std::string path = (tmp.path() + "/params.ini").toStdString();
    {
        // The writer is closed before a second INIFile opens the same path, so the values read
        // below have to come from the file.
        INIFile ini;
        ASSERT_TRUE(ini.open(path, true));
        combo.setCurrentIndex(0);
        spin.setValue(42.0);
        offset = 2.5f;
        for (const auto& p : list)
            p->writeIni(ini);
        ini.close();
    }
    combo.setCurrentIndex(2);
    spin.setValue(1.0);
    offset = 0.0f;
    INIFile ini;
    ASSERT_TRUE(ini.open(path));
    for (const auto& p : list)
        p->readIni(ini);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_DOUBLE_EQ(spin.value(), 42.0);
    EXPECT_EQ(offset, 2.5f);

    // text that is not a number leaves every kind unchanged
    ini.setString("ICP", "mp_cb_proximity", "many");
    ini.setString("ICP", "mp_sb_proximity", "lots");
    ini.setString("General", "m_splat_size_offset", "x");
    for (const auto& p : list)
        p->readIni(ini);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_DOUBLE_EQ(spin.value(), 42.0);
    EXPECT_EQ(offset, 2.5f);
}
