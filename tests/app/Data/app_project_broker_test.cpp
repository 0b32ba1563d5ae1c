// The broker through which a job changes the project: a job thread appends scan positions while
// the GUI thread saves and reloads between the appends.
#include "app/Data/AppProjectBroker.h"

#include "app/Data/AppData.h"
#include "base/File/JsonStore.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

// A position as an import makes it, with one image of its own camera (index 0 of its list).
ScanProjectData::ScanPosPtr imported_position(int k)
{
    auto pos = std::make_shared<ScanProjectData::ScanPos>();
    pos->header.setString("name", "Job " + std::to_string(k));
    Eigen::Matrix4d sop = Eigen::Matrix4d::Identity();
    sop(0, 3) = 10.0 * k;
    pos->header.setMatrix("sop", sop);
    pos->header.setString("type", "RangeData");
    auto image = std::make_shared<ScanProjectData::Image>();
    image->header.setString("name", "pano");
    image->header.setInt("cameraId", 0);
    pos->images.push_back(image);
    return pos;
}

ScanProjectData::CameraPtr camera_with_width(int width)
{
    auto camera = std::make_shared<Camera>();
    camera->nx = width;
    camera->ny = width / 2;
    camera->name = QString("cam%1").arg(width);
    return camera;
}

// Both files of the project read back, and the record equals the one in memory.
void expect_files_match(const AppData& app)
{
    QJsonObject root;
    EXPECT_TRUE(loadJsonRoot(app.projectPath(), root));
    EXPECT_EQ(root.value("Version").toInt(), 1);
    ScanProjectData stored;
    ASSERT_TRUE(stored.load(app.scanProjectFile().toStdString()));
    ASSERT_EQ(stored.scanpos_count(), app.projectData.scanpos_count());
    for (uint64_t i = 0; i < stored.scanpos_count(); ++i)
        EXPECT_EQ(stored.scan_positions[i]->header, app.projectData.scan_positions[i]->header) << i;
    EXPECT_EQ(stored.cameras.size(), app.projectData.cameras.size());
}

bool wait_for(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace

TEST(AppProjectBroker, JobAppendsWhileTheGuiThreadSavesAndReloads)
{
    QTemporaryDir dir;
    AppData app;
    const QString project = dir.filePath("site.tgx");
    ASSERT_TRUE(app.createProject(project));
    app.projectData.scan_positions.push_back(imported_position(0)); // imported earlier
    app.projectData.cameras.push_back(camera_with_width(100));
    app.projectData.scan_positions[0]->images[0]->header.setInt("cameraId", 0);
    ASSERT_TRUE(app.saveProject());
    ASSERT_TRUE(app.loadProject(project));

    AppProjectBroker broker(app, nullptr, 0); // every append saves
    std::vector<ProjectBroker::Reply> replies;
    std::atomic<int> appended{0};
    QSemaphore stepDone;
    QThread* job = QThread::create([&] {
        for (int k = 1; k <= 3; ++k) {
            replies.push_back(broker.appendScanPosition(imported_position(k), {camera_with_width(100 + k)}));
            ++appended;
            stepDone.acquire(); // the GUI thread saves and reloads meanwhile
        }
    });
    job->start();
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(wait_for([&] { return appended.load() == k; }));
        expect_files_match(app); // saved by the broker
        app.projectData.scan_positions.back()->header.setString("note", "edited on the GUI thread");
        ASSERT_TRUE(app.saveProject());
        expect_files_match(app);
        ASSERT_TRUE(app.loadProject(project));
        EXPECT_EQ(app.scans.size(), size_t(k) + 1); // every position has its scan after a reload
        expect_files_match(app);
        stepDone.release();
    }
    ASSERT_TRUE(wait_for([&] { return job->isFinished(); }));
    delete job;

    ASSERT_EQ(replies.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(replies[size_t(k)].id, k + 1);
        EXPECT_TRUE(replies[size_t(k)].saved);
    }
    // Each image names its own camera in the project's list.
    ASSERT_EQ(app.projectData.cameras.size(), 4u);
    for (uint64_t i = 0; i < 4; ++i) {
        ASSERT_NE(app.projectData.get_camera(i, 0), nullptr) << i;
        EXPECT_EQ(app.projectData.get_camera(i, 0)->nx, int(100 + i)) << i;
    }
    // A fresh load equals what is in memory.
    AppData other;
    ASSERT_TRUE(other.loadProject(project));
    ASSERT_EQ(other.projectData.scanpos_count(), app.projectData.scanpos_count());
    for (uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(other.projectData.scan_positions[i]->header, app.projectData.scan_positions[i]->header);
        EXPECT_EQ(other.scans[i]->name, app.scans[i]->name);
        EXPECT_EQ(other.scans[i]->pose(), app.scans[i]->pose());
    }
}

