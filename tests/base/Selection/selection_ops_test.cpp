/*
 * Checks how a list of selection steps decides whether a point is selected, and how such lists are
 * copied, written to JSON and read back. Within a step the volumes are applied in order, each
 * changing the result of those before it; across steps a point is selected as soon as one finished
 * step selects it. A timestamp of -1 marks a step as unfinished, which keeps it out of both the
 * decision and the written JSON. The helpers build small steps from spheres and half spaces whose
 * answers can be worked out by hand. The tests also follow the list's changed flag, which reading
 * clears and copying or inserting sets.
 */
#include "base/Selection/ClipPlaneSelection.h"
#include "base/Selection/SelectionOpsList.h"
#include "base/Selection/SphereSelection.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>
#include <sstream>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

// The default time of 1000 makes a step finished; tests pass -1 for an unfinished one. The step
// holds the same shared volumes it is given, not copies of them.
SelectionOps step(std::initializer_list<SelectionPtr> volumes, int64_t timestamp = 1000)
{
    SelectionOps s;
    s.ops = volumes;
    s.timestamp = timestamp;
    return s;
}

// The centre lies on the x axis. Operator 0 is union and 1 is intersection, so by default a sphere
// adds its interior to the selection.
SelectionPtr sphere(float x, float r, bool inside = true, uint32_t op = 0)
{
    return std::make_shared<SphereSelection>(Vec3f(x, 0, 0), r, inside, op);
}

// The boundary is the plane z = 0 with its normal along +z, so with inside true the half space is
// z >= 0.
SelectionPtr half_space_z(bool inside, uint32_t op)
{
    return std::make_shared<ClipPlaneSelection>(Vec3f(0, 0, 0), Vec3f(0, 0, 1), inside, op);
}

QJsonObject json_of(const SelectionOpsList& list)
{
    QJsonObject o;
    // Writing logs a line for each unfinished step it skips; the capture takes that line.
    LogCapture out;
    list.to_json(o);
    return o;
}

// Points above and below z = 0, both in and out of the unit sphere, two points close to its
// surface at x = 0.9 and 1.1, and two for the sphere around x = 10. The last lies sqrt(0.25 + 1) =
// 1.12 from that centre and so just outside.
const Vec3f kProbe[] = {{0, 0, 0.5f}, {0, 0, -0.5f}, {5, 0, 0.5f}, {5, 0, -0.5f},
                        {0.9f, 0, 0}, {1.1f, 0, 0},  {10, 0, 0},   {10.5f, 0, 1}};

} // namespace

