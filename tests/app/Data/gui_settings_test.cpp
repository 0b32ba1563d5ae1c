/*
 * Checks how a list of bound widgets and one float is written to and read from a JSON object that
 * holds one member object per group. The fixture binds three combo boxes, three spin boxes and an
 * offset and gives them known starting values; the tests then compare the controls, or the written
 * object, with expected values. The last test also sends the settings through a project file on
 * disk. Qt widgets need a QApplication, which has to exist before the fixture is constructed.
 */
#include "app/Data/GuiSettings.h"
#include "base/File/JsonStore.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace Noxa;

namespace {

// The registration settings and the viewer's offset, registered in the program's order.
class RegistrationSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Three items make the indices 0 to 2 valid, which covers every index the tests set or
        // read back.
        for (QComboBox* c : {&cb_proximity, &cb_probing, &cb_sampling})
            c->addItems({"small", "medium", "large"});
        for (QDoubleSpinBox* s : {&sb_proximity, &sb_probing, &sb_sampling})
            s->setRange(0.0, 1000.0);
        // Members of one group are not adjacent here (General, ICP, ICP, General, ...), so writing
        // has to merge them into one object per group.
        addParameter(list, &offset, "m_splat_size_offset", "General");
        addParameter(list, &sb_proximity, "mp_sb_proximity", "ICP");
        addParameter(list, &sb_probing, "mp_sb_probing_density", "ICP");
        addParameter(list, &sb_sampling, "mp_sb_registration_sampling", "General");
        addParameter(list, &cb_proximity, "mp_cb_proximity", "ICP");
        addParameter(list, &cb_probing, "mp_cb_probing_density", "ICP");
        addParameter(list, &cb_sampling, "mp_cb_registration_sampling", "General");
        // The spin boxes keep Qt's default two decimals, so 0.01 is held unrounded; 0.75 is exact
        // as a float and so equals the double 0.75 in the JSON.
        set_values(1, 2, 0, 0.5, 12.0, 0.01, 0.75f);
    }
    void set_values(int c0, int c1, int c2, double s0, double s1, double s2, float f)
    {
        cb_proximity.setCurrentIndex(c0);
        cb_probing.setCurrentIndex(c1);
        cb_sampling.setCurrentIndex(c2);
        sb_proximity.setValue(s0);
        sb_probing.setValue(s1);
        sb_sampling.setValue(s2);
        offset = f;
    }
    void expect_values(int c0, int c1, int c2, double s0, double s1, double s2, float f)
    {
        EXPECT_EQ(cb_proximity.currentIndex(), c0);
        EXPECT_EQ(cb_probing.currentIndex(), c1);
        EXPECT_EQ(cb_sampling.currentIndex(), c2);
        EXPECT_DOUBLE_EQ(sb_proximity.value(), s0);
        EXPECT_DOUBLE_EQ(sb_probing.value(), s1);
        EXPECT_DOUBLE_EQ(sb_sampling.value(), s2);
        EXPECT_EQ(offset, f);
    }

    QComboBox cb_proximity, cb_probing, cb_sampling;
    QDoubleSpinBox sb_proximity, sb_probing, sb_sampling;
    float offset = 0;
    // Declared after the widgets and the offset, so it is destroyed before the objects whose
    // addresses it was given.
    ParameterList list;
};

} // namespace

TEST_F(RegistrationSettings, WritesOneObjectPerGroup)
{
    // ICP starts as a string and must end as an object, while Other belongs to no parameter and
    // must survive.
    QJsonObject out{{"Other", 1}, {"ICP", "replaced"}};
    EXPECT_TRUE(writeParametersJson(list, out));
    const QJsonObject expected{{"Other", 1},
                               {"General", QJsonObject{{"m_splat_size_offset", 0.75},
                                                       {"mp_cb_registration_sampling", 0},
                                                       {"mp_sb_registration_sampling", 0.01}}},
                               {"ICP", QJsonObject{{"mp_cb_probing_density", 2},
                                                   {"mp_cb_proximity", 1},
                                                   {"mp_sb_probing_density", 12.0},
                                                   {"mp_sb_proximity", 0.5}}}};
    EXPECT_EQ(out, expected) << QJsonDocument(out).toJson().toStdString();

    QJsonObject none;
    EXPECT_TRUE(writeParametersJson(ParameterList(), none));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(RegistrationSettings, ReadTable)
{
    struct Values
    {
        int c0, c1, c2;
        double s0, s1, s2;
        float f;
    };
    const Values before{1, 2, 0, 0.5, 12.0, 0.01, 0.75f};
    struct Case
    {
        const char* what;
        QJsonObject in;
        Values after;
    };
    // A group that is absent leaves the offset at 0.75, but a group that is present without the
    // name sets it to 0. A group of the wrong type, such as the number 5, acts like an empty
    // object. Reading returns true in every case.
    const Case cases[] = {
        {"no settings", QJsonObject(), before},
        {"only ICP",
         QJsonObject{{"ICP", QJsonObject{{"mp_cb_proximity", 0}, {"mp_sb_proximity", 3.0}}}},
         {0, 2, 0, 3.0, 12.0, 0.01, 0.75f}},
        // the widgets keep their values; the float takes 0 when its name is missing from its group
        {"General without names",
         QJsonObject{{"General", QJsonObject{{"x", 1}}}},
         {1, 2, 0, 0.5, 12.0, 0.01, 0.0f}},
        {"group that is not an object",
         QJsonObject{{"General", 5}, {"ICP", QJsonArray({1, 2})}},
         {1, 2, 0, 0.5, 12.0, 0.01, 0.0f}},
        {"unknown groups and names", QJsonObject{{"Viewer", QJsonObject{{"mp_cb_proximity", 2}}}}, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same values, since the one before may have changed the
        // controls.
        set_values(before.c0, before.c1, before.c2, before.s0, before.s1, before.s2, before.f);
        EXPECT_TRUE(readParametersJson(list, c.in));
        const Values& a = c.after;
        expect_values(a.c0, a.c1, a.c2, a.s0, a.s1, a.s2, a.f);
    }
}

TEST_F(RegistrationSettings, RoundTripThroughTheProjectFileRestoresEveryWidget)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/site.tgx";
    QJsonObject gui;
    writeParametersJson(list, gui);
    ASSERT_TRUE(
        saveJsonRoot(path, QJsonObject{{"Version", 1}, {"GUISettings", gui}}, json_option::plain_json));

    // Every control now differs from what was saved, so a value that is not restored shows up.
    set_values(0, 0, 2, 99.0, 1.0, 5.0, -3.0f);
    // The spies start after the values were scrambled, so they count only what reading emits. One
    // read may emit more than once, hence the lower bound of 1.
    QSignalSpy combo_spy(&cb_probing, QOverload<int>::of(&QComboBox::currentIndexChanged));
    QSignalSpy spin_spy(&sb_probing, QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    QJsonObject root;
    ASSERT_TRUE(loadJsonRoot(path, root));
    EXPECT_TRUE(readParametersJson(list, root["GUISettings"].toObject()));
    expect_values(1, 2, 0, 0.5, 12.0, 0.01, 0.75f);
    // reading announces the values, so that dependent settings follow
    EXPECT_GE(combo_spy.count(), 1);
    EXPECT_GE(spin_spy.count(), 1);
}
