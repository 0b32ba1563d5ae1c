// The correspondence statistics panel for a known set of registered scans: values and their texts,
// traffic colours, sorting by each header, undefined values, and lines selecting scans in the tree.

#include "app/Widgets/CorrespondenceStatDialog.h"

#include "../Data/ScanListSupport.h"
#include "app/ScreenshotDir.h"
#include "base/Color/ColorScheme.h"
#include "base/SplatCloud/SplatData.h"
#include "support/StreamCapture.h"

#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;
using Noxa::Test::line_cloud;
using Noxa::Test::make_scan;
using Noxa::Test::StreamCapture;

namespace {

// A scan that is registered with no offsets differs from one that is not registered: the first
// counts as having data and shows n/a, the second is listed as unused.
struct ScanCase
{
    const char* name;
    bool registered;             // holds a correspondence vector (possibly empty)
    std::vector<double> offsets; // partner - point along x, one per correspondence
    int points;                  // registration cloud size
    std::vector<int> samples;    // probing sample indices
    std::vector<int> deleted;    // points marked removed
};

// Matched points are 0, 1, 2, ... in correspondence order.
const std::vector<ScanCase> kSite = {
    {"North", true, {0.015, 0.025, 0.035}, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
    {"South", true, {0.6}, 11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50}, {10}},
    {"East", false, {}, 10, {0, 1}, {}},
    {"West", true, {0.005, 0.007}, 4, {0, 1, 2, 3}, {}},
    {"Empty", true, {}, 5, {}, {}},
};

QColor fixed(int index)
{
    const RGB8 c = colorScheme().fixed[index];
    return QColor(c.r, c.g, c.b);
}

// Builds a panel over the five scans of kSite. Scan ids equal positions in kSite, so the tests can
// use 0 for North up to 4 for Empty.
class StatisticsPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(900, 560);
        toolbox = new QWidget(&window);
        toolbox->setGeometry(0, 0, 900, 48);
        frame = new QWidget(&window);
        frame->setGeometry(0, 0, 900, 560);
        Noxa::Test::make_project(data, "/nonexistent", int(kSite.size()));
        scans.setTreeWidget(&tree);
        for (size_t i = 0; i < kSite.size(); ++i) {
            auto scan = make_scan(int(i), kSite[i].name);
            ASSERT_TRUE(scans.addScan(scan, {}));
            setCase(int(i), kSite[i]);
        }
        dialog = new CorrespondenceStatDialog(&tree, frame, toolbox);
        dialog->setScanList(&scans);
    }
    // The matched points lie at `site` plus (0, k, 0), their partners at `site` plus (offset, k, 0).
    void setCase(int id, const ScanCase& c, const Vec3d& site = Vec3d(0, 0, 0))
    {
        Scan& scan = *scans[size_t(id)];
        // Each call installs a new cloud, so removal marks from an earlier case do not carry over
        // when a test reuses a scan.
        scan.setPointCloud(line_cloud(size_t(c.points)), true);
        RegCloud& reg = *scan.regCloud();
        // Sample indices are stored unchecked and may lie outside the cloud, such as 50 in South's
        // 11 points. Deleted indices must lie inside it, since they address status bits.
        reg.probing_samples.assign(c.samples.begin(), c.samples.end());
        for (int d : c.deleted)
            reg.data->set_status_bit(size_t(d), SplatDataBase::kStatusRemoved, true);
        // Leaves a null pointer for an unregistered scan, which is not the same as an empty
        // vector.
        scan.correspondences.reset();
        if (!c.registered)
            return;
        scan.correspondences = std::make_shared<std::vector<PointCloudReg::Correspondence>>();
        for (size_t k = 0; k < c.offsets.size(); ++k) {
            PointCloudReg::Correspondence corr;
            // The index ties a correspondence to a probing sample: three offsets match samples 0,
            // 1 and 2.
            corr.index = int64_t(k);
            corr.point = site + Vec3d(0.0, double(k), 0.0);
            // Point and partner differ in x only, so their distance is the offset itself, wherever
            // the site lies.
            corr.partner = site + Vec3d(c.offsets[k], double(k), 0.0);
            scan.correspondences->push_back(corr);
        }
    }
    std::vector<QString> column(int c) const
    {
        std::vector<QString> out;
        for (int i = 0; i < dialog->mp_tw_stats->topLevelItemCount(); ++i)
            out.push_back(dialog->mp_tw_stats->topLevelItem(i)->text(c));
        return out;
    }
    // Searches by the stored name, because the visible text may carry a suffix, as in "East
    // (Unused)". Returns null if no line has that name.
    QTreeWidgetItem* line(const QString& name) const
    {
        for (int i = 0; i < dialog->mp_tw_stats->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = dialog->mp_tw_stats->topLevelItem(i);
            if (item->data(0, CorrespondenceStatDialog::NameRole).toString() == name)
                return item;
        }
        return nullptr;
    }
    void clickHeader(int section)
    {
        QHeaderView* header = dialog->mp_tw_stats->header();
        // Aims five pixels inside the left edge of the section, at half height. The click goes to
        // the viewport, which is where a header receives its mouse events.
        const QPoint at(header->sectionViewportPosition(section) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    QWidget window;
    QWidget* toolbox = nullptr;
    QWidget* frame = nullptr;
    ScanProjectData data;
    Noxa::Test::ScanTree tree;
    // Takes the address of data, which therefore has to be declared first.
    ScanPtrVec scans{&data};
    CorrespondenceStatDialog* dialog = nullptr;
};

} // namespace