TEST(SelectionOps, SelectionRule)
{
    SelectionOpsList list;
    EXPECT_FALSE(list.is_selected(Vec3f(0, 0, 0))); // empty list
    list.push_back(step({}));                       // a step without volumes selects nothing
    EXPECT_FALSE(list.is_selected(Vec3f(0, 0, 0)));

    // Sphere (inside, union) then plane (inside, intersection): the upper half of the sphere.
    const SelectionOps upper = step({sphere(0, 1), half_space_z(true, 1)});
    // Traced through the step: the sphere sets the state to true, and the plane keeps it because z
    // = 0.5 is in front. At z = -0.5 the plane clears it again. At x = 5 the sphere leaves it
    // false, and an intersection cannot turn it on.
    EXPECT_TRUE(upper.selects(Vec3f(0, 0, 0.5f)));
    EXPECT_FALSE(upper.selects(Vec3f(0, 0, -0.5f)));
    EXPECT_FALSE(upper.selects(Vec3f(5, 0, 0.5f)));

    SelectionOps inverted = upper;
    // The complement of "in the sphere and above the plane" is "outside the sphere or below the
    // plane", so each probe must change its answer.
    inverted.invert();
    for (const Vec3f& p : kProbe)
        EXPECT_NE(inverted.selects(p), upper.selects(p)) << p;
    // The copy was inverted, not the source.
    EXPECT_TRUE(upper.ops[0]->inside);

    // First volume outside-intersection: its operator is ignored, so it selects everything outside it.
    const SelectionOps outside_first = step({sphere(0, 1, false, 1)});
    // Had the operator counted, intersecting with the initial empty selection would have left
    // nothing selected here.
    EXPECT_TRUE(outside_first.selects(Vec3f(5, 0, 0)));
    EXPECT_FALSE(outside_first.selects(Vec3f(0, 0, 0)));

    // Unfinished steps select nothing; two finished steps remove the union of their regions.
    list.push_back(step({sphere(0, 1)}, -1));
    EXPECT_FALSE(list.is_selected(Vec3f(0, 0, 0)));
    list.push_back(step({sphere(0, 1)}));
    list.push_back(step({sphere(10, 1)}));
    EXPECT_TRUE(list.is_selected(Vec3f(0, 0, 0)));
    EXPECT_TRUE(list.is_selected(Vec3f(10, 0, 0)));
    EXPECT_FALSE(list.is_selected(Vec3f(5, 0, 0)));

    SelectionOpsList back;
    back.from_json(json_of(list));
    // Four steps went in. The one without volumes has a valid timestamp, so it is kept along with
    // the two finished spheres.
    EXPECT_EQ(back.size(), 3u); // the unfinished step was dropped
    for (const Vec3f& p : kProbe)
        EXPECT_EQ(back.is_selected(p), list.is_selected(p)) << p;
}

TEST(SelectionOps, CopiesNeverShareVolumes)
{
    SelectionOpsList list;
    list.push_back(step({sphere(0, 1)}, 42));
    // Clearing the flag on the source first shows that the copy sets its own flag and does not
    // just take over the source's.
    list.set_changed(false);
    SelectionOpsList copy(list);
    EXPECT_TRUE(copy.changed());
    EXPECT_FALSE(list.changed());
    EXPECT_NE(copy.steps()[0].ops[0].get(), list.steps()[0].ops[0].get());
    EXPECT_EQ(copy.steps()[0].timestamp, 42);

    SelectionOpsList assigned;
    // Reading an empty object leaves the flag false, so the true seen after the assignment can
    // only come from the assignment.
    assigned.from_json(QJsonObject());
    EXPECT_FALSE(assigned.changed());
    assigned = list;
    EXPECT_TRUE(assigned.changed());
    // Changing a volume through the assigned list would show in the source if both held the same
    // pointer.
    assigned.back().ops[0]->inside = false;
    EXPECT_TRUE(list.steps()[0].ops[0]->inside);

    // Inserting a list's own range into itself.
    list.insert(list.begin(), list.begin(), list.end());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list.steps()[0].ops[0].get(), list.steps()[1].ops[0].get());
    EXPECT_TRUE(list.changed());
}

TEST(SelectionOps, WritingSkipsUnfinishedSteps)
{
    SelectionOpsList list;
    list.push_back(step({sphere(0, 1)}, 1616000000123));
    list.push_back(step({sphere(0, 2)}, -1));
    QJsonObject o;
    LogCapture out;
    list.to_json(o);
    EXPECT_EQ(out.infos(), "Skipping unfinished: -1\n");
    const QJsonArray steps = o.value("selection_ops_list").toArray();
    ASSERT_EQ(steps.size(), 1);
    // The time is written as text, so its 64-bit value does not depend on the precision of a JSON
    // number.
    EXPECT_EQ(steps[0].toObject().value("timestamp").toString(), QString("1616000000123"));
    EXPECT_EQ(steps[0].toObject().value("selection_ops").toArray().size(), 1);
}

