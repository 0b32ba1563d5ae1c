// A surveyor's day with the shown main window, driven as a user drives it: create a project,
// import two overlapping text scans and one E57 scan, show them, level one, move one through the
// heads-up buttons, register, read the statistics, clean points with a lasso, manage the
// cleanups, undo and redo a pose, take and restore a snapshot, export to E57 and ReCap, close and
// reopen from the recent link and from the command line.
//
// The steps run in order on one window (one TEST per step; a step skips once an earlier one did
// not pass). Each step checks the files on disk and saves a screenshot into the build folder's
// screenshots/ ("e2e_<nn>_<step>.png"). The scans are ray cast from the synthetic room: "a_alpha"
// (XYZ, world coordinates), "b_bravo" (PTX with its scanner pose) and "charlie" (E57), taken from
// the same place as b_bravo with another heading but imported at a wrong, tilted pose.

#include "app/Widgets/MainWindow.h"

#include "app/Data/AppData.h"
#include "app/ModalDriver.h"
#include "app/PendingEvents.h"
#include "app/Processing/JobRunner.h"
#include "app/ScreenshotDir.h"
#include "app/Startup/AppIdentity.h"
#include "app/Startup/ApplicationStyle.h"
#include "app/Startup/Startup.h"
#include "app/TreeFlight.h"
#include "app/Widgets/CleanupDialog.h"
#include "app/Widgets/CorrespondenceStatDialog.h"
#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/HudWidget.h"
#include "app/Widgets/IdButton.h"
#include "app/Widgets/ProgressBarOverlayWidget.h"
#include "app/Widgets/RegistrationSnapshotDialog.h"
#include "app/Widgets/StatusBar.h"
#include "app/Widgets/StatusBarInfo.h"
#include "base/File/E57Support.h"
#include "base/File/TextPointFile.h"
#include "base/SplatCloud/RangeData.h"
#include "base/SplatCloud/SplatData.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "platform/recap/RecapProjectFiles.h"
#include "resources/Resources.h"
#include "scan/Project/ScanProjectData.h"
#include "support/E57Fixtures.h"
#include "support/FileContents.h"
#include "support/ForeignE57.h"
#include "support/SyntheticScene.h"
#include "support/TestData.h"
#include "support/WebE57.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

using namespace Noxa;

namespace {

// ---------------------------------------------------------------------------------------------
// The day's scans, written by the test.

constexpr int kScanCount = 3;
const char* const kScanNames[kScanCount] = {"a_alpha", "b_bravo", "charlie"};

// A colour that depends on the position only, so that overlapping scans agree.
Vec3uc site_colour(const Eigen::Vector3d& p)
{
    const auto channel = [](double v, double extent) {
        return static_cast<unsigned char>(std::max(40.0, std::min(250.0, 40.0 + 210.0 * v / extent)));
    };
    return Vec3uc(channel(p.x(), 12.0), channel(p.y(), 8.0), channel(p.z(), 3.2));
}

Eigen::Matrix4d rotation_z(double deg)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 3>(0, 0) = Eigen::AngleAxisd(deg * M_PI / 180.0, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    return m;
}

Eigen::Matrix4d rotation_x(double deg)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 3>(0, 0) = Eigen::AngleAxisd(deg * M_PI / 180.0, Eigen::Vector3d::UnitX()).toRotationMatrix();
    return m;
}

Eigen::Matrix4d translation(double x, double y, double z)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 1>(0, 3) = Eigen::Vector3d(x, y, z);
    return m;
}

struct SurveyData
{
    QString folder;
    Eigen::Matrix4d truth[kScanCount];
    Eigen::Matrix4d e57_imported_pose; // where the E57 file puts "charlie"
};

bool write_text(const QString& path, const std::function<void(FILE*)>& body)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!f)
        return false;
    body(f);
    return std::fclose(f) == 0;
}

// XYZ: world coordinates and colours.
bool write_xyz(const QString& path, const Noxa::Test::SyntheticScan& scan)
{
    return write_text(path, [&](FILE* f) {
        std::fprintf(f, "// x y z r g b\n");
        for (const Vec3f& p : scan.points) {
            const Eigen::Vector3d w = (scan.pose * Eigen::Vector4d(p[0], p[1], p[2], 1.0)).head<3>();
            const Vec3uc c = site_colour(w);
            std::fprintf(f, "%.5f %.5f %.5f %d %d %d\n", w.x(), w.y(), w.z(), c[0], c[1], c[2]);
        }
    });
}

// PTX: one row of points in the scanner's frame after the header with the scanner's pose.
bool write_ptx(const QString& path, const Noxa::Test::SyntheticScan& scan)
{
    return write_text(path, [&](FILE* f) {
        const Eigen::Matrix4d& pose = scan.pose;
        std::fprintf(f, "%zu\n1\n", scan.points.size());
        std::fprintf(f, "%.9f %.9f %.9f\n", pose(0, 3), pose(1, 3), pose(2, 3));
        for (int axis = 0; axis < 3; ++axis)
            std::fprintf(f, "%.9f %.9f %.9f\n", pose(0, axis), pose(1, axis), pose(2, axis));
        for (int c = 0; c < 4; ++c)
            std::fprintf(f, "%.9f %.9f %.9f %.9f\n", pose(0, c), pose(1, c), pose(2, c), pose(3, c));
        for (const Vec3f& p : scan.points) {
            const Eigen::Vector3d w = (pose * Eigen::Vector4d(p[0], p[1], p[2], 1.0)).head<3>();
            const Vec3uc c = site_colour(w);
            std::fprintf(f, "%.5f %.5f %.5f 0.5 %d %d %d\n", p[0], p[1], p[2], c[0], c[1], c[2]);
        }
    });
}

// E57 with the project's writer: the points in the scanner's frame, stored at `stored_pose`.
bool write_e57(const QString& path, const Noxa::Test::SyntheticScan& scan, const Eigen::Matrix4d& stored_pose,
               const std::string& name)
{
    RangeData range;
    range.add_standard(RangeData::kCartesianCoords);
    range.add_standard(RangeData::kIntensities);
    range.add_standard(RangeData::kRGB8);
    range.resize(scan.points.size());
    for (size_t i = 0; i < scan.points.size(); ++i) {
        const Vec3f& p = scan.points[i];
        range.cartesian_coords()[i] = p;
        range.intensities()[i] = 0.5f;
        range.rgb8()[i] = site_colour((scan.pose * Eigen::Vector4d(p[0], p[1], p[2], 1.0)).head<3>());
    }
    range.header.setString("name", name);
    range.header.setMatrix("sop", stored_pose);
    E57Writer writer;
    std::string guid;
    return writer.open(QFile::encodeName(path).toStdString()) && writer.add_scan(range, guid) &&
           writer.finish();
}

SurveyData write_survey(const QString& folder)
{
    SurveyData data;
    data.folder = folder;
    QDir().mkpath(folder);
    const Noxa::Test::SyntheticScene room = Noxa::Test::SyntheticScene::room();
    const std::vector<Eigen::Matrix4d> poses = Noxa::Test::SyntheticScene::standard_poses();
    data.truth[0] = poses[0];
    data.truth[1] = poses[1];
    // the same place as b_bravo, turned by 60 degrees
    data.truth[2] = poses[1] * rotation_z(60.0);
    // imported 2.5 m off, 25 cm too high and tilted by 2 degrees
    data.e57_imported_pose = translation(2.5, -1.5, 0.25) * data.truth[2] * rotation_x(2.0);

    Noxa::Test::ScanOptions options;
    options.angular_step_deg = 1.0;
    for (int i = 0; i < kScanCount; ++i) {
        options.seed = uint64_t(i) + 7;
        const Noxa::Test::SyntheticScan scan = room.scan(data.truth[i], options);
        bool written = false;
        if (i == 0)
            written = write_xyz(folder + "/a_alpha.xyz", scan);
        else if (i == 1)
            written = write_ptx(folder + "/b_bravo.ptx", scan);
        else
            written = write_e57(folder + "/charlie.e57", scan, data.e57_imported_pose, "charlie");
        EXPECT_TRUE(written) << kScanNames[i];
    }
    return data;
}

// ---------------------------------------------------------------------------------------------
// Driving the window.

void send_mouse(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButton button)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                         ? Qt::NoButton
                                         : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A click as the viewer sees it: the cursor arrives, the button goes down and up without a move.
void click_at(QWidget* w, const QPoint& at)
{
    send_mouse(w, QEvent::MouseMove, at, Qt::NoButton);
    send_mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
    send_mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton);
}

void send_key(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The next modal dialog answered as a number dialog; cancelled (timer gone) when none comes.
struct DoubleAnswer
{
    std::shared_ptr<bool> answered = std::make_shared<bool>(false);
    QPointer<QTimer> timer;
    ~DoubleAnswer() { delete timer.data(); }
};

std::unique_ptr<DoubleAnswer> answer_double_input(double value)
{
    auto answer = std::make_unique<DoubleAnswer>();
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    answer->timer = timer;
    std::shared_ptr<bool> answered = answer->answered;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answered, value] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        *answered = true;
        dialog->setDoubleValue(value);
        dialog->accept();
    });
    timer->start();
    return answer;
}

// The first status-bar notice that starts with `text` (a notice goes on with its reasons), or empty.
QString status_text(MainWindow& w, const QString& text)
{
    for (const StatusBarInfo& info : w.status()->infos())
        if (info.text.startsWith(text))
            return info.text;
    return QString();
}

bool has_status_text(MainWindow& w, const QString& text)
{
    return !status_text(w, text).isEmpty();
}

// Runs the command that starts a job and waits until the job's last report was handled. Reports
// whether the progress overlay was up while the job ran.
struct JobRun
{
    bool started = false;
    bool finished = false;
    bool overlayShown = false;
};