TEST_F(StatisticsPanel, ShowsValuesTextsAndColoursSortedByErrorLargestFirst)
{
    // The panel can only count as visible while the window around it is shown.
    window.show();
    dialog->slotShow();
    ASSERT_TRUE(dialog->isVisible());

    // Undefined values count as the worst and come first; the unused scan comes last.
    EXPECT_EQ(column(0), (std::vector<QString>{"Empty", "South", "North", "West", "East (Unused)"}));
    // North averages 0.015, 0.025 and 0.035 to 0.025, with a deviation of sqrt(0.0002 / 2) =
    // 0.010. South has a single pair, so dividing by n - 1 gives no deviation.
    EXPECT_EQ(column(1), (std::vector<QString>{"n/a ( n/a )", "0.600m ( n/a )", "0.025m ( 0.010m )",
                                               "0.006m ( 0.001m )", ""}));
    // South: one of its ten undeleted samples (one deleted, one outside the cloud) is matched.
    EXPECT_EQ(column(2), (std::vector<QString>{"n/a", "10 %", "30 %", "50 %", ""}));

    const QColor green = fixed(ColorScheme::Loaded), yellow = fixed(ColorScheme::StatisticsYellow),
                 red = fixed(ColorScheme::StatisticsRed);
    struct Expected
    {
        const char* name;
        QColor error, overlap;
    };
    // Empty is red twice because undefined values rate as worst. North's 0.025 m and 30 % are both
    // yellow, West's 0.006 m and 50 % both green.
    for (const Expected& e : {Expected{"Empty", red, red}, Expected{"South", red, red},
                              Expected{"North", yellow, yellow}, Expected{"West", green, green}}) {
        SCOPED_TRACE(e.name);
        QTreeWidgetItem* item = line(e.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->background(1).color(), e.error);
        EXPECT_EQ(item->background(2).color(), e.overlap);
    }
    EXPECT_EQ(line("East")->background(1).style(), Qt::NoBrush);
    // The role holds the position in the scan list, 2 for East, although its line is the last one.
    EXPECT_EQ(line("East")->data(0, CorrespondenceStatDialog::ScanIndexRole).toInt(), 2);

    const ScanStat& north = dialog->records()[2];
    // The records follow the order of the lines, so this makes sure that entry 2 is North before
    // its numbers are checked.
    ASSERT_EQ(north.scanIndex, 0);
    EXPECT_NEAR(north.meanError, 0.025, 1e-6);
    EXPECT_NEAR(north.deviation, 0.01, 1e-6);
    EXPECT_EQ(north.overlapCount, 3u);
    EXPECT_EQ(north.sampleCount, 10u);
    Noxa::Test::save_screenshot(window.grab().toImage(), "statistics_panel");
}