TEST(SelectionOps, ReadingTimestamps)
{
    // Time texts carry no zone and are read as local time. Computing the expected value the same
    // way lets the test pass in any time zone.
    const qint64 local =
        QDateTime::fromString("2021/03/17-10:20:30", "yyyy/MM/dd-hh:mm:ss").toMSecsSinceEpoch();
    struct Case
    {
        QJsonValue value;
        // A result of 0 also stands for an unreadable value, so no case here may expect a genuine
        // time of 0; the check on logged errors relies on that.
        int64_t expected;
    };
    // A step read back stays finished: a time that cannot be read becomes 0 and is reported.
    const Case cases[] = {
        {QJsonValue("1616000000123"), 1616000000123},
        {QJsonValue("  -42"), -42},
        {QJsonValue("+7"), 7},
        {QJsonValue(1616000000123.0), 1616000000123}, // a whole number stored as a JSON number
        {QJsonValue("2021/03/17-10:20:30"), local},
        {QJsonValue("2021/03/17-10:20:30.250"), local + 250},
        {QJsonValue("2021-03-17 10:20:30"), local},
        {QJsonValue("12abc"), 0},
        {QJsonValue(""), 0},
        {QJsonValue("99999999999999999999999"), 0},
        {QJsonValue(2.5), 0},
        {QJsonValue("-1"), 0}, // the mark of an unfinished step is never read back as one
        {QJsonValue(), 0},
    };
    for (const Case& c : cases) {
        SelectionOps s;
        // A start value that no case expects: if reading left the field alone, 5 would remain and
        // the comparison would fail.
        s.timestamp = 5;
        LogCapture log;
        s.from_json(QJsonObject{{"timestamp", c.value}, {"selection_ops", QJsonArray()}});
        EXPECT_EQ(s.timestamp, c.expected) << c.value.toString().toStdString();
        EXPECT_TRUE(s.is_finished());
        // An error must be logged exactly when the time fell back to 0, so readable values have to
        // stay silent.
        EXPECT_EQ(log.errors().empty(), c.expected != 0) << c.value.toString().toStdString();
    }
}

TEST(SelectionOps, StepWithUnreadableTimestampIsKeptAndWrittenBack)
{
    // Steps written by other versions: one with a JSON number, one with text no parser knows.
    const char* text = R"({"selection_ops_list": [
        {"timestamp": 1616000000123, "selection_ops": [{"type": 2, "inside": true, "operator": "union",
                                                        "cx": 0, "cy": 0, "cz": 0, "r": 1}]},
        {"timestamp": "yesterday", "selection_ops": [{"type": 2, "inside": true, "operator": "union",
                                                      "cx": 5, "cy": 0, "cz": 0, "r": 1}]}]})";
    // Dropping a step because of its timestamp would bring back the points it had removed, so the
    // unreadable time is replaced and the volumes are kept.
    SelectionOpsList list;
    LogCapture log;
    list.from_json(QJsonDocument::fromJson(text).object());
    ASSERT_EQ(list.size(), 2u);
    // Both deletions stay in force...
    EXPECT_TRUE(list.is_selected(Vec3f(0, 0, 0)));
    EXPECT_TRUE(list.is_selected(Vec3f(5, 0, 0)));
    // ...and both survive the next write.
    QJsonObject o;
    list.to_json(o);
    const QJsonArray steps = o.value("selection_ops_list").toArray();
    ASSERT_EQ(steps.size(), 2);
    // The number from the input comes out as text, while the unreadable word comes out as "0" and
    // not as the original text.
    EXPECT_EQ(steps[0].toObject().value("timestamp").toString(), QString("1616000000123"));
    EXPECT_EQ(steps[1].toObject().value("timestamp").toString(), QString("0"));
    EXPECT_EQ(steps[1].toObject().value("selection_ops").toArray().size(), 1);
}