JobRun run_job(MainWindow& w, const std::function<void()>& command, int timeout_ms = 60000)
{
    JobRun run;
    JobRunner* runner = w.jobRunner();
    if (!runner)
        return run;
    QSignalSpy spy(runner, &JobRunner::signalRunningChanged);
    // the overlay is looked at right after the job began and once the command has returned
    auto shown = std::make_shared<bool>(false);
    QPointer<ProgressBarOverlayWidget> overlay = w.progressOverlay();
    QMetaObject::Connection watch =
        QObject::connect(runner, &JobRunner::signalRunningChanged, runner, [shown, overlay](bool on) {
            if (on)
                QTimer::singleShot(
                    0, [shown, overlay] { *shown = *shown || (overlay && overlay->isVisible()); });
        });
    command();
    *shown = *shown || w.progressOverlay()->isVisible();
    const auto ended = [&] {
        for (const QList<QVariant>& args : spy)
            if (!args.value(0).toBool())
                return true;
        return false;
    };
    run.started = !spy.isEmpty();
    run.finished = run.started && QTest::qWaitFor(ended, timeout_ms);
    QObject::disconnect(watch);
    Noxa::Test::wait_for_queued_follow_ups(); // the job's end queued its last follow-ups
    run.overlayShown = *shown;
    return run;
}

double max_difference(const Eigen::Matrix4d& a, const Eigen::Matrix4d& b)
{
    return (a - b).cwiseAbs().maxCoeff();
}

// The viewer's part of a grab of the window.
QImage viewer_part(MainWindow& w, const QImage& shot)
{
    QWidget* host = w.form().mp_gl_viewer_widget;
    const qreal dpr = shot.devicePixelRatio();
    const QRect r(host->mapTo(&w, QPoint(0, 0)) * dpr, host->size() * dpr);
    return shot.copy(r);
}

// Share of the pixels in `rect` of `image` that have the most frequent colour there.
double dominant_share(const QImage& image, const QRect& rect)
{
    std::map<QRgb, int> counts;
    int total = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x, ++total)
            ++counts[image.pixel(x, y)];
    int best = 0;
    for (const auto& c : counts)
        best = std::max(best, c.second);
    return total ? double(best) / total : 0.0;
}

double share_differing(const QImage& a, const QImage& b, const QRect& rect)
{
    int differ = 0, total = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x, ++total)
            differ += a.pixel(x, y) != b.pixel(x, y);
    return total ? double(differ) / total : 0.0;
}

size_t removed_points(const Scan& scan)
{
    const std::shared_ptr<SplatData> cloud = scan.splatData();
    if (!cloud || !cloud->has_status_bits())
        return 0;
    size_t n = 0;
    for (unsigned char bits : cloud->status_bits())
        n += (bits & SplatDataBase::kStatusRemoved) != 0;
    return n;
}

ScanProjectData read_scan_project(const QString& path)
{
    ScanProjectData data;
    EXPECT_TRUE(data.load(QFile::encodeName(path).toStdString())) << path.toStdString();
    return data;
}

QString read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Points of files written by other software, as world coordinates with their colours (x y z [r g b]).
using PointRows = std::vector<std::vector<double>>;

// How many rows of `exported` lie within `tolerance` of a row of `original`, with the same colour
// (within one step) when `colours`; found on a hash grid of `tolerance` cells.
size_t rows_matched(const PointRows& original, const PointRows& exported, double tolerance, bool colours)
{
    const auto cell = [tolerance](const std::vector<double>& p, int a) {
        return int64_t(std::floor(p[size_t(a)] / tolerance));
    };
    std::map<std::array<int64_t, 3>, std::vector<const std::vector<double>*>> grid;
    for (const std::vector<double>& p : original)
        grid[{cell(p, 0), cell(p, 1), cell(p, 2)}].push_back(&p);
    size_t matched = 0;
    for (const std::vector<double>& q : exported) {
        bool found = false;
        for (int dx = -1; dx <= 1 && !found; ++dx)
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dz = -1; dz <= 1 && !found; ++dz) {
                    const auto it = grid.find({cell(q, 0) + dx, cell(q, 1) + dy, cell(q, 2) + dz});
                    if (it == grid.end())
                        continue;
                    for (const std::vector<double>* p : it->second) {
                        double d2 = 0;
                        for (size_t a = 0; a < 3; ++a)
                            d2 += ((*p)[a] - q[a]) * ((*p)[a] - q[a]);
                        bool same_colour = true;
                        for (size_t c = 3; colours && c < std::min(p->size(), q.size()); ++c)
                            same_colour = same_colour && std::abs((*p)[c] - q[c]) <= 1.0;
                        if (d2 <= tolerance * tolerance && same_colour) {
                            found = true;
                            break;
                        }
                    }
                }
        matched += found;
    }
    return matched;
}

// The real points of a PTX file read without the program's reader: per scan, the ten header lines
// (the pose's columns in lines 3 to 6), then "x y z [i [r g b]]" lines in the scanner's frame, of
// which "0 0 0" marks a direction without a return.
PointRows ptx_world_points(const QString& path)
{
    PointRows rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    QStringList lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines << in.readLine().simplified();
    int at = 0;
    while (at + 10 <= lines.size() && !lines[at].isEmpty()) {
        const long long count = lines[at].toLongLong() * lines[at + 1].toLongLong();
        Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
        for (int k = 0; k < 4; ++k) {
            const QStringList f = lines[at + 2 + k].split(' ');
            for (int a = 0; a < 3; ++a)
                pose(a, k == 0 ? 3 : k - 1) = f.value(a).toDouble();
        }
        for (long long i = 0; i < count && at + 10 + i < lines.size(); ++i) {
            const QStringList f = lines[int(at + 10 + i)].split(' ');
            const Eigen::Vector3d p(f.value(0).toDouble(), f.value(1).toDouble(), f.value(2).toDouble());
            if (p.isZero(0.0))
                continue;
            const Eigen::Vector3d w = (pose * p.homogeneous()).head<3>();
            rows.push_back({w.x(), w.y(), w.z()});
            if (f.size() >= 7)
                for (int c = 4; c < 7; ++c)
                    rows.back().push_back(f[c].toDouble());
        }
        at += 10 + int(count);
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------

class SurveyorsDay : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_home = new QTemporaryDir();
        qputenv("XDG_DATA_HOME", s_home->filePath("data").toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, s_home->filePath("config"));
        setApplicationNames();
        init_resources();
        applyApplicationStyle();
        QSettings().clear();
        s_data = new SurveyData(write_survey(s_home->filePath("scans")));
        s_window = newWindow();
    }
    static void TearDownTestSuite()
    {
        delete s_window.data();
        AppData::instance().clear();
        delete s_data;
        s_data = nullptr;
        delete s_home;
        s_home = nullptr;
    }
    void SetUp() override
    {
        if (s_broken)
            GTEST_SKIP() << "an earlier step of the day did not pass";
    }
    void TearDown() override
    {
        if (HasFailure())
            s_broken = true;
    }

    static MainWindow* newWindow()
    {
        auto* w = new MainWindow();
        w->setWindowState(Qt::WindowNoState);
        w->resize(1100, 720);
        // timed notices stay, so that a step can read them after the job's last report
        w->status()->setTimerStarter([](int, std::function<void()>) {});
        return w;
    }
    static void showWindow(MainWindow& w)
    {
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    }

    // A fresh window, started as the program starts it, with a new project `name` in `folder`.
    static bool createProjectInANewWindow(const QString& folder, const QString& name)
    {
        delete s_window.data();
        s_window = newWindow();
        showWindow(window());
        window().slotApplicationReady();
        QDir().mkpath(folder);
        const auto created = Noxa::Test::answer_file_dialog(folder + "/" + name);
        form().mp_actionFileCreate->trigger();
        return *created && app().isProjectOpen();
    }

    // The E57 export through its button into `folder`: the E57 files written there, by name.
    static QStringList exportE57(const QString& folder)
    {
        QDir().mkpath(folder);
        window().status()->clearInfos(true);
        const auto answered = Noxa::Test::answer_file_dialog(folder);
        const JobRun run = run_job(
            window(), [] { form().mp_b_export_e57->click(); }, 120000);
        EXPECT_TRUE(*answered) << "no file dialog opened";
        EXPECT_TRUE(run.started && run.finished);
        EXPECT_FALSE(has_status_text(window(), "export failed"));
        return QDir(folder).entryList({"*.e57"}, QDir::Files, QDir::Name);
    }

    static MainWindow& window() { return *s_window; }
    static Ui_MainWindow& form() { return s_window->form(); }
    static AppData& app() { return AppData::instance(); }
    static QWidget* host() { return s_window->form().mp_gl_viewer_widget; }
    static Scan& scan(int id) { return *app().scans.scanAt(id); }
    static QTreeWidgetItem* item(int id) { return app().scans.treeWidget()->findScanItem(id); }

    // Lets the viewer draw a frame, then grabs the window and saves it.
    static QImage screenshot(const QString& name)
    {
        QSignalSpy drawn(form().mp_gl_viewer_widget, &QOpenGLWidget::frameSwapped);
        host()->update();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !drawn.isEmpty(); }, Noxa::Test::kBusyMachineWaitMs))
            << "the viewer drew no frame for " << name.toStdString();
        const QImage shot = s_window->grab().toImage();
        EXPECT_FALSE(Noxa::Test::save_screenshot(shot, "e2e_" + name).isEmpty());
        return shot;
    }
    // The viewer's picture once it has settled (two grabs in a row alike).
    static QImage settledViewer(const QString& name)
    {
        QImage last = viewer_part(window(), screenshot(name));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            QTest::qWait(200); // the interval between two looks, not a wait for a state
            const QImage next = viewer_part(window(), s_window->grab().toImage());
            if (next == last)
                break;
            last = next;
        }
        Noxa::Test::save_screenshot(s_window->grab().toImage(), "e2e_" + name);
        return last;
    }

    // A press of "Auto-align" in the HUD, which moves the moveable scan.
    static void autoAlign(HudWidget& hud)
    {
        const Eigen::Matrix4d before = scan(2).pose();
        hud.mp_b_auto_align->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return max_difference(scan(2).pose(), before) > 1e-9; },
                                    Noxa::Test::kBusyMachineWaitMs))
            << "Auto-align moved the scan";
        Noxa::Test::wait_for_queued_follow_ups();
    }

    // The viewer takes no input while the camera flies (to a newly moveable scan, say); a user waits
    // for the flight to end, whose last frame also refreshes the pick buffer.
    static bool waitForTheCamera() { return Noxa::Test::wait_for_camera_at_rest(window()); }
    // A change of the "Move" marks is told on a debounce timer; its receivers (the base plane, a
    // flight to the moveable scans) run when it fires.
    static bool waitForTheMoveables()
    {
        return QTest::qWaitFor([] { return !app().scans.moveablesChangePending(); },
                               Noxa::Test::kBusyMachineWaitMs);
    }

    // Moves the cursor over the viewer on a grid until it rests on an upward surface of scan `id`
    // (any scan for -1), as the splat picking under the cursor tells.
    static bool findHorizontalSurface(int id, QPoint& found, bool upward = true)
    {
        const auto& picking = window().colorPicking().splats;
        if (!picking)
            return false;
        const QSize size = host()->size();
        int hits = 0;
        for (int gy = 4; gy < 16; ++gy) {
            for (int gx = 2; gx < 18; ++gx) {
                const QPoint at(size.width() * gx / 20, size.height() * gy / 20);
                send_mouse(host(), QEvent::MouseMove, at, Qt::NoButton);
                Vec3f normal;
                Vec3f position;
                const int object = picking->picked_object_id();
                if (object < 0 || (id >= 0 && object != id) || !picking->picked_position(position))
                    continue;
                ++hits;
                if (!upward ||
                    (picking->picked_normal(normal) && std::abs(normal[2]) > 0.9f * normal.norm())) {
                    found = at;
                    return true;
                }
            }
        }
        std::printf("cursor search for scan %d: %d grid points on a scan, none upward\n", id, hits);
        return false;
    }

    // The enable table of the project commands for a project with or without scans.
    static void expectEnableTable(bool project, bool scans)
    {
        Ui_MainWindow& f = form();
        EXPECT_EQ(f.mp_menuEdit->isEnabled(), project);
        EXPECT_EQ(f.mp_menuView->isEnabled(), project);
        EXPECT_EQ(f.mp_menuRegister->isEnabled(), project);
        EXPECT_EQ(f.mp_menu_import->isEnabled(), project);
        for (QWidget* b :
             {static_cast<QWidget*>(f.mp_b_next_scan), static_cast<QWidget*>(f.mp_b_top_view),
              static_cast<QWidget*>(f.mp_b_export_e57), static_cast<QWidget*>(f.mp_b_export_rcp),
              static_cast<QWidget*>(f.mp_b_preview_update), static_cast<QWidget*>(f.mp_b_cleanup_manager)})
            EXPECT_EQ(b->isEnabled(), project) << b->objectName().toStdString();
        for (QWidget* b : {static_cast<QWidget*>(f.mp_b_scan_level), static_cast<QWidget*>(f.mp_b_snap_scans),
                           static_cast<QWidget*>(f.mp_b_snap_groups), static_cast<QWidget*>(f.mp_b_cleanup)})
            EXPECT_EQ(b->isEnabled(), scans) << b->objectName().toStdString();
    }

    static void expectSavedPose(int id)
    {
        const ScanProjectData saved = read_scan_project(app().scanProjectFile());
        ASSERT_GT(saved.scanpos_count(), uint64_t(id));
        EXPECT_LT(max_difference(saved.scanpos_sop(uint64_t(id)), scan(id).pose()), 1e-6)
            << "the project file holds the pose of " << kScanNames[id];
    }

    static QTemporaryDir* s_home;
    static SurveyData* s_data;
    static QPointer<MainWindow> s_window;
    static bool s_broken;
    static QString s_project;
    static QImage s_background;                          // the viewer without scans
    static std::vector<Eigen::Matrix4d> s_charlie_poses; // each pose "charlie" had during the day
    static QString s_second_cleanup;
    static QString s_mixed_project; // the project of the last steps
};