TEST_F(StatisticsPanel, HeaderClicksSortByOverlapAndByScan)
{
    window.show();
    dialog->slotShow();
    clickHeader(CorrespondenceStatDialog::OverlapColumn);
    EXPECT_EQ(column(0), (std::vector<QString>{"Empty", "South", "North", "West", "East (Unused)"}));
    setCase(0, {"North", true, {0.01}, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}}); // not shown yet
    clickHeader(CorrespondenceStatDialog::ScanColumn);
    // The used scans come in list order (0, 1, 3, 4), not by name. East has index 2 but stays last
    // because it is unused.
    EXPECT_EQ(column(0), (std::vector<QString>{"North", "South", "West", "Empty", "East (Unused)"}));
    EXPECT_EQ(column(1)[0], "0.025m ( 0.010m )"); // sorting re-reads nothing

    // A new registration: the next show computes everything afresh, sorted by error again.
    scans[3]->correspondences.reset();
    dialog->slotShow();
    EXPECT_EQ(column(0), (std::vector<QString>{"Empty", "South", "North", "East (Unused)", "West (Unused)"}));
    EXPECT_EQ(column(1)[2], "0.010m ( n/a )");
    // Of the eleven samples, index 10 lies outside the ten-point cloud, which leaves one match in
    // ten.
    EXPECT_EQ(column(2)[2], "10 %");
}

TEST_F(StatisticsPanel, SelectedLinesSelectExactlyTheirScansInTheTree)
{
    window.show();
    tree.show();
    dialog->slotShow();
    // Selects a scan and the root beforehand, to show that selecting lines replaces the tree's
    // selection instead of adding to it.
    tree.findScanItem(2)->setSelected(true);
    tree.rootItem()->setSelected(true);

    line("South")->setSelected(true);
    line("West")->setSelected(true);
    std::vector<int> selected;
    for (QTreeWidgetItem* item : tree.selectedItems())
        selected.push_back(GroupTreeWidget::scanIdOfItem(item));
    // The order of selectedItems is not something to rely on, so the ids are sorted before
    // comparing.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<int>{1, 3}));
}

TEST_F(StatisticsPanel, WithoutCorrespondencesThePanelStaysHidden)
{
    // The vectors are removed, not just emptied, since a scan with an empty vector still counts as
    // having data.
    for (const ScanPtr& scan : scans)
        scan->correspondences.reset();
    window.show();
    StreamCapture out(std::cout);
    dialog->slotShow();
    // Asks isHidden because it concerns the panel's own state, while isVisible would also depend
    // on its parents.
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_NE(out.text().find("Has no data"), std::string::npos);

    CorrespondenceStatDialog without(&tree, frame, toolbox); // the application's scans: none open
    without.slotShow();
    EXPECT_TRUE(without.isHidden());
}