TEST(SelectionOps, ReadingOlderKeysAndUnknownTypes)
{
    const char* text = R"({
        "selection_ops_list": [
            {"timestamp": "2", "selection_ops": [{"type": 2, "inside": true, "operator": "union", "r": 1},
                                                 {"type": 7, "inside": true},
                                                 {"type": 3, "inside": true, "operator": "intersection", "nz": 2}],
             "lasso_selection_ops": [{"type": 9, "width": 4, "height": 4, "inside": false}]},
            {"timestamp": 3, "selection_ops": []}
        ],
        "lasso_selection_ops_list": [{"timestamp": "1"}]
    })";
    SelectionOpsList list;
    // A step from before the read: if reading added to the list instead of replacing it, the size
    // below would be 4.
    list.push_back(step({sphere(0, 1)}));
    LogCapture err;
    LogCapture out;
    list.from_json(QJsonDocument::fromJson(text).object());
    // Type 7 is the one reported. It is left out, but the plane after it is still read, so an
    // unknown volume does not cost the rest of its step.
    EXPECT_EQ(err.errors(), "unknown selection type. implement. \n");
    EXPECT_FALSE(list.changed());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.steps()[0].timestamp, 1); // the older key comes first
    EXPECT_EQ(list.steps()[1].timestamp, 2);
    EXPECT_EQ(list.steps()[2].timestamp, 3); // a whole-number timestamp stored as a JSON number
    const SelectionOps& s = list.steps()[1];
    // One older lasso, the sphere and the plane. Their order matters because the first volume's
    // operator is ignored and each later one acts on the result so far.
    ASSERT_EQ(s.ops.size(), 3u);
    EXPECT_EQ(s.ops[0]->type(), SelectionBase::ScreenLasso); // the older lassos come first
    EXPECT_FALSE(s.ops[0]->inside);
    EXPECT_EQ(s.ops[1]->type(), SelectionBase::Sphere);
    EXPECT_EQ(s.ops[2]->type(), SelectionBase::ClipPlane);
}

TEST(SelectionOps, ReadScanSelections)
{
    // Builds one stored scan entry: a written list with the scan's name added, and its hash only
    // when one is given. The timestamps differ, so they tell which entry was chosen.
    auto entry = [](const char* name, const char* hash, int64_t ts) {
        SelectionOpsList l;
        l.push_back(step({sphere(0, 1)}, ts));
        QJsonObject o = json_of(l);
        o.insert("scanposName", name);
        if (hash)
            o.insert("scanposHash", hash);
        return o;
    };
    // Three entries share a name, one of them without a hash, and the trailing 17 is not an object
    // and must be passed over.
    const QJsonArray selections{entry("ScanPos001", "aaa", 1), entry("ScanPos002", "bbb", 2),
                                entry("ScanPos001", "ccc", 3), entry("ScanPos001", nullptr, 4), 17};
    struct Case
    {
        const char* name;
        const char* hash;
        bool found;
        int64_t timestamp;
        const char* printed;
    };
    // The printed numbers are the matches by name and then those left after comparing hashes: "3
    // -> 1" finds the entry, "3 -> 0" finds none. The last case shows that names are compared with
    // regard to case.
    const Case cases[] = {
        {"ScanPos002", "zzz", true, 2, ""}, // a single match by name: the hash is not compared
        {"ScanPos001", "ccc", true, 3, "Duplicates detected 3 -> 1\n"},
        {"ScanPos001", "xxx", false, 0, "Duplicates detected 3 -> 0\n"},
        {"scanpos002", "bbb", false, 0, ""},
    };
    for (const Case& c : cases) {
        SelectionOpsList list;
        // The list starts with an unrelated step and a cleared flag. Success must replace the step
        // and leave the flag clear; failure must empty the list and set the flag.
        list.push_back(step({sphere(5, 1)}, 99));
        list.set_changed(false);
        LogCapture out;
        EXPECT_EQ(read_scan_selections(selections, list, c.name, c.hash), c.found) << c.name;
        EXPECT_EQ(out.infos(), c.printed) << c.name;
        if (c.found) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list.steps()[0].timestamp, c.timestamp);
            EXPECT_FALSE(list.changed());
        } else {
            EXPECT_TRUE(list.empty());
            EXPECT_TRUE(list.changed());
        }
    }
}
