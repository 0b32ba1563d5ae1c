// The main window's scene, view and registration-setting commands on a window that is never
// shown: presets and the expert form, framing a box, the camera target and flights, the base plane
// with its clip planes, the next-scan and selection toggles, the correspondence display, picks
// and tree selections, and the Help menu.

#include "app/Widgets/MainWindow.h"

#include "app/Widgets/IdButton.h"
#include "app/Widgets/MainWindowTestHome.h"

#include "app/Control/InteractionBase.h"
#include "app/Data/AppData.h"
#include "app/Data/ScanListSupport.h"
#include "app/ModalDriver.h"
#include "app/Startup/AppIdentity.h"
#include "app/Startup/Startup.h"
#include "app/Widgets/StatusBar.h"
#include "app/WindowTestSuite.h"
#include "gl/Camera/CameraModifierExtern.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/GLCamera.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "resources/Resources.h"
#include "support/StreamCapture.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QSettings>
#include <QSignalBlocker>
#include <QSignalSpy>

#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <set>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

// Receives the addresses the desktop would open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

class MainWindowScene : public Noxa::Test::WindowTestSuite
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        window = std::make_unique<MainWindow>();
        form = &window->form();
    }
    void TearDown() override
    {
        AppData::instance().clear();
        window.reset();
    }

    // n scans at the given positions (scan i at positions[i], or the origin), bound to the
    // window's tree with their boxes unticked.
    ScanPtrVec& addScans(int n, const std::vector<Vec3d>& positions = {})
    {
        ScanPtrVec& scans = AppData::instance().scans;
        for (int i = 0; i < n; ++i) {
            double pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            if (size_t(i) < positions.size())
                for (int k = 0; k < 3; ++k)
                    pose[12 + k] = positions[size_t(i)][k];
            EXPECT_TRUE(scans.addScan(std::make_shared<Scan>(i, QString("Scan %1").arg(i), pose), {}));
        }
        return scans;
    }

    // The text of the status bar's info with that key; empty when none shows.
    QString notice(const QString& key) const
    {
        for (const StatusBarInfo& info : window->status()->infos())
            if (info.key == key)
                return info.text;
        return QString();
    }

    static std::set<int> checked(int column)
    {
        std::vector<int> ids;
        AppData::instance().scans.getCheckedIds(column, ids);
        return std::set<int>(ids.begin(), ids.end());
    }

    static void expectNear(const Vec3d& actual, const Vec3d& expected, double tolerance)
    {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(actual[k], expected[k], tolerance) << "coordinate " << k;
    }

    std::unique_ptr<MainWindow> window;
    Ui_MainWindow* form = nullptr;
};

TEST_F(MainWindowScene, PresetsFillTheSpinBoxesAndReachTheScanList)
{
    struct Case
    {
        int area, distance, resolution;
        double probing, proximity, sampling;
    };
    // 0.015 shows as 0.01, 0.025 as 0.03; indices past a list count as its last entry.
    const Case cases[] = {
        {1, 1, 2, 0.30, 0.10, 0.03}, {0, 0, 2, 0.15, 0.40, 0.01}, {0, 1, 1, 0.15, 0.10, 0.03},
        {2, 1, 0, 0.70, 0.15, 0.20}, {1, 0, 1, 0.30, 0.50, 0.05}, {2, 0, 2, 0.70, 0.80, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area << c.distance << c.resolution);
        form->mp_cb_probing_density->setCurrentIndex(c.area);
        form->mp_cb_proximity->setCurrentIndex(c.distance);
        form->mp_cb_registration_sampling->setCurrentIndex(c.resolution);
        EXPECT_DOUBLE_EQ(form->mp_sb_probing_density->value(), c.probing);
        EXPECT_DOUBLE_EQ(form->mp_sb_proximity->value(), c.proximity);
        EXPECT_DOUBLE_EQ(form->mp_sb_registration_sampling->value(), c.sampling);
        EXPECT_FLOAT_EQ(AppData::instance().scans.registrationSampling(), float(c.sampling));
    }
    // The spin boxes stay connected after the slot has set them.
    form->mp_sb_proximity->setValue(0.42);
    EXPECT_DOUBLE_EQ(form->mp_sb_proximity->value(), 0.80); // the simple form puts the preset back
}