QTemporaryDir* SurveyorsDay::s_home = nullptr;
SurveyData* SurveyorsDay::s_data = nullptr;
QPointer<MainWindow> SurveyorsDay::s_window;
bool SurveyorsDay::s_broken = false;
QString SurveyorsDay::s_project;
QImage SurveyorsDay::s_background;
std::vector<Eigen::Matrix4d> SurveyorsDay::s_charlie_poses;
QString SurveyorsDay::s_second_cleanup;
QString SurveyorsDay::s_mixed_project;

// ---------------------------------------------------------------------------------------------

TEST_F(SurveyorsDay, Step00_TheDaysScansReadWithTheProjectsReaders)
{
    SplatDataBase xyz(true);
    xyz.add_colors();
    Eigen::Matrix4d pose;
    ASSERT_TRUE(
        load_xyz(QFile::encodeName(s_data->folder + "/a_alpha.xyz").toStdString(), xyz, pose, nullptr));
    EXPECT_GT(xyz.num_points(), 10000u);
    EXPECT_LT(max_difference(pose, Eigen::Matrix4d::Identity()), 1e-12);

    SplatDataBase ptx(true);
    ptx.add_colors();
    PtxFile ptx_file;
    ASSERT_TRUE(ptx_file.open(QFile::encodeName(s_data->folder + "/b_bravo.ptx").toStdString()));
    ASSERT_EQ(ptx_file.scan_count(), 1u);
    ASSERT_TRUE(ptx_file.read_scan(0, ptx, pose, nullptr));
    EXPECT_EQ(ptx.num_points(), xyz.num_points()) << "both scans cast the same grid in the closed room";
    EXPECT_LT(max_difference(pose, s_data->truth[1]), 1e-6);

    E57Reader reader;
    const std::string e57 = QFile::encodeName(s_data->folder + "/charlie.e57").toStdString();
    ASSERT_EQ(reader.n_scans(e57), 1u);
    RangeData scan;
    ASSERT_TRUE(reader.get_scan(e57, 0, scan));
    EXPECT_EQ(scan.num_points(), xyz.num_points());
    Eigen::Matrix4d sop;
    ASSERT_TRUE(scan.header.getMatrix("sop", sop));
    EXPECT_LT(max_difference(sop, s_data->e57_imported_pose), 1e-6);
}

TEST_F(SurveyorsDay, Step01_StartShowsTheStartScreenWithTheMenusDisabled)
{
    showWindow(window());
    window().slotApplicationReady();
    EXPECT_EQ(window().windowTitle(), windowTitleText());
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Holvane Tarnell - Registration Tool v2.4.3"));
    EXPECT_TRUE(form().mp_widget_toolbox->isVisible());
    EXPECT_TRUE(form().mp_menuBar->isVisible());
    EXPECT_TRUE(form().mp_statusBar->isVisible());
    ASSERT_NE(window().startScreen(), nullptr);
    EXPECT_TRUE(window().startScreen()->isVisible());
    EXPECT_TRUE(window().startScreen()->recentFilesLabel()->text().isEmpty()) << "no recent files yet";
    EXPECT_EQ(window().loadRecentMenu(), nullptr);
    expectEnableTable(false, false);
    EXPECT_FALSE(app().isProjectOpen());
    // nothing is written before the user creates a project
    EXPECT_TRUE(QSettings().value("TarnellRegister/MainWindow/RecentProjectFiles").toStringList().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(s_home->filePath("site")));
    screenshot("01_start");
}

TEST_F(SurveyorsDay, Step02_CreateProjectThroughTheFileAction)
{
    const QString folder = s_home->filePath("site");
    QDir().mkpath(folder);
    // the typed name gets the project suffix
    const auto answered = Noxa::Test::answer_file_dialog(folder + "/survey.e57");
    form().mp_actionFileCreate->trigger();
    EXPECT_TRUE(*answered) << "no file dialog opened";
    s_project = QFileInfo(folder + "/survey.tgx").absoluteFilePath();

    ASSERT_TRUE(QFileInfo(s_project).isFile()) << s_project.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/survey.e57"));
    EXPECT_EQ(app().projectPath(), s_project);
    const QString data_dir = app().dataDirectory();
    EXPECT_TRUE(data_dir.startsWith(folder + "/survey.tgx")) << data_dir.toStdString();
    EXPECT_TRUE(QFileInfo(data_dir).isDir());
    EXPECT_TRUE(QFileInfo(data_dir + "/ScanProject.json").isFile());
    EXPECT_EQ(read_scan_project(data_dir + "/ScanProject.json").scanpos_count(), 0u);

    EXPECT_FALSE(window().startScreen()->isVisible());
    EXPECT_EQ(window().recentFiles().files().value(0), s_project);
    EXPECT_EQ(QSettings().value("TarnellRegister/MainWindow/RecentProjectFiles").toStringList().value(0),
              s_project);
    ASSERT_NE(window().loadRecentMenu(), nullptr);
    expectEnableTable(true, false);

    const QImage viewer = settledViewer("02_created");
    s_background = viewer;
    EXPECT_GT(dominant_share(viewer, viewer.rect().adjusted(10, 10, -10, -10)), 0.95)
        << "an empty project draws the plain background";
}