TEST_F(StatisticsPanel, ValuesOfOneScanWithoutDivisionByZero)
{
    struct Case
    {
        ScanCase scan;
        const char* error;
        const char* overlap;
    };
    // The overlap counts only samples that are undeleted and inside the cloud. "all deleted" has
    // none left and gives n/a, while "none" keeps one unmatched sample and gives 0 %. "index
    // outside" drops sample 7 and matches 1 of 1, and both its pairs still enter the error:
    // sqrt(0.02 / 1) = 0.141.
    const Case cases[] = {
        {{"a", true, {0.01, 0.02, 0.03}, 10, {0, 1, 2, 3}, {}}, "0.020m ( 0.010m )", "75 %"},
        {{"one", true, {0.25}, 10, {0, 1}, {1}}, "0.250m ( n/a )", "100 %"}, // n - 1 = 0
        {{"no samples", true, {0.25, 0.25}, 10, {}, {}}, "0.250m ( 0.000m )", "n/a"},
        {{"all deleted", true, {0.1}, 3, {0, 1}, {0, 1}}, "0.100m ( n/a )", "n/a"},
        {{"none", true, {}, 3, {0}, {}}, "n/a ( n/a )", "0 %"},
        {{"index outside", true, {0.1, 0.3}, 1, {0, 7}, {}}, "0.200m ( 0.141m )", "100 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan.name);
        setCase(0, c.scan);
        // Computes from the scan directly, so the panel need not be shown or refreshed between
        // cases.
        const ScanStat stat = compute_scan_stat(*scans[0], 0);
        EXPECT_TRUE(stat.hasData);
        EXPECT_EQ(error_text(stat), c.error);
        EXPECT_EQ(overlap_text(stat), c.overlap);
    }
}

TEST(ScanStatistics, TrafficLightBoundaries)
{
    const double nan = std::nan("");
    struct Case
    {
        // Each value is tried both as an error in metres and as an overlap in percent. A limit
        // belongs to the worse colour: an error of exactly 0.02 is already yellow, an overlap of
        // exactly 30 is still yellow.
        double value;
        TrafficLight error, overlap;
    };
    for (const Case& c :
         {Case{0.0199, TrafficLight::Green, TrafficLight::Red},
          Case{0.02, TrafficLight::Yellow, TrafficLight::Red},
          Case{0.5999, TrafficLight::Yellow, TrafficLight::Red},
          Case{0.6, TrafficLight::Red, TrafficLight::Red}, Case{10.0, TrafficLight::Red, TrafficLight::Red},
          Case{10.01, TrafficLight::Red, TrafficLight::Yellow},
          Case{30.0, TrafficLight::Red, TrafficLight::Yellow},
          Case{30.01, TrafficLight::Red, TrafficLight::Green},
          Case{nan, TrafficLight::Red, TrafficLight::Red}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(error_light(c.value), c.error);
        EXPECT_EQ(overlap_light(c.value), c.overlap);
    }
}

// The same pairs in a georeferenced project, at national-grid coordinates, give the numbers and
// texts they give at the origin (from floats, the distances came out in steps of half a metre).
TEST_F(StatisticsPanel, AGeoreferencedSiteShowsTheSameNumbersAsAtTheOrigin)
{
    window.show();
    dialog->slotShow();
    // A copy, because the next slotShow replaces the records it is to be compared with.
    const std::vector<ScanStat> near = dialog->records();
    const std::vector<QString> errors = column(1), overlaps = column(2);

    for (size_t i = 0; i < kSite.size(); ++i)
        setCase(int(i), kSite[i], Vec3d(512345.0, 5412345.0, 312.0));
    dialog->slotShow();
    const std::vector<ScanStat>& far = dialog->records();
    ASSERT_EQ(far.size(), near.size());
    for (size_t i = 0; i < near.size(); ++i) {
        SCOPED_TRACE(kSite[size_t(near[i].scanIndex)].name);
        EXPECT_EQ(far[i].scanIndex, near[i].scanIndex);
        for (const auto& [f, n] : {std::pair{far[i].meanError, near[i].meanError},
                                   std::pair{far[i].deviation, near[i].deviation}}) {
            // NaN never equals itself, so undefined values are compared by their state, and the
            // numeric check is left to defined ones.
            EXPECT_EQ(std::isnan(f), std::isnan(n));
            // Doubles near 512345 are about 6e-11 apart, so rounding of the large x coordinates
            // stays far below this tolerance.
            if (!std::isnan(n))
                EXPECT_NEAR(f, n, 1e-8);
        }
        EXPECT_EQ(far[i].overlapCount, near[i].overlapCount);
    }
    EXPECT_EQ(column(1), errors);
    EXPECT_EQ(column(2), overlaps);
    // A fixed text for North as well, so that two equally wrong runs could not pass by agreeing
    // with each other.
    EXPECT_EQ(column(1)[2], "0.025m ( 0.010m )");
}