TEST_F(MainWindowScene, ExpertModeKeepsTypedValuesWhateverTheCombosSay)
{
    form->mp_actionRegisterExpertMode->setChecked(true);
    form->mp_sb_probing_density->setValue(0.77);
    form->mp_sb_proximity->setValue(0.33);
    form->mp_sb_registration_sampling->setValue(0.12);
    // As a project restores its values: combo boxes after the spin boxes.
    form->mp_cb_probing_density->setCurrentIndex(2);
    form->mp_cb_proximity->setCurrentIndex(1);
    form->mp_cb_registration_sampling->setCurrentIndex(0);
    EXPECT_DOUBLE_EQ(form->mp_sb_probing_density->value(), 0.77);
    EXPECT_DOUBLE_EQ(form->mp_sb_proximity->value(), 0.33);
    EXPECT_DOUBLE_EQ(form->mp_sb_registration_sampling->value(), 0.12);
    // The typed values are the registration's.
    EXPECT_FLOAT_EQ(AppData::instance().scans.registrationSampling(), 0.12f);

    // Switching the form shows the other widgets and texts but applies no preset.
    window->slotRegistrationModeUpdate();
    EXPECT_EQ(form->mp_l_probing_density->text(), QStringLiteral("Probe density"));
    EXPECT_EQ(
        form->mp_l_proximity->toolTip(),
        QStringLiteral("Maximal distance between clouds to generate an attraction force between them."));
    EXPECT_TRUE(form->mp_cb_proximity->isHidden());
    EXPECT_FALSE(form->mp_sb_proximity->isHidden());
    form->mp_actionRegisterExpertMode->setChecked(false);
    window->slotRegistrationModeUpdate();
    EXPECT_EQ(form->mp_l_probing_density->text(), QStringLiteral("Area size"));
    EXPECT_TRUE(form->mp_l_probing_density->toolTip().isEmpty());
    EXPECT_FALSE(form->mp_cb_registration_sampling->isHidden());
    EXPECT_TRUE(form->mp_sb_registration_sampling->isHidden());
    EXPECT_GE(form->mp_sb_registration_sampling->minimumWidth(), form->mp_cb_registration_sampling->width());
    EXPECT_DOUBLE_EQ(form->mp_sb_proximity->value(), 0.33);
}

TEST_F(MainWindowScene, FittingABoxPlacesTheOrbitCameraAndSizesTheBasePlane)
{
    window->fitViewToBox(Vec3f(-10, -10, 0), Vec3f(10, 10, 4), 40.0);
    Vec3d position, target, up;
    window->cameraPositionTarget()->getPositionTargetUp(position, target, up);
    expectNear(position, Vec3d(0, -9.18, 12.94), 0.01);
    expectNear(target, Vec3d(0, 0, 2), 1e-6);
    EXPECT_NEAR(window->sceneObserver()->sceneSize(), 14.28, 0.01);
    // Three half diagonals of the box.
    EXPECT_NEAR(AppData::instance().basePlane.size, 42.85, 0.01);
    EXPECT_NEAR(window->viewerOverlays().interaction.base_plane_size, 42.85, 0.01);

    // The same box in national-grid coordinates: the camera stands as far from it, to the
    // millimetre, and the planes are as large (not thousands of kilometres).
    const Vec3d offset(512345.0, 5412345.0, 312.0);
    window->fitViewToBox(Vec3d(-10, -10, 0) + offset, Vec3d(10, 10, 4) + offset, 40.0);
    Vec3d geo_position, geo_target;
    window->cameraPositionTarget()->getPositionTargetUp(geo_position, geo_target, up);
    expectNear(geo_position - offset, position, 1e-6);
    expectNear(geo_target - offset, target, 1e-6);
    EXPECT_NEAR(window->sceneObserver()->sceneSize(), 14.28, 0.01);
    EXPECT_NEAR(AppData::instance().basePlane.size, 42.85, 0.01);
    window->fitViewToBox(Vec3f(-10, -10, 0), Vec3f(10, 10, 4), 40.0);

    // Without loaded clouds the scene box is invalid: the camera stays.
    StreamCapture out(std::cout);
    window->slotSetSceneView();
    Vec3d after_position, after_target;
    window->cameraPositionTarget()->getPositionTargetUp(after_position, after_target, up);
    expectNear(after_position, position, 1e-12);
    expectNear(after_target, target, 1e-12);
    EXPECT_EQ(out.text().find("slotSetSceneView"), std::string::npos);
}