TEST_F(SurveyorsDay, Step03_ImportTwoTextScansAndOneE57Scan)
{
    const auto answered_text =
        Noxa::Test::answer_files_dialog(s_data->folder, {"b_bravo.ptx", "a_alpha.xyz"});
    const JobRun text = run_job(window(), [] { form().mp_actionFileImportASCII->trigger(); });
    EXPECT_TRUE(*answered_text) << "no file dialog opened";
    ASSERT_TRUE(text.started && text.finished);
    EXPECT_TRUE(text.overlayShown) << "the progress overlay showed while importing";
    EXPECT_FALSE(window().progressOverlay()->isVisible());
    ASSERT_EQ(app().scans.size(), 2u);

    const auto answered_e57 = Noxa::Test::answer_files_dialog(s_data->folder, {"charlie.e57"});
    const JobRun e57 = run_job(window(), [] { form().mp_actionFileImportE57->trigger(); });
    EXPECT_TRUE(*answered_e57);
    ASSERT_TRUE(e57.started && e57.finished);
    EXPECT_TRUE(e57.overlayShown);
    EXPECT_FALSE(window().progressOverlay()->isVisible());
    ASSERT_EQ(app().scans.size(), size_t(kScanCount));

    // sorted by path: the XYZ first; every scan in the tree, neither shown nor moveable
    for (int id = 0; id < kScanCount; ++id) {
        SCOPED_TRACE(kScanNames[id]);
        EXPECT_EQ(scan(id).name, QString(kScanNames[id]));
        ASSERT_NE(item(id), nullptr);
        EXPECT_EQ(item(id)->checkState(ScanPtrVec::ShowColumn), Qt::Unchecked);
        EXPECT_EQ(item(id)->checkState(ScanPtrVec::MoveColumn), Qt::Unchecked);
        EXPECT_FALSE(scan(id).isCloudLoaded());
    }
    EXPECT_LT(max_difference(scan(1).pose(), s_data->truth[1]), 1e-6) << "the PTX header's pose";
    EXPECT_LT(max_difference(scan(2).pose(), s_data->e57_imported_pose), 1e-6) << "the E57 pose";
    s_charlie_poses.push_back(scan(2).pose());

    // on disk: the three positions in the record, one point file each
    const ScanProjectData saved = read_scan_project(app().scanProjectFile());
    ASSERT_EQ(saved.scanpos_count(), uint64_t(kScanCount));
    for (int id = 0; id < kScanCount; ++id) {
        EXPECT_EQ(saved.scanpos_name(uint64_t(id)), kScanNames[id]);
        const std::string file = saved.scan_name(uint64_t(id), 0, ScanProjectData::PointCloudsInput);
        EXPECT_TRUE(QFileInfo(QString::fromStdString(file)).isFile()) << file;
    }
    expectEnableTable(true, true);
    screenshot("03_imported");
}

TEST_F(SurveyorsDay, Step04_ShowTheScans)
{
    std::vector<QBrush> unloaded;
    for (int id = 0; id < kScanCount; ++id) {
        unloaded.push_back(item(id)->background(0));
        item(id)->setCheckState(ScanPtrVec::ShowColumn, Qt::Checked);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            for (int id = 0; id < kScanCount; ++id)
                if (!scan(id).isCloudLoaded())
                    return false;
            return true;
        },
        30000))
        << "the scans did not load";
    for (int id = 0; id < kScanCount; ++id) {
        EXPECT_TRUE(app().scans.isShown(id));
        EXPECT_NE(item(id)->background(0).color(), unloaded[size_t(id)].color())
            << "loaded scans are coloured";
    }
    // the reduced clouds are kept in the data folder for the next load
    for (int id = 0; id < kScanCount; ++id) {
        const QString thumb = QString::fromStdString(app().projectData.thumbnail_name(uint64_t(id)));
        EXPECT_TRUE(thumb.startsWith(app().dataDirectory())) << thumb.toStdString();
        EXPECT_GT(QFileInfo(thumb).size(), 0) << thumb.toStdString();
    }

    const QImage viewer = settledViewer("04_shown");
    const QRect inner = viewer.rect().adjusted(10, 10, -10, -10);
    EXPECT_LT(dominant_share(viewer, inner), 0.7) << "the scans are drawn";
    EXPECT_GT(share_differing(viewer, s_background.scaled(viewer.size()), inner), 0.2);
}

TEST_F(SurveyorsDay, Step05_LevelOneScan)
{
    item(2)->setCheckState(ScanPtrVec::MoveColumn, Qt::Checked);
    ASSERT_TRUE(waitForTheMoveables());
    ASSERT_TRUE(app().scans.isMoveable(2));
    const Eigen::Matrix4d before = scan(2).pose();
    const int undo_before = app().currentUndoIndex();

    form().mp_b_scan_level->click();
    ASSERT_TRUE(form().mp_b_scan_level->isChecked());
    ASSERT_TRUE(waitForTheCamera()) << "the camera flight did not end";
    // the user points at a horizontal surface of charlie (or of any scan when none of charlie shows)
    QPoint target;
    ASSERT_TRUE(findHorizontalSurface(2, target) || findHorizontalSurface(-1, target) ||
                findHorizontalSurface(-1, target, false))
        << "no horizontal surface under the cursor anywhere in the view";
    send_mouse(host(), QEvent::MouseMove, target, Qt::NoButton);
    {
        const auto height = answer_double_input(0.0);
        send_mouse(host(), QEvent::MouseButtonPress, target, Qt::LeftButton);
        send_mouse(host(), QEvent::MouseButtonRelease, target, Qt::LeftButton);
        ASSERT_TRUE(*height->answered) << "no height dialog: the click did not land on a scan point";
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return window().hud()->mp_b_accept->isVisible(); }, 30000))
        << "the levelling found no solution";
    screenshot("05_level_solved");
    window().hud()->mp_b_accept->click();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return !form().mp_b_scan_level->isChecked(); }, Noxa::Test::kBusyMachineWaitMs))
        << "back to the idle mode after accepting";
    Noxa::Test::wait_for_queued_follow_ups();

    EXPECT_GT(max_difference(scan(2).pose(), before), 1e-6) << "levelling moved the moveable scan";
    EXPECT_LT(max_difference(scan(2).storedPoseMatrix(), scan(2).pose()), 1e-12) << "the pose was stored";
    EXPECT_GT(app().currentUndoIndex(), undo_before) << "with an undo state";
    EXPECT_FALSE(form().mp_b_scan_level->isChecked()) << "back to the idle mode after accepting";
    // the two other scans did not move
    EXPECT_LT(max_difference(scan(1).pose(), s_data->truth[1]), 1e-6);
    s_charlie_poses.push_back(scan(2).pose());
    // the project file is still readable with its three positions
    EXPECT_EQ(read_scan_project(app().scanProjectFile()).scanpos_count(), uint64_t(kScanCount));
    screenshot("05_levelled");
}

TEST_F(SurveyorsDay, Step06_MoveOneScanThroughTheHud)
{
    HudWidget* hud = window().hud();
    // the HUD lies on the viewer, which takes no input until the camera is still
    ASSERT_TRUE(waitForTheCamera()) << "the camera flight did not end";
    ASSERT_TRUE(hud->mp_b_auto_align->isVisible())
        << "one moveable scan after a shown one: Auto-align offered";
    const int undo_before = app().currentUndoIndex();
    autoAlign(*hud);
    // charlie takes b_bravo's place; a second press turns it by a further 180 degrees, which a
    // user does when the first solution faces the wrong way
    double angle = 0, shift = 0;
    Noxa::Test::pose_difference(scan(2).pose(), s_data->truth[2], angle, shift);
    if (angle > 90.0) {
        ASSERT_TRUE(waitForTheCamera()) << "the camera flight did not end";
        autoAlign(*hud);
        Noxa::Test::pose_difference(scan(2).pose(), s_data->truth[2], angle, shift);
    }
    EXPECT_LT((scan(2).pose().block<3, 1>(0, 3) - scan(1).pose().block<3, 1>(0, 3)).norm(), 1e-6)
        << "the moved scan stands where the previous scan stands";
    EXPECT_GT(max_difference(scan(2).pose(), s_charlie_poses.back()), 1e-3);
    EXPECT_LT(max_difference(scan(2).storedPoseMatrix(), scan(2).pose()), 1e-12);
    EXPECT_GT(app().currentUndoIndex(), undo_before);
    std::printf("after auto-align: %.2f degrees and %.3f m from the true pose\n", angle, shift);
    s_charlie_poses.push_back(scan(2).pose());
    EXPECT_EQ(read_scan_project(app().scanProjectFile()).scanpos_count(), uint64_t(kScanCount));
    screenshot("06_moved");
}

TEST_F(SurveyorsDay, Step07_RegisterWithSnapScans)
{
    EXPECT_FALSE(form().mp_b_registration_statistics->isEnabled());
    if (!app().scans.isMoveable(2)) {
        // Without the levelling and moving steps, charlie is placed near its true pose and freed
        // as a user would after a rough alignment: 3 cm off.
        Eigen::Matrix4d rough = s_data->truth[2];
        rough(0, 3) += 0.03;
        scan(2).setPose(rough);
        scan(2).storePose();
        app().scans.setMoveable(2, true);
        s_charlie_poses.push_back(scan(2).pose());
    }
    const JobRun run = run_job(
        window(), [] { form().mp_b_snap_scans->click(); }, 120000);
    ASSERT_TRUE(run.started && run.finished);
    EXPECT_FALSE(window().progressOverlay()->isVisible());
    const bool saved = has_status_text(window(), "saved ...");
    const bool no_overlap = has_status_text(window(), "Not enough overlap");
    EXPECT_TRUE(saved || no_overlap) << "the run ends with the saved project or the overlap notice";
    EXPECT_TRUE(form().mp_b_registration_statistics->isEnabled());
    EXPECT_TRUE(form().mp_actionRegistrationStatistics->isEnabled());
    if (saved) {
        double angle = 0, shift = 0;
        Noxa::Test::pose_difference(scan(2).pose(), s_data->truth[2], angle, shift);
        std::printf("registered: %.3f degrees and %.4f m from the true pose\n", angle, shift);
        EXPECT_LT(angle, 1.0);
        EXPECT_LT(shift, 0.05);
        EXPECT_LT(max_difference(scan(2).storedPoseMatrix(), scan(2).pose()), 1e-12);
        expectSavedPose(2);
        // the fixed scans stay
        EXPECT_LT(max_difference(scan(1).pose(), s_data->truth[1]), 1e-6);
    }
    s_charlie_poses.push_back(scan(2).pose());
    screenshot("07_registered");
}