TEST(AppProjectBroker, RefusesOnceItsProjectIsClosedAndReportsFailedSaves)
{
    QTemporaryDir dir;
    AppData app;
    ASSERT_TRUE(app.createProject(dir.filePath("a.tgx")));
    AppProjectBroker broker(app, nullptr, 0); // every append saves

    // A camera index outside the job's list is dropped rather than naming another camera.
    auto pos = imported_position(1);
    pos->images[0]->header.setInt("cameraId", 3);
    ProjectBroker::Reply reply = broker.appendScanPosition(pos, {});
    EXPECT_EQ(reply.id, 0);
    EXPECT_TRUE(reply.saved);
    EXPECT_FALSE(app.projectData.scan_positions[0]->images[0]->header.contains("cameraId"));

    // The record cannot be written: the position is in the project, the save is reported failed.
    ASSERT_TRUE(QFile::remove(app.scanProjectFile()));
    ASSERT_TRUE(QDir().mkdir(app.scanProjectFile()));
    LogCapture log;
    reply = broker.appendScanPosition(imported_position(2), {});
    EXPECT_EQ(reply.id, 1);
    EXPECT_FALSE(reply.saved);
    EXPECT_NE(log.errors().find("Unable to store project file: "), std::string::npos);

    // Another project is open now: nothing is added to it.
    ASSERT_TRUE(app.createProject(dir.filePath("b.tgx")));
    reply = broker.appendScanPosition(imported_position(3), {});
    EXPECT_EQ(reply.id, -1);
    EXPECT_FALSE(reply.saved);
    EXPECT_EQ(app.projectData.scanpos_count(), 0u);
    app.clear();
    EXPECT_EQ(broker.appendScanPosition(imported_position(4), {}).id, -1);
}

// Positions that arrive faster than the save interval are saved together: every one of them is on
// disk once the job flushes, or once the broker ends (the window drops it when the job is over),
// and a save that fails then is reported.
TEST(AppProjectBroker, PositionsOfABurstReachTheDiskByFlushOrWhenTheBrokerEnds)
{
    constexpr int kPositions = 40;
    for (const bool by_flush : {true, false}) {
        SCOPED_TRACE(by_flush ? "flush" : "broker ends");
        QTemporaryDir dir;
        AppData app;
        ASSERT_TRUE(app.createProject(dir.filePath("site.tgx")));
        auto broker = std::make_unique<AppProjectBroker>(app);
        bool flushed = false;
        QThread* job = QThread::create([&] {
            for (int k = 0; k < kPositions; ++k)
                EXPECT_TRUE(broker->appendScanPosition(imported_position(k), {camera_with_width(100)}).saved);
            if (by_flush)
                flushed = broker->flush();
        });
        job->start();
        ASSERT_TRUE(wait_for([&] { return job->isFinished(); }));
        delete job;
        EXPECT_EQ(flushed, by_flush);
        broker.reset();
        ASSERT_EQ(app.projectData.scanpos_count(), uint64_t(kPositions));
        expect_files_match(app);
    }

    // The put-off save fails: flush says so.
    QTemporaryDir dir;
    AppData app;
    ASSERT_TRUE(app.createProject(dir.filePath("site.tgx")));
    AppProjectBroker broker(app, nullptr, 60 * 60 * 1000);
    EXPECT_TRUE(broker.appendScanPosition(imported_position(0), {}).saved); // the first saves at once
    ASSERT_TRUE(QFile::remove(app.scanProjectFile()));
    ASSERT_TRUE(QDir().mkdir(app.scanProjectFile()));
    EXPECT_TRUE(broker.appendScanPosition(imported_position(1), {}).saved); // put off
    LogCapture log;
    EXPECT_FALSE(broker.flush());
    EXPECT_NE(log.errors().find("Unable to store project file: "), std::string::npos);
}