TEST_F(MainWindowScene, NextScanShowsAndFreesTheScanAfterTheLastShown)
{
    struct Case
    {
        std::set<int> shown, moveable, expectShown, expectMoveable;
    };
    const Case cases[] = {
        {{0, 2}, {0, 1, 2}, {0, 2, 3}, {3}},
        {{4}, {0, 1, 4}, {4}, {}},
        {{}, {}, {0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first shown " << (c.shown.empty() ? -1 : *c.shown.begin()));
        AppData::instance().scans.clear();
        ScanPtrVec& scans = addScans(5);
        for (int id : c.shown)
            scans.setShown(id, true);
        for (int id : c.moveable)
            scans.setMoveable(id, true);
        window->slotNextScanClicked();
        EXPECT_EQ(checked(ScanPtrVec::ShowColumn), c.expectShown);
        EXPECT_EQ(checked(ScanPtrVec::MoveColumn), c.expectMoveable);
    }
    // With no scan at all nothing happens.
    AppData::instance().scans.clear();
    window->slotNextScanClicked();
    EXPECT_TRUE(checked(ScanPtrVec::ShowColumn).empty());
}

TEST_F(MainWindowScene, SelectionTogglesSwitchTextsAndBack)
{
    QAction* show = form->mp_actionViewToggleShowSelection;
    QAction* move = form->mp_actionViewToggleMoveSelection;
    show->setData(
        "Show Selected;Show selected scans only;Restore previous Show;Restore show states as previously "
        "defined");
    move->setData(
        "Move Selected;Move selected scans only;Restore previous Move;Restore move states as previously "
        "defined");
    ScanPtrVec& scans = addScans(3);
    scans.setShown(0, true);
    scans.setShown(2, true);
    scans.setMoveable(0, true);

    // Nothing selected: nothing to restrict to, the texts stay.
    window->slotToggleShowSelection();
    EXPECT_EQ(show->text(), QStringLiteral("Show Selected"));

    form->mp_tw_scan_positions->findScanItem(1)->setSelected(true);
    window->slotToggleShowSelection();
    EXPECT_EQ(show->text(), QStringLiteral("Restore previous Show"));
    EXPECT_EQ(show->toolTip(), QStringLiteral("Restore show states as previously defined"));
    EXPECT_EQ(checked(ScanPtrVec::ShowColumn), std::set<int>({1}));
    window->slotToggleShowSelection();
    EXPECT_EQ(show->text(), QStringLiteral("Show Selected"));
    EXPECT_EQ(show->toolTip(), QStringLiteral("Show selected scans only"));
    EXPECT_EQ(checked(ScanPtrVec::ShowColumn), std::set<int>({0, 2}));

    window->slotToggleMoveSelection();
    EXPECT_EQ(move->text(), QStringLiteral("Restore previous Move"));
    EXPECT_EQ(checked(ScanPtrVec::MoveColumn), std::set<int>({1}));
    window->slotToggleMoveSelection();
    EXPECT_EQ(move->text(), QStringLiteral("Move Selected"));
    EXPECT_EQ(checked(ScanPtrVec::MoveColumn), std::set<int>({0}));
}

TEST_F(MainWindowScene, BasePlaneSitsOnTheMoveableShownScansAndKeepsASliceAroundIt)
{
    ScanPtrVec& scans = addScans(3, {Vec3d(0, 0, 0), Vec3d(10, 10, 10), Vec3d(4, 2, 3)});
    RegistrationBasePlane& base = AppData::instance().basePlane;
    ClipPlanes& clip = window->viewerOverlays().clipPlanes;

    // Shown but none moveable: the plane stays off and the clip planes untouched.
    scans.setShown(0, true);
    scans.setShown(2, true);
    scans.setMoveable(1, true); // moveable but not shown
    StreamCapture out(std::cout);
    window->slotUpdateRegistrationBasePlane();
    EXPECT_FALSE(base.defined);
    EXPECT_TRUE(clip.planes().empty());

    scans.setMoveable(0, true);
    scans.setMoveable(2, true);
    window->slotUpdateRegistrationBasePlane();
    ASSERT_TRUE(base.defined);
    expectNear(base.center, Vec3d(2, 1, 1.5), 1e-9);
    expectNear(base.plane.origin, Vec3d(2, 1, 1.5), 1e-9);
    EXPECT_NE(out.text().find("center from 2 scan positions"), std::string::npos);
    EXPECT_NE(out.text().find("scan cofg: 2 1 1.5"), std::string::npos);

    // Two planes keep what lies within 0.1 of the plane's height, wherever it is across.
    ASSERT_EQ(clip.planes().size(), 2u);
    const auto kept = [&](const Vec3f& p) {
        for (const Vec4f& plane : clip.planes())
            if (plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3] < 0.f)
                return false;
        return true;
    };
    EXPECT_TRUE(kept(Vec3f(2, 1, 1.5f)));
    EXPECT_TRUE(kept(Vec3f(-50, 80, 1.55f)));
    EXPECT_TRUE(kept(Vec3f(9, 9, 1.45f)));
    EXPECT_FALSE(kept(Vec3f(2, 1, 1.65f)));
    EXPECT_FALSE(kept(Vec3f(2, 1, 1.35f)));

    // The camera target moves the enabled plane; clip planes are redone only by the next update.
    window->slotTargetChanged(Vec3d(5, 6, 7), true);
    expectNear(base.plane.origin, Vec3d(5, 6, 7), 1e-9);
    window->slotTargetChanged(Vec3d(8, 8, 8), false);
    expectNear(base.plane.origin, Vec3d(5, 6, 7), 1e-9);

    // A mode with a target set places the plane there; the mean stays the scan centre.
    InteractionBase mode(window->sceneObserver()->viewState());
    mode.setTarget(Vec3f(1, 1, 1), true);
    InteractionBase* before = window->interactionPair().active;
    window->interactionPair().active = &mode;
    window->slotUpdateRegistrationBasePlane();
    window->interactionPair().active = before;
    expectNear(base.plane.origin, Vec3d(1, 1, 1), 1e-9);
    expectNear(base.center, Vec3d(2, 1, 1.5), 1e-9);
    EXPECT_NE(out.text().find("center from picker"), std::string::npos);

    // Nothing moveable any more: off again, the last clip planes stay.
    scans.setMoveable(0, false);
    scans.setMoveable(2, false);
    const std::vector<Vec4f> planes = clip.planes();
    window->slotUpdateRegistrationBasePlane();
    EXPECT_FALSE(base.defined);
    EXPECT_EQ(clip.planes(), planes);
    // A camera target alone does not enable it.
    window->slotTargetChanged(Vec3d(0, 0, 0), true);
    EXPECT_FALSE(base.defined);
}

TEST_F(MainWindowScene, TargetMarkerAndModeFollowTheCameraTarget)
{
    InteractionBase mode(window->sceneObserver()->viewState());
    InteractionBase* before = window->interactionPair().active;
    window->interactionPair().active = &mode;
    // The orbit modifier reaches the window directly.
    emit window->cameraPositionTarget()->signalTargetChanged(Vec3d(1, 2, 3), true);
    const VertexRenderObject& marker = *window->viewerOverlays().targetMarker;
    EXPECT_TRUE(marker.visible);
    ASSERT_EQ(marker.vertices().size(), 1u);
    // The vertex sits at the marker's origin; its transform carries the target.
    EXPECT_EQ(marker.vertices()[0].position, Vec3f(0, 0, 0));
    EXPECT_EQ(Vec3d(marker.transform[12], marker.transform[13], marker.transform[14]), Vec3d(1, 2, 3));
    EXPECT_EQ(marker.vertices()[0].color, Vec4f(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(marker.vertices()[0].size, 6.f);
    EXPECT_TRUE(mode.targetSet());
    EXPECT_EQ(mode.target(), Vec3f(1, 2, 3));

    window->slotTargetChanged(Vec3d(4, 5, 6), false);
    EXPECT_FALSE(marker.visible);
    EXPECT_TRUE(marker.vertices().empty());
    EXPECT_FALSE(mode.targetSet());
    window->interactionPair().active = before;
}

TEST_F(MainWindowScene, FlightFramesMoveTheCameraAndHoldInputUntilTheLast)
{
    QGLViewerWidget* host = form->mp_gl_viewer_widget;
    window->cameraAnimator().signalUpdateFramePositionTargetFovy(Vec3d(0, -5, 5), Vec3d(0, 0, 1), 60.0,
                                                                 false);
    EXPECT_FALSE(host->isEnabled());
    EXPECT_FLOAT_EQ(window->sceneObserver()->camera->getFovy(), 60.f);
    Vec3d position, target, up;
    window->cameraPositionTarget()->getPositionTargetUp(position, target, up);
    expectNear(position, Vec3d(0, -5, 5), 1e-9);
    expectNear(target, Vec3d(0, 0, 1), 1e-9);
    window->cameraAnimator().signalUpdateFramePositionTargetFovy(Vec3d(0, -6, 6), Vec3d(0, 0, 1), 95.0, true);
    EXPECT_TRUE(host->isEnabled());

    window->cameraAnimator().signalUpdateFramePositionTargetUp(Vec3d(0, 0, 10), Vec3d(0, 0, 0),
                                                               Vec3d(0, 1, 0), false);
    EXPECT_FALSE(host->isEnabled());
    window->cameraExtern()->getFrame(position, target, up);
    expectNear(position, Vec3d(0, 0, 10), 1e-9);
    expectNear(target, Vec3d(0, 0, 9), 1e-9); // one unit ahead: looking down
    expectNear(up, Vec3d(0, 1, 0), 1e-9);
    // A degenerate frame keeps the last one and still ends the flight.
    window->cameraAnimator().signalUpdateFramePositionTargetUp(Vec3d(0, 0, 0), Vec3d(0, 0, 0), Vec3d(0, 1, 0),
                                                               true);
    EXPECT_TRUE(host->isEnabled());
    window->cameraExtern()->getFrame(position, target, up);
    expectNear(position, Vec3d(0, 0, 10), 1e-9);
}

TEST_F(MainWindowScene, ViewMenuSetsNavigationIconsLinesAndColours)
{
    ScanPtrVec& scans = addScans(2);
    // switching flying-around on flies to the start field of view (the modifier then unticks the menu)
    window->cameraPositionTarget()->setFlyAroundTarget(false);
    QSignalSpy flights(window->cameraPositionTarget().get(), &CameraModifierPositionTarget::signalFlyTo);
    // The actions are set quietly here and the view applied once; the menu's own connections are
    // checked below.
    auto quiet = std::make_unique<std::vector<QSignalBlocker>>();
    for (QAction* action : {form->mp_actionViewShowScanPositions, form->mp_actionViewShowAttractionLines,
                            form->mp_actionViewColorsPerScan, form->mp_actionViewRotateAroundTarget})
        quiet->emplace_back(action);
    form->mp_actionViewShowScanPositions->setChecked(false);
    form->mp_actionViewShowAttractionLines->setChecked(true);
    form->mp_actionViewColorsPerScan->setChecked(true);
    form->mp_actionViewRotateAroundTarget->setChecked(true);
    window->slotViewChanged();
    EXPECT_EQ(notice("Navigation"), QStringLiteral("Target"));
    ASSERT_EQ(flights.count(), 1);
    EXPECT_DOUBLE_EQ(flights.at(0).at(5).toDouble(), 95.0);
    EXPECT_TRUE(window->cameraPositionTarget()->flyAroundTarget());
    // another view setting while it is on starts no flight that could overtake one to new scans
    window->slotViewChanged();
    EXPECT_EQ(flights.count(), 1);
    EXPECT_EQ(window->viewer()->iconRenderMode(), 0);
    EXPECT_EQ(window->viewer()->splatRenderMode(), 1);
    EXPECT_TRUE(scans[0]->correspondenceLines.show && scans[1]->correspondenceLines.show);

    form->mp_actionViewShowScanPositions->setChecked(true);
    form->mp_actionViewShowAttractionLines->setChecked(false);
    form->mp_actionViewColorsPerScan->setChecked(false);
    form->mp_actionViewRotateAroundTarget->setChecked(false);
    window->slotViewChanged();
    EXPECT_EQ(notice("Navigation"), QStringLiteral("Panoramic"));
    EXPECT_EQ(flights.count(), 1);
    EXPECT_FALSE(window->cameraPositionTarget()->flyAroundTarget());
    EXPECT_EQ(window->viewer()->iconRenderMode(), 3);
    EXPECT_EQ(window->viewer()->splatRenderMode(), 2);
    EXPECT_FALSE(scans[0]->correspondenceLines.show);
    quiet.reset();

    // Colouring alone: mode 0 stays, otherwise it follows the action.
    form->mp_actionViewColorsPerScan->setChecked(true);
    window->slotPointCloudColoringChanged();
    EXPECT_EQ(window->viewer()->splatRenderMode(), 1);
    window->viewer()->setSplatRenderMode(0);
    window->slotPointCloudColoringChanged();
    EXPECT_EQ(window->viewer()->splatRenderMode(), 0);

    // The modifier's flag reaches the menu without a new flight; the menu still drives the view
    // through the window's own connection.
    window->cameraPositionTarget()->setFlyAroundTarget(true);
    emit window->cameraPositionTarget()->signalFlyAroundTargetSet(true);
    EXPECT_TRUE(form->mp_actionViewRotateAroundTarget->isChecked());
    EXPECT_EQ(flights.count(), 1);
    form->mp_actionViewRotateAroundTarget->setChecked(false);
    form->mp_actionViewRotateAroundTarget->setChecked(true);
    EXPECT_EQ(flights.count(), 2);
}

TEST_F(MainWindowScene, CorrespondencesStayAfterARunAndGoWhenScansMove)
{
    ScanPtrVec& scans = addScans(2);
    auto pairs = std::make_shared<std::vector<PointCloudReg::Correspondence>>();
    for (int i = 0; i < 3; ++i) {
        PointCloudReg::Correspondence c;
        c.partner_scan = 1;
        c.point = Vec3d(i, 0, 0);
        c.partner = Vec3d(i, 0, 0.05);
        pairs->push_back(c);
    }
    scans[0]->correspondences = pairs;
    form->mp_actionViewShowAttractionLines->setChecked(true);

    // A registration run ended (saved or not): statistics on, lines built.
    window->slotUpdateCorrespondenceVisualization(false);
    EXPECT_TRUE(form->mp_actionRegistrationStatistics->isEnabled());
    EXPECT_TRUE(form->mp_b_registration_statistics->isEnabled());
    EXPECT_EQ(scans[0]->correspondenceLines.lines->vertices().size(), 6u);
    EXPECT_TRUE(scans[0]->correspondenceLines.show);

    // A moved scan: the correspondences are dropped and the statistics off.
    window->slotUpdateCorrespondenceVisualization(true);
    EXPECT_FALSE(form->mp_actionRegistrationStatistics->isEnabled());
    EXPECT_FALSE(form->mp_b_registration_statistics->isEnabled());
    EXPECT_EQ(scans[0]->correspondences, nullptr);
    EXPECT_TRUE(scans[0]->correspondenceLines.lines->vertices().empty());
}

TEST_F(MainWindowScene, PicksAndTreeSelectionsIgnoreIdsOutsideTheList)
{
    addScans(3);
    GroupTreeWidget* tree = form->mp_tw_scan_positions;
    window->slotTreeSelectionChanged({{-1, true}, {3, true}, {1, true}});
    window->slotTreeSelectionChanged({{1, false}});

    tree->findScanItem(0)->setSelected(true);
    window->slotScanSelectionChangedByViewer(7, false); // a plain pick of nothing known
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_TRUE(notice("Scan").isEmpty());

    window->slotScanSelectionChangedByViewer(1, false);
    EXPECT_EQ(notice("Scan"), QStringLiteral("Scan 1"));
    EXPECT_TRUE(tree->findScanItem(1)->isSelected());
    window->slotScanSelectionChangedByViewer(2, true); // added to the selection
    EXPECT_TRUE(tree->findScanItem(1)->isSelected());
    EXPECT_TRUE(tree->findScanItem(2)->isSelected());
    window->slotScanSelectionChangedByViewer(-1, true);
    window->slotScanSelectionChangedByViewer(3, true);
    EXPECT_EQ(tree->selectedItems().size(), 2);
}

TEST_F(MainWindowScene, AboutBoxNamesTheProgramItsBuildAndItsMaker)
{
    QString title, text, informative;
    bool hasIcon = false;
    auto answered = Noxa::Test::answer_next_modal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        informative = box->informativeText();
        hasIcon = !box->iconPixmap().isNull();
        box->button(QMessageBox::Ok)->click();
    });
    window->slotAboutClicked();
    ASSERT_TRUE(*answered);
    EXPECT_EQ(title, QStringLiteral("About"));
    EXPECT_TRUE(text.contains(windowTitleText()));
    EXPECT_TRUE(informative.startsWith(QStringLiteral("\nCreated ")));
    EXPECT_TRUE(informative.contains(QStringLiteral("Revision ") + QString::fromLatin1(buildRevision())));
    EXPECT_TRUE(informative.contains(QStringLiteral("Holvane")));
    // "d MMMM yyyy hh:mm:ss" of the build time.
    const QDateTime built = QDateTime::fromString(QString::fromLatin1(buildTimestamp()), Qt::ISODate);
    ASSERT_TRUE(built.isValid());
    EXPECT_TRUE(informative.contains(QLocale::c().toString(built, QStringLiteral("d MMMM yyyy hh:mm:ss"))));
    EXPECT_TRUE(hasIcon);
}

TEST_F(MainWindowScene, TutorialsOpenTheWebAddressOfTheSettings)
{
    UrlCatcher catcher;
    for (const char* scheme : {"https", "http", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    window->slotTutorialsClicked();
    QSettings().setValue(MainWindow::kTutorialsAddressKey, QStringLiteral("http://tutorials.example.org/a"));
    window->slotTutorialsClicked();
    // A stored address that is no web page is never handed to the desktop.
    QSettings().setValue(MainWindow::kTutorialsAddressKey, QStringLiteral("file:///usr/bin/xterm"));
    window->slotTutorialsClicked();
    for (const char* scheme : {"https", "http", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl(MainWindow::kDefaultTutorialsAddress),
                                         QUrl(QStringLiteral("http://tutorials.example.org/a"))}));
}

} // namespace

#include "main_window_scene_test.moc"