TEST_F(SurveyorsDay, Step08_OpenTheStatistics)
{
    const std::string project_before = Noxa::Test::read_file(app().scanProjectFile().toStdString());
    form().mp_b_registration_statistics->click();
    CorrespondenceStatDialog* stats = window().correspondenceDialog();
    ASSERT_NE(stats, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stats->isVisible(); }, 30000))
        << "no scan holds correspondences after the registration";
    ASSERT_GE(stats->mp_tw_stats->topLevelItemCount(), 1);
    const QRegularExpression error("^\\d+\\.\\d{3}m \\( \\d+\\.\\d{3}m \\)$");
    const QRegularExpression overlap("^\\d+ %$");
    bool charlie = false;
    for (int i = 0; i < stats->mp_tw_stats->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = stats->mp_tw_stats->topLevelItem(i);
        std::printf("statistics row: '%s' '%s' '%s'\n",
                    row->text(CorrespondenceStatDialog::ScanColumn).toUtf8().constData(),
                    row->text(CorrespondenceStatDialog::ErrorColumn).toUtf8().constData(),
                    row->text(CorrespondenceStatDialog::OverlapColumn).toUtf8().constData());
        if (row->text(CorrespondenceStatDialog::ScanColumn) != "charlie")
            continue; // the fixed scans were only partners
        charlie = true;
        EXPECT_TRUE(error.match(row->text(CorrespondenceStatDialog::ErrorColumn)).hasMatch())
            << row->text(CorrespondenceStatDialog::ErrorColumn).toStdString();
        EXPECT_TRUE(overlap.match(row->text(CorrespondenceStatDialog::OverlapColumn)).hasMatch())
            << row->text(CorrespondenceStatDialog::OverlapColumn).toStdString();
    }
    EXPECT_TRUE(charlie) << "the registered scan has its line";
    screenshot("08_statistics");
    stats->mp_b_close->click();
    EXPECT_FALSE(stats->isVisible());
    EXPECT_EQ(Noxa::Test::read_file(app().scanProjectFile().toStdString()), project_before)
        << "looking at the statistics changes nothing on disk";
}

TEST_F(SurveyorsDay, Step09_CleanupWithALassoAndDel)
{
    const QImage before = settledViewer("09_before_cleanup");
    form().mp_b_cleanup->click();
    ASSERT_TRUE(form().mp_b_cleanup->isChecked());
    ASSERT_TRUE(app().cleanupData);
    const QString id = app().cleanupData->activeId();
    ASSERT_TRUE(CleanupData::isValidId(id)) << "a new active cleanup: " << id.toStdString();
    HudWidget* hud = window().hud();
    EXPECT_TRUE(hud->mp_b_lasso->isVisible() && hud->mp_b_delete->isVisible());

    ASSERT_TRUE(waitForTheCamera()) << "the camera flight did not end";
    // a square lasso in the middle of the view: four corners, closed by a double click on the last
    const QPoint c = host()->rect().center();
    const int r = std::min(host()->width(), host()->height()) / 8;
    const std::vector<QPoint> corners = {c + QPoint(-r, -r), c + QPoint(r, -r), c + QPoint(r, r),
                                         c + QPoint(-r, r)};
    for (const QPoint& p : corners)
        click_at(host(), p);
    click_at(host(), corners.back());
    size_t selected = 0;
    for (int id2 = 0; id2 < kScanCount; ++id2) {
        const std::shared_ptr<SplatData> cloud = scan(id2).splatData();
        if (cloud && cloud->has_status_bits())
            for (unsigned char bits : cloud->status_bits())
                selected += (bits & SplatDataBase::kStatusSelected) != 0;
    }
    EXPECT_GT(selected, 0u) << "the lasso selected points";
    screenshot("09_lasso");

    const int undo_before = app().currentUndoIndex();
    send_key(host(), Qt::Key_Delete);
    size_t removed = 0;
    for (int id2 = 0; id2 < kScanCount; ++id2)
        removed += removed_points(scan(id2));
    EXPECT_GT(removed, 0u) << "Del removed the selected points";
    EXPECT_GT(app().currentUndoIndex(), undo_before);

    const QString file = app().dataDirectory() + "/Cleanups/" + id + ".3dedit";
    EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    EXPECT_GT(QFileInfo(file).size(), 0);
    EXPECT_TRUE(read_file(s_project).contains(id)) << "the project file names the active cleanup";

    const QImage after = settledViewer("09_cleaned");
    const QRect inside(c - QPoint(r, r) + QPoint(6, 6), c + QPoint(r, r) - QPoint(6, 6));
    EXPECT_GT(share_differing(before, after, inside), 0.5) << "the removed points are gone";
    EXPECT_GT(dominant_share(after, inside), dominant_share(before, inside));
    // far from the lasso nothing changed
    const QRect corner(QPoint(4, after.height() - 60), QSize(60, 56));
    EXPECT_LT(share_differing(before, after, corner), 0.1);

    form().mp_b_cleanup->click();
    EXPECT_FALSE(form().mp_b_cleanup->isChecked());
}

TEST_F(SurveyorsDay, Step10_CleanupManagerAddAndApply)
{
    const QString first = app().cleanupData->activeId();
    form().mp_b_cleanup_manager->click();
    CleanupDialog* manager = window().cleanupDialog();
    ASSERT_TRUE(manager && manager->isVisible());
    QTreeWidget* list = manager->mp_tw_cleanups;
    ASSERT_EQ(list->topLevelItemCount(), 2) << "No Cleanup and the user cleanup";

    {
        const auto named = Noxa::Test::answer_text_input("Evening");
        std::unique_ptr<QMenu> menu(manager->createPopupMenu(nullptr));
        QAction* add = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == "Add Cleanup")
                add = a;
        ASSERT_NE(add, nullptr);
        add->trigger();
        EXPECT_TRUE(*named);
    }
    ASSERT_EQ(list->topLevelItemCount(), 3);
    QTreeWidgetItem* evening = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->data(0, CleanupDialog::NameRole).toString() == "Evening")
            evening = list->topLevelItem(i);
    ASSERT_NE(evening, nullptr);
    // a double click makes it the active one
    list->scrollToItem(evening);
    const QRect rect = list->visualItemRect(evening);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    EXPECT_EQ(evening->data(0, CleanupDialog::ActiveRole).toInt(), 1);
    screenshot("10_cleanup_manager");

    const int undo_before = app().currentUndoIndex();
    manager->mp_b_ok->click();
    EXPECT_TRUE(manager->errorText().isEmpty()) << manager->errorText().toStdString();
    EXPECT_FALSE(manager->isVisible());
    ASSERT_EQ(app().cleanupData->infos().size(), 2u);
    s_second_cleanup = app().cleanupData->activeId();
    EXPECT_NE(s_second_cleanup, first);
    EXPECT_TRUE(CleanupData::isValidId(s_second_cleanup));
    EXPECT_EQ(app().currentUndoIndex(), undo_before + 1) << "one undo state for the change";
    // both files on disk; the project file names both
    for (const QString& id : {first, s_second_cleanup}) {
        EXPECT_TRUE(QFileInfo(app().dataDirectory() + "/Cleanups/" + id + ".3dedit").isFile())
            << id.toStdString();
        EXPECT_TRUE(read_file(s_project).contains(id));
    }
    // the new active cleanup starts from the current edits: the removed points stay removed
    size_t removed = 0;
    for (int id = 0; id < kScanCount; ++id)
        removed += removed_points(scan(id));
    EXPECT_GT(removed, 0u);
    screenshot("10_cleanup_applied");
}

TEST_F(SurveyorsDay, Step11_UndoAndRedoAPose)
{
    const Eigen::Matrix4d now = scan(2).pose();
    int undos = 0;
    while (undos < 8 && max_difference(scan(2).pose(), now) < 1e-9) {
        form().mp_actionEditUndo->trigger();
        ++undos;
    }
    ASSERT_GT(max_difference(scan(2).pose(), now), 1e-9) << "undo never reached an earlier pose";
    bool earlier = false;
    for (const Eigen::Matrix4d& pose : s_charlie_poses)
        earlier = earlier || max_difference(scan(2).pose(), pose) < 1e-6;
    EXPECT_TRUE(earlier) << "undo returns to a pose the scan had";
    expectSavedPose(2);
    screenshot("11_undone");

    for (int i = 0; i < undos; ++i)
        form().mp_actionEditRedo->trigger();
    EXPECT_LT(max_difference(scan(2).pose(), now), 1e-9) << "redo returns to the newest pose";
    expectSavedPose(2);
    EXPECT_EQ(app().cleanupData->activeId(), s_second_cleanup);
    screenshot("11_redone");
}

TEST_F(SurveyorsDay, Step12_TakeASnapshotAndRestoreItThroughTheChooser)
{
    const Eigen::Matrix4d kept = scan(2).pose();
    {
        const auto named = Noxa::Test::answer_text_input("Morning");
        form().mp_actionRegistrationSaveSnapshot->trigger();
        EXPECT_TRUE(*named);
    }
    const QStringList files = app().registrationSnapshotFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].endsWith("_Morning.json")) << files[0].toStdString();
    EXPECT_TRUE(QFileInfo(files[0]).isFile());

    // the user moves charlie away again (two presses turn it by 180 degrees)
    HudWidget* hud = window().hud();
    // the HUD lies on the viewer, which takes no input until the camera is still
    ASSERT_TRUE(waitForTheCamera()) << "the camera flight did not end";
    ASSERT_TRUE(hud->mp_b_auto_align->isVisible());
    hud->mp_b_auto_align->click();
    if (max_difference(scan(2).pose(), kept) < 1e-3)
        hud->mp_b_auto_align->click();
    const Eigen::Matrix4d moved = scan(2).pose();
    ASSERT_GT(max_difference(moved, kept), 1e-3);

    form().mp_actionRegistrationRestoreSnapshot->trigger();
    RegistrationSnapshotDialog* chooser = window().snapshotDialog();
    ASSERT_TRUE(chooser && chooser->isVisible());
    ASSERT_EQ(chooser->mp_tw_snapshots->topLevelItemCount(), 1);
    QTreeWidgetItem* entry = chooser->mp_tw_snapshots->topLevelItem(0);
    EXPECT_EQ(entry->data(0, RegistrationSnapshotDialog::kPathRole).toString(), files[0]);
    chooser->mp_tw_snapshots->setCurrentItem(entry);
    screenshot("12_snapshot_chooser");
    const int undo_before = app().currentUndoIndex();
    chooser->mp_b_ok->click();

    EXPECT_FALSE(chooser->isVisible());
    EXPECT_LT(max_difference(scan(2).pose(), kept), 1e-6) << "the snapshot's pose is back";
    EXPECT_LT(max_difference(scan(2).storedPoseMatrix(), scan(2).pose()), 1e-12);
    expectSavedPose(2);
    EXPECT_GT(app().currentUndoIndex(), undo_before) << "a restore can be undone";
    form().mp_actionEditUndo->trigger();
    EXPECT_LT(max_difference(scan(2).pose(), moved), 1e-6) << "undo returns to the pose before the restore";
    form().mp_actionEditRedo->trigger();
    EXPECT_LT(max_difference(scan(2).pose(), kept), 1e-6);
    s_charlie_poses.push_back(scan(2).pose());
    screenshot("12_snapshot_restored");
}