// A burst whose last positions were put off reaches the disk when the save interval ends, while
// the job is still busy (reading its next, large file): a crash then loses none of the positions
// the window shows already.
TEST(AppProjectBroker, PutOffPositionsAreSavedWhenTheIntervalEndsWhileTheJobGoesOn)
{
    constexpr int kPositions = 3;
    QTemporaryDir dir;
    AppData app;
    ASSERT_TRUE(app.createProject(dir.filePath("site.tgx")));
    AppProjectBroker broker(app);
    std::atomic<int> appended{0};
    QSemaphore jobMayEnd;
    QThread* job = QThread::create([&] {
        for (int k = 0; k < kPositions; ++k) {
            EXPECT_TRUE(broker.appendScanPosition(imported_position(k), {camera_with_width(100)}).saved);
            ++appended;
        }
        jobMayEnd.acquire(); // still reading: no append, no flush, no end
    });
    job->start();
    const auto stored_positions = [&] {
        ScanProjectData stored;
        return stored.load(app.scanProjectFile().toStdString()) ? stored.scanpos_count() : 0;
    };
    ASSERT_TRUE(wait_for([&] { return appended.load() == kPositions; }));
    EXPECT_TRUE(wait_for([&] { return stored_positions() == uint64_t(kPositions); }))
        << stored_positions() << " of " << kPositions << " positions on disk";
    expect_files_match(app);
    EXPECT_FALSE(job->isFinished());
    jobMayEnd.release();
    ASSERT_TRUE(wait_for([&] { return job->isFinished(); }));
    delete job;
}

// A camera the project has already, or one equal to it within 1e-8, is shared rather than
// appended again; a new camera is appended once, and every image names its camera in the project.
TEST(AppProjectBroker, EqualCamerasAreAppendedOnce)
{
    QTemporaryDir dir;
    AppData app;
    ASSERT_TRUE(app.createProject(dir.filePath("a.tgx")));
    app.projectData.cameras.push_back(camera_with_width(100));
    AppProjectBroker broker(app);

    const auto nearly = [](int width, double by) {
        auto camera = camera_with_width(width);
        camera->fx += by;
        return camera;
    };
    const struct
    {
        ScanProjectData::CameraPtr camera;
        int64_t named; // the project's camera the image names afterwards
        size_t cameras;
    } cases[] = {
        {camera_with_width(100), 0, 1},   // a copy of the project's camera
        {nearly(100, 1e-9), 0, 1},        // within 1e-8
        {nearly(100, 1e-6), 1, 2},        // a new camera
        {nearly(100, 1e-6 + 1e-9), 1, 2}, // equal to the one just appended
        {camera_with_width(200), 2, 3},
    };
    for (const auto& c : cases) {
        const ProjectBroker::Reply reply = broker.appendScanPosition(imported_position(1), {c.camera});
        ASSERT_GE(reply.id, 0);
        SCOPED_TRACE(reply.id);
        int64_t named = -1;
        EXPECT_TRUE(
            app.projectData.scan_positions[size_t(reply.id)]->images[0]->header.getInt("cameraId", named));
        EXPECT_EQ(named, c.named);
        EXPECT_EQ(app.projectData.cameras.size(), c.cameras);
    }
}