TEST_F(SurveyorsDay, Step13_ExportE57)
{
    const QString folder = s_home->filePath("export_e57");
    QDir().mkpath(folder);
    const auto answered = Noxa::Test::answer_file_dialog(folder);
    const JobRun run = run_job(window(), [] { form().mp_b_export_e57->click(); });
    EXPECT_TRUE(*answered);
    ASSERT_TRUE(run.started && run.finished);
    EXPECT_TRUE(run.overlayShown);
    EXPECT_FALSE(has_status_text(window(), "export failed"));

    const QStringList files = QDir(folder).entryList({"*.e57"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), kScanCount) << files.join(", ").toStdString();
    for (int id = 0; id < kScanCount; ++id) {
        SCOPED_TRACE(kScanNames[id]);
        const QString expected = QString("%1_%2.e57").arg(kScanNames[id]).arg(id, 4, 10, QChar('0'));
        ASSERT_TRUE(files.contains(expected)) << expected.toStdString();
        const std::string path = QFile::encodeName(folder + "/" + expected).toStdString();
        E57Reader reader;
        ASSERT_EQ(reader.n_scans(path), 1u);
        RangeData read;
        ASSERT_TRUE(reader.get_scan(path, 0, read));
        EXPECT_GT(read.num_points(), 1000u);
        std::string name;
        EXPECT_TRUE(read.header.getString("name", name));
        EXPECT_EQ(name, kScanNames[id]);
        Eigen::Matrix4d sop = Eigen::Matrix4d::Identity();
        EXPECT_TRUE(read.header.getMatrix("sop", sop));
        EXPECT_LT(max_difference(sop, scan(id).pose()), 1e-6) << "the scan's current pose";
    }
    screenshot("13_exported_e57");
}

TEST_F(SurveyorsDay, Step14_ExportReCapThroughTheButtonAndF11)
{
    const QString folder = s_home->filePath("export_rcp");
    QDir().mkpath(folder);
    const auto check_project = [](const QString& manifest) {
        SCOPED_TRACE(manifest.toStdString());
        Recap::RCProject project;
        std::string error;
        ASSERT_TRUE(Recap::read_project(QFile::encodeName(manifest).toStdString(), project, error)) << error;
        ASSERT_EQ(project.scans.size(), size_t(kScanCount));
        for (const Recap::RCProjectScan& s : project.scans)
            EXPECT_GT(s.pointCount, 1000u);
    };

    // the button; the typed suffix becomes ".rcp"
    const auto answered = Noxa::Test::answer_file_dialog(folder + "/site.e57");
    const JobRun button = run_job(window(), [] { form().mp_b_export_rcp->click(); });
    EXPECT_TRUE(*answered);
    ASSERT_TRUE(button.started && button.finished);
    EXPECT_TRUE(button.overlayShown);
    EXPECT_FALSE(has_status_text(window(), "export failed"));
    check_project(folder + "/site.rcp");

    // F11, pressed wherever the keyboard focus is
    const auto answered_f11 = Noxa::Test::answer_file_dialog(folder + "/by_key");
    const JobRun key = run_job(window(), [] {
        QWidget* focus = QApplication::focusWidget();
        send_key(focus && focus->window() == &window() ? focus : &window(), Qt::Key_F11);
    });
    EXPECT_TRUE(*answered_f11);
    ASSERT_TRUE(key.started && key.finished);
    check_project(folder + "/by_key.rcp");

    // the first name again, typed bare: the dialog asks about the project file it replaces
    const auto asked = std::make_shared<QString>();
    const auto answered_again = Noxa::Test::answer_modal_when([folder, asked](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        Noxa::Test::answer_modal_when([asked](QWidget* m) {
            auto* box = qobject_cast<QMessageBox*>(m);
            if (!box)
                return false;
            *asked = box->text();
            box->button(QMessageBox::Yes)->click();
            return true;
        });
        Noxa::Test::select_in_file_dialog(dialog, folder + "/site");
        static_cast<QDialog*>(dialog)->accept();
        return true;
    });
    const JobRun again = run_job(window(), [] { form().mp_b_export_rcp->click(); });
    EXPECT_TRUE(*answered_again);
    EXPECT_TRUE(asked->startsWith("site.rcp already exists")) << asked->toStdString();
    ASSERT_TRUE(again.started && again.finished);
    check_project(folder + "/site.rcp");
    EXPECT_FALSE(QFileInfo::exists(folder + "/site")) << "no file of the typed name";
    screenshot("14_exported_recap");
}

TEST_F(SurveyorsDay, Step15_CloseAndReopenFromTheRecentLink)
{
    const Eigen::Matrix4d charlie = scan(2).pose();
    window().close();
    EXPECT_FALSE(app().isProjectOpen());
    ASSERT_TRUE(QFileInfo(s_project).isFile());
    EXPECT_EQ(QSettings().value("TarnellRegister/MainWindow/RecentProjectFiles").toStringList().value(0),
              s_project);
    delete s_window.data();

    s_window = newWindow();
    showWindow(window());
    window().slotApplicationReady();
    ASSERT_TRUE(window().startScreen()->isVisible());
    const QString links = window().startScreen()->recentFilesLabel()->text();
    const QRegularExpressionMatch href = QRegularExpression("<a href=\"([^\"]+)\">").match(links);
    ASSERT_TRUE(href.hasMatch()) << links.toStdString();
    EXPECT_EQ(href.captured(1), s_project);
    screenshot("15_start_with_recent");
    emit window().startScreen()->recentFilesLabel()->linkActivated(href.captured(1));

    ASSERT_EQ(app().projectPath(), s_project);
    EXPECT_FALSE(window().startScreen()->isVisible());
    ASSERT_EQ(app().scans.size(), size_t(kScanCount));
    for (int id = 0; id < kScanCount; ++id)
        EXPECT_EQ(scan(id).name, QString(kScanNames[id]));
    EXPECT_LT(max_difference(scan(2).pose(), charlie), 1e-6);
    EXPECT_EQ(app().cleanupData->activeId(), s_second_cleanup);
    expectEnableTable(true, true);
    screenshot("15_reopened");
}

TEST_F(SurveyorsDay, Step16_ReopenFromTheCommandLine)
{
    window().close();
    EXPECT_FALSE(app().isProjectOpen());
    delete s_window.data();

    s_window = newWindow();
    window().setStartFile("\"" + s_project + "\"");
    EXPECT_EQ(window().startFile(), s_project);
    showWindow(window());
    window().slotApplicationReady();
    ASSERT_EQ(app().projectPath(), s_project);
    EXPECT_FALSE(window().startScreen()->isVisible());
    ASSERT_EQ(app().scans.size(), size_t(kScanCount));
    EXPECT_EQ(window().recentFiles().files().value(0), s_project);
    EXPECT_EQ(read_scan_project(app().scanProjectFile()).scanpos_count(), uint64_t(kScanCount));
    screenshot("16_command_line");
    window().close();
    EXPECT_FALSE(app().isProjectOpen());
    EXPECT_TRUE(QFileInfo(s_project).isFile());
}

// Files written by other software (the shared E57 and PTX files) in a project of their own: every
// scan of a readable file becomes a position, damaged files are reported, a scan without a point to
// show says so, and every point of the E57 export is a point of the file it came from.
TEST_F(SurveyorsDay, Step17_FilesOfOtherSoftware)
{
    if (!Noxa::Test::testdata_exists("e57/bunnyFloat.e57") ||
        !Noxa::Test::testdata_exists("ptx/no-color.ptx"))
        GTEST_SKIP() << "the shared test files are missing";
    const QString folder = s_home->filePath("foreign");
    ASSERT_TRUE(createProjectInANewWindow(folder, "other_software"));

    // The E57 files as the import takes them (by name), with the damaged ones and the file of 16-bit
    // colours that the independent reader refuses.
    const QString e57_dir = QString::fromStdString(Noxa::Test::testdata_path("e57"));
    QStringList chosen;
    for (const char* name : Noxa::Test::kValidSharedE57Files)
        chosen << QString(name);
    chosen << "ColourRepresentation.e57"
           << "bad-crc.e57"
           << "corrupt_crc.e57";
    std::sort(chosen.begin(), chosen.end());
    window().status()->clearInfos(true);
    const auto answered = Noxa::Test::answer_files_dialog(e57_dir, chosen);
    const JobRun e57 = run_job(window(), [] { form().mp_actionFileImportE57->trigger(); });
    ASSERT_TRUE(*answered) << "no file dialog opened";
    ASSERT_TRUE(e57.started && e57.finished);
    const QString notice = status_text(window(), "import failed");
    EXPECT_TRUE(notice.contains("bad-crc.e57") && notice.contains("corrupt_crc.e57"))
        << "the damaged files are named with their reasons: " << notice.toStdString();
    // every readable file holds one scan, but empty.e57 holds none
    std::vector<QString> source; // per position, the file it came from
    for (const QString& name : chosen)
        if (name != "empty.e57" && name != "bad-crc.e57" && name != "corrupt_crc.e57")
            source.push_back(name);
    ASSERT_EQ(app().scans.size(), source.size());

    const QString ptx_dir = QString::fromStdString(Noxa::Test::testdata_path("ptx"));
    window().status()->clearInfos(true);
    const auto answered_ptx =
        Noxa::Test::answer_files_dialog(ptx_dir, {"complex-transform.ptx", "no-color.ptx"});
    const JobRun ptx = run_job(window(), [] { form().mp_actionFileImportASCII->trigger(); });
    ASSERT_TRUE(*answered_ptx);
    ASSERT_TRUE(ptx.started && ptx.finished);
    EXPECT_FALSE(has_status_text(window(), "import failed"));
    source.push_back("complex-transform.ptx");
    source.push_back("no-color.ptx");
    ASSERT_EQ(app().scans.size(), source.size());
    const ScanProjectData saved = read_scan_project(app().scanProjectFile());
    ASSERT_EQ(saved.scanpos_count(), uint64_t(source.size()));
    for (size_t id = 0; id < source.size(); ++id) {
        const std::string file = saved.scan_name(id, 0, ScanProjectData::PointCloudsInput);
        EXPECT_TRUE(QFileInfo(QString::fromStdString(file)).isFile()) << source[id].toStdString();
    }

    // Shown: the scans without a point tell so. Those are the files without points, and the two whose
    // only points lie at both ends of their intensity range (a weak and a saturated return).
    const std::set<QString> without_points = {"ZeroPoints.e57", "empty_pc.e57", "integer_intensity.e57",
                                              "scaled_integer_intensity.e57"};
    QSignalSpy failed(&app().scans, &ScanPtrVec::signalCloudLoadFailed);
    const auto failed_ids = [&failed] {
        std::map<int, QString> out;
        for (const QList<QVariant>& args : failed)
            out[args.value(0).toInt()] = args.value(1).toString();
        return out;
    };
    const auto settled = [&](size_t count) {
        const std::map<int, QString> gone = failed_ids();
        for (size_t id = 0; id < count; ++id)
            if (!scan(int(id)).isCloudLoaded() && !gone.count(int(id)))
                return false;
        return true;
    };
    // The coloured cube alone first, as the view fits it. The other scans spread over 300 m, and the
    // last file lies on a national grid a thousand kilometres off: shown last.
    const int cube = int(std::find(source.begin(), source.end(), "ColouredCubeFloat.e57") - source.begin());
    item(cube)->setCheckState(ScanPtrVec::ShowColumn, Qt::Checked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan(cube).isCloudLoaded(); }, 30000));
    const QImage viewer = settledViewer("17_other_software_cube");
    EXPECT_LT(dominant_share(viewer, viewer.rect().adjusted(10, 10, -10, -10)), 0.9) << "the cube is drawn";
    for (size_t id = 0; id + 1 < source.size(); ++id)
        item(int(id))->setCheckState(ScanPtrVec::ShowColumn, Qt::Checked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(source.size() - 1); }, 60000))
        << "not every scan loaded or failed";
    item(int(source.size()) - 1)->setCheckState(ScanPtrVec::ShowColumn, Qt::Checked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(source.size()); }, 60000))
        << "the national-grid scan neither loaded nor failed";
    const std::map<int, QString> gone = failed_ids();
    for (size_t id = 0; id < source.size(); ++id) {
        SCOPED_TRACE(source[id].toStdString());
        const bool empty = without_points.count(source[id]) > 0;
        EXPECT_EQ(scan(int(id)).isCloudLoaded(), !empty);
        if (empty)
            EXPECT_TRUE(gone.count(int(id)) && gone.at(int(id)).endsWith("it has no points to show"))
                << (gone.count(int(id)) ? gone.at(int(id)).toStdString() : std::string("no message"));
    }
    screenshot("17_other_software_all_shown");

    // every scan exported (the question, if one comes, answered with all of them)
    const QString out = folder + "/export";
    const auto all = Noxa::Test::answer_message_box("All");
    const QStringList files = exportE57(out);
    ASSERT_EQ(size_t(files.size()), source.size()) << files.join(", ").toStdString();

    const std::set<QString> coloured = {"ColouredCubeFloat.e57", "tinyCartesianFloatRgb.e57",
                                        "complex-transform.ptx"};
    std::string why;
    if (!Noxa::Test::web_e57_available(why)) {
        std::printf("The exported points are not compared: %s\n", why.c_str());
        screenshot("17_other_software_exported");
        return;
    }
    for (size_t id = 0; id < source.size(); ++id) {
        SCOPED_TRACE(source[id].toStdString());
        const QString suffix = QString("_%1.e57").arg(int(id), 4, 10, QChar('0'));
        const QStringList match = files.filter(QRegularExpression(QRegularExpression::escape(suffix) + "$"));
        ASSERT_EQ(match.size(), 1);
        PointRows written;
        ASSERT_TRUE(
            Noxa::Test::web_e57_points(QFile::encodeName(out + "/" + match[0]).toStdString(), written))
            << "the independent reader refuses the export";
        if (without_points.count(source[id])) {
            EXPECT_TRUE(written.empty());
            continue;
        }
        PointRows original;
        if (source[id].endsWith(".ptx"))
            original = ptx_world_points(ptx_dir + "/" + source[id]);
        else if (source[id] != "ColourRepresentation.e57")
            ASSERT_TRUE(Noxa::Test::web_e57_points(
                QFile::encodeName(e57_dir + "/" + source[id]).toStdString(), original));
        EXPECT_FALSE(written.empty());
        if (original.empty()) // nothing to compare with: colours read, at least
            EXPECT_EQ(written.front().size(), 6u);
        else {
            // the independent reader prints intensities as grey, which are scaled by each file's range
            EXPECT_EQ(rows_matched(original, written, 0.001, coloured.count(source[id]) > 0), written.size())
                << "every exported point is a point of the file, with its colour";
            EXPECT_GE(written.size() * 10, original.size() * 9) << "the points survive the import";
        }
    }
    screenshot("17_other_software_exported");
}

// A site on a national grid: one station as survey software writes it (points in grid coordinates
// without a pose) and one from another station with its pose on the grid, 5 cm and 1 degree off.
// Imported and shown as scans near the origin show, the second registered to the first, the
// statistics read in millimetres, and the export back on the grid.
TEST_F(SurveyorsDay, Step18_ASiteOnANationalGrid)
{
    using Noxa::Test::ForeignE57;
    const QString folder = s_home->filePath("grid");
    ASSERT_TRUE(createProjectInANewWindow(folder, "on_the_grid"));

    const Eigen::Vector3d grid(512345.0, 5412345.0, 312.0);
    ForeignE57 first; // double coordinates, Leica-style intensities, 16-bit colours
    first.world = true;
    first.shift = grid;
    first.intensity = ForeignE57::Intensity::Signed12Bit;
    first.colour = ForeignE57::Colour::Integer16;
    first.step_deg = 0.5;
    ForeignE57 second; // scaled-integer coordinates in the scanner's frame, a pose on the grid
    second.coordinates = ForeignE57::Coordinates::Scaled;
    second.shift = grid;
    second.intensity = ForeignE57::Intensity::Integer11Bit;
    second.station = 1;
    second.step_deg = 0.5;
    second.pose_error = Noxa::Test::perturbation(1.0, 0.05, 3);
    const QString scans = s_home->filePath("grid_scans");
    QDir().mkpath(scans);
    const Noxa::Test::ForeignScan truth_first =
        Noxa::Test::write_foreign_e57(QFile::encodeName(scans + "/station_1.e57").toStdString(), first);
    const Noxa::Test::ForeignScan truth_second =
        Noxa::Test::write_foreign_e57(QFile::encodeName(scans + "/station_2.e57").toStdString(), second);

    window().status()->clearInfos(true);
    const auto answered = Noxa::Test::answer_files_dialog(scans, {"station_1.e57", "station_2.e57"});
    const JobRun imported = run_job(window(), [] { form().mp_actionFileImportE57->trigger(); });
    ASSERT_TRUE(*answered);
    ASSERT_TRUE(imported.started && imported.finished);
    EXPECT_FALSE(has_status_text(window(), "import failed"));
    ASSERT_EQ(app().scans.size(), 2u);
    // the grid is in the poses, whose points stay near their origin
    EXPECT_GT((scan(0).pose().topRightCorner<3, 1>() - grid).norm(), 0.0);
    EXPECT_LT((scan(0).pose().topRightCorner<3, 1>() - grid).norm(), 100.0);
    EXPECT_LT(max_difference(scan(1).pose(), truth_second.pose * second.pose_error), 1e-6);

    // shown: the view fits the grid scans as it fits scans at the origin
    for (int id = 0; id < 2; ++id)
        item(id)->setCheckState(ScanPtrVec::ShowColumn, Qt::Checked);
    ASSERT_TRUE(QTest::qWaitFor([] { return scan(0).isCloudLoaded() && scan(1).isCloudLoaded(); }, 30000));
    const QImage viewer = settledViewer("18_grid_shown");
    const QRect inner = viewer.rect().adjusted(10, 10, -10, -10);
    EXPECT_LT(dominant_share(viewer, inner), 0.9) << "the scans are drawn";

    // the second station registered to the first
    item(1)->setCheckState(ScanPtrVec::MoveColumn, Qt::Checked);
    ASSERT_TRUE(waitForTheMoveables());
    ASSERT_TRUE(app().scans.isMoveable(1));
    ASSERT_TRUE(waitForTheCamera());
    const JobRun registered = run_job(
        window(), [] { form().mp_b_snap_scans->click(); }, 120000);
    ASSERT_TRUE(registered.started && registered.finished);
    EXPECT_TRUE(has_status_text(window(), "saved ..."));
    double angle = 0, shift = 0;
    Noxa::Test::pose_difference(truth_second.pose, scan(1).pose(), angle, shift);
    std::printf("grid station registered: %.4f degrees and %.4f m from the true pose\n", angle, shift);
    EXPECT_LT(angle, 0.05);
    EXPECT_LT(shift, 0.005);
    expectSavedPose(1);

    // the statistics in millimetres: the mean distance of the matched points
    form().mp_b_registration_statistics->click();
    CorrespondenceStatDialog* stats = window().correspondenceDialog();
    ASSERT_TRUE(stats && QTest::qWaitFor([&] { return stats->isVisible(); }, 30000));
    const QRegularExpression error("^(\\d+\\.\\d{3})m \\( (\\d+\\.\\d{3})m \\)$");
    bool found = false;
    for (int i = 0; i < stats->mp_tw_stats->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = stats->mp_tw_stats->topLevelItem(i);
        if (row->text(CorrespondenceStatDialog::ScanColumn) != scan(1).name)
            continue; // the fixed station was only a partner
        found = true;
        const QRegularExpressionMatch m = error.match(row->text(CorrespondenceStatDialog::ErrorColumn));
        ASSERT_TRUE(m.hasMatch()) << row->text(CorrespondenceStatDialog::ErrorColumn).toStdString();
        EXPECT_LE(m.captured(1).toDouble(), 0.005) << "the matched points lie millimetres apart";
    }
    EXPECT_TRUE(found);
    screenshot("18_grid_statistics");
    stats->mp_b_close->click();

    // exported: back on the grid
    const QString out = folder + "/export";
    const QStringList files = exportE57(out);
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    std::string why;
    if (!Noxa::Test::web_e57_available(why)) {
        std::printf("The exported points are not compared: %s\n", why.c_str());
        return;
    }
    const Noxa::Test::ForeignScan* truths[2] = {&truth_first, &truth_second};
    for (int id = 0; id < 2; ++id) {
        SCOPED_TRACE(files[id].toStdString());
        PointRows original;
        for (size_t k = 0; k < truths[id]->world.size(); ++k)
            if (truths[id]->valid[k])
                original.push_back(
                    {truths[id]->world[k].x(), truths[id]->world[k].y(), truths[id]->world[k].z()});
        PointRows written;
        ASSERT_TRUE(
            Noxa::Test::web_e57_points(QFile::encodeName(out + "/" + files[id]).toStdString(), written));
        ASSERT_FALSE(written.empty());
        // the first station to the millimetre, the registered one within its registration
        EXPECT_EQ(rows_matched(original, written, id == 0 ? 0.001 : 0.01, false), written.size());
        EXPECT_GE(written.size() * 10, original.size() * 9);
    }
}

// A project of its own: two stations whose intensities are scaled integers (0..32767 with their
// limits, as many writers store them) and a text scan about 1,000 km away. The stations keep their
// points, and each scan shows when flown to by a double click in the tree.
TEST_F(SurveyorsDay, Step19_ScaledIntensitiesAndAScanFarAway)
{
    using Noxa::Test::ForeignE57;
    const QString folder = s_home->filePath("mixed");
    ASSERT_TRUE(createProjectInANewWindow(folder, "mixed_site"));
    s_mixed_project = app().projectPath();
    const QString scans = s_home->filePath("mixed_scans");
    QDir().mkpath(scans);
    std::vector<Noxa::Test::ForeignScan> truths;
    for (int station = 0; station < 2; ++station) {
        ForeignE57 style;
        style.intensity = ForeignE57::Intensity::Scaled15Bit;
        style.limits = true;
        style.station = station;
        style.step_deg = 0.5;
        if (station == 1)
            style.pose_error = Noxa::Test::perturbation(1.0, 0.05, 7);
        const QString file = scans + QString("/scaled_%1.e57").arg(station);
        truths.push_back(Noxa::Test::write_foreign_e57(QFile::encodeName(file).toStdString(), style));
    }
    // a floor of 4 x 4 m with a wall, on a grid about 990 km from the stations
    const Eigen::Vector3d far(700000.0, 700000.0, 50.0);
    ASSERT_TRUE(write_text(scans + "/far.xyz", [&](FILE* f) {
        for (int i = 0; i < 80; ++i)
            for (int j = 0; j < 80; ++j) {
                const double u = -2.0 + 0.05 * i, v = -2.0 + 0.05 * j;
                std::fprintf(f, "%.3f %.3f %.3f\n", far.x() + u, far.y() + v, far.z() - 1.5);
                std::fprintf(f, "%.3f %.3f %.3f\n", far.x() + u, far.y() + 2.0,
                             far.z() - 1.5 + 0.5 * (v + 2.0));
            }
    }));

    window().status()->clearInfos(true);
    const auto e57 = Noxa::Test::answer_files_dialog(scans, {"scaled_0.e57", "scaled_1.e57"});
    const JobRun imported = run_job(window(), [] { form().mp_actionFileImportE57->trigger(); });
    ASSERT_TRUE(*e57 && imported.started && imported.finished);
    EXPECT_FALSE(has_status_text(window(), "import failed"));
    const auto text = Noxa::Test::answer_files_dialog(scans, {"far.xyz"});
    const JobRun added = run_job(window(), [] { form().mp_actionFileImportASCII->trigger(); });
    ASSERT_TRUE(*text && added.started && added.finished);
    EXPECT_FALSE(has_status_text(window(), "import failed"));
    ASSERT_EQ(app().scans.size(), 3u);

    // the signal filter passes the stations' returns: nearly every valid point is kept
    for (int id = 0; id < 2; ++id) {
        RangeData saved;
        ASSERT_TRUE(saved.read_binary_file(
            app().projectData.scan_name(uint64_t(id), 0, ScanProjectData::PointCloudsInput), false));
        size_t kept = 0;
        for (size_t k = 0; k < saved.num_points(); ++k)
            kept += saved.is_valid(k);
        const size_t valid = size_t(std::count(truths[id].valid.begin(), truths[id].valid.end(), true));
        std::printf("scaled-intensity station %d: %zu of %zu valid points kept\n", id, kept, valid);
        EXPECT_GE(kept * 10, valid * 9);
    }

    for (int id = 0; id < 3; ++id)
        item(id)->setCheckState(ScanPtrVec::ShowColumn, Qt::Checked);
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return scan(0).isCloudLoaded() && scan(1).isCloudLoaded() && scan(2).isCloudLoaded(); }, 30000));
    const QImage whole = settledViewer("19_mixed_whole");
    for (int id : {2, 0, 2}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(Noxa::Test::double_click_in_tree(window(), id)) << "the flight did not end";
        const QImage flown = settledViewer(QString("19_flown_to_%1").arg(id));
        EXPECT_GT(share_differing(whole, flown, flown.rect()), 0.1) << "the view changed";
        EXPECT_LT(dominant_share(flown, flown.rect().adjusted(10, 10, -10, -10)), 0.9) << "the scan is drawn";
        // the two stations share their room: either may lie in the middle of its view
        const int picked = Noxa::Test::picked_in_the_middle(window());
        EXPECT_TRUE(id == 2 ? picked == 2 : picked == 0 || picked == 1) << picked;
    }
}

// One registration is one undo step: Ctrl+Z gives the pose from before it, Ctrl+Y the result.
TEST_F(SurveyorsDay, Step20_OneUndoStepPerRegistration)
{
    ASSERT_TRUE(Noxa::Test::double_click_in_tree(window(), 0));
    item(1)->setCheckState(ScanPtrVec::MoveColumn, Qt::Checked);
    ASSERT_TRUE(waitForTheMoveables());
    ASSERT_TRUE(app().scans.isMoveable(1));
    ASSERT_TRUE(waitForTheCamera());
    const Eigen::Matrix4d before = scan(1).pose();
    const JobRun registered = run_job(
        window(), [] { form().mp_b_snap_scans->click(); }, 120000);
    ASSERT_TRUE(registered.started && registered.finished);
    ASSERT_TRUE(has_status_text(window(), "saved ..."));
    const Eigen::Matrix4d after = scan(1).pose();
    ASSERT_GT(max_difference(before, after), 1e-6) << "the registration moved the station";

    // the keys reach the window's shortcuts once it is the active window, as the user's is
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QTest::keyClick(&window(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_LT(max_difference(scan(1).pose(), before), 1e-9) << "one Ctrl+Z takes the registration back";
    QTest::keyClick(&window(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_LT(max_difference(scan(1).pose(), after), 1e-9) << "one Ctrl+Y brings it again";
    screenshot("20_registered_undone_redone");
}

// The registration settings are the project's: changed, kept by the save on closing, and there
// again when the project is opened from the command line.
TEST_F(SurveyorsDay, Step21_RegistrationSettingsKeptAfterReopening)
{
    form().mp_cb_proximity->setCurrentIndex(form().mp_cb_proximity->count() - 1);
    form().mp_cb_probing_density->setCurrentIndex(form().mp_cb_probing_density->count() - 1);
    form().mp_cb_registration_sampling->setCurrentIndex(0);
    const int combos[3] = {form().mp_cb_proximity->currentIndex(),
                           form().mp_cb_probing_density->currentIndex(),
                           form().mp_cb_registration_sampling->currentIndex()};
    const double values[3] = {form().mp_sb_proximity->value(), form().mp_sb_probing_density->value(),
                              form().mp_sb_registration_sampling->value()};
    window().close();
    EXPECT_FALSE(app().isProjectOpen());
    delete s_window.data();

    s_window = newWindow();
    window().setStartFile("\"" + s_mixed_project + "\"");
    showWindow(window());
    window().slotApplicationReady();
    ASSERT_EQ(app().projectPath(), s_mixed_project);
    EXPECT_EQ(form().mp_cb_proximity->currentIndex(), combos[0]);
    EXPECT_EQ(form().mp_cb_probing_density->currentIndex(), combos[1]);
    EXPECT_EQ(form().mp_cb_registration_sampling->currentIndex(), combos[2]);
    EXPECT_DOUBLE_EQ(form().mp_sb_proximity->value(), values[0]);
    EXPECT_DOUBLE_EQ(form().mp_sb_probing_density->value(), values[1]);
    EXPECT_DOUBLE_EQ(form().mp_sb_registration_sampling->value(), values[2]);
    screenshot("21_settings_reopened");
}

} // namespace
