/*
 * Runs whole import sessions in a temporary folder and checks the project they leave, mostly by
 * reading it back. The usual path is to open a session, add scans, end it, wait, and then call
 * read_project. Pool threads do the work on the scans, so results are looked at after
 * waitTillFinished or after the session is dropped. Besides the round trip, the tests cover
 * callback threads and order, refused calls and paths, and what becomes of an older project when a
 * new session finishes or is dropped.
 */
#include "RecapTestSupport.h"

#include <QDir>
#include <QFile>

#include <set>

using namespace Noxa::Recap;
using namespace Noxa::Recap::Test;

namespace {

QStringList files_in(const std::string& folder)
{
    // Hidden files are listed so that a leftover temporary file would show, and sorting by name
    // lets two listings be compared. Sub-folders are left out.
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST_F(RecapTest, ScansWrittenByTheSessionReadBackUnchanged)
{
    RCCode code = RCCodeFailed;
    auto session = open_session(project(), code);
    ASSERT_EQ(code, RCCodeOk);
    ASSERT_TRUE(session);
    // Both pool threads exist as soon as the session is open, before it has a scan.
    EXPECT_EQ(Simulator::live_thread_count(), 2);

    // Read row by row, this is a quarter turn about z with a large translation. 5432100.25 is
    // exact as a double but not as a float, so the exact comparison below would notice narrowing.
    const double pose[16] = {0, -1, 0, 512340.5, 1, 0, 0, 5432100.25, 0, 0, 1, 120, 0, 0, 0, 1};
    // The name has a non-ASCII letter, a slash and dots: it must come back unchanged, yet must not
    // steer where the point file is written. The 4 x 5 grid matches the 20 points below.
    RCScanMetadata grid = scan_metadata("Hall ä/..", true, 4, 5);
    grid.transform = RCMatrix4x4T<double>(pose);
    RCScanImportOptions options;
    options.pointSpacing = 0.01;
    options.keepStructure = true;
    options.filterNoise = false;
    const RCPointBuffer grid_points = known_points(20, kAllAttributes, 3);
    const RCPointBuffer cloud_points = known_points(7, RCAttributePosition | RCAttributeColor, 9);
    EXPECT_EQ(add_scan(*session, grid, grid_points, options), RCCodeOk);
    // The same name is used again for the next scan. Duplicate names are accepted, and the scans
    // are told apart by position, 1 and 2.
    EXPECT_EQ(add_scan(*session, scan_metadata("Cloud"), cloud_points), RCCodeOk);
    // points may come in several buffers
    ASSERT_EQ(session->addScan(scan_metadata("Cloud"), RCScanImportOptions()), RCCodeOk);
    // Both buffers have the same attributes, as a later buffer with others would be refused.
    // Together they give five points.
    const RCPointBuffer first = known_points(3, RCAttributePosition, 1),
                        second = known_points(2, RCAttributePosition, 2);
    EXPECT_EQ(session->addPointsToScan(first), RCCodeOk);
    EXPECT_EQ(session->addPointsToScan(second), RCCodeOk);
    // The progress callback may be null; the completion is still reported.
    EXPECT_EQ(session->processScan(nullptr, on_scan_completion), RCCodeOk);
    EXPECT_EQ(session->endSession(), RCCodeOk);
    EXPECT_EQ(session->waitTillFinished(), RCCodeOk);
    // The session is still held here, so the threads must have ended through the wait and not
    // through its destruction.
    EXPECT_EQ(Simulator::live_thread_count(), 0) << "the threads end with the session's work";

    RCProject back;
    std::string error;
    ASSERT_TRUE(read_project(project(), back, error)) << error;
    // Scans are read back in the order they were added, although two threads worked on them.
    ASSERT_EQ(back.scans.size(), 3u);
    EXPECT_EQ(back.scans[0].metadata.name.str(), "Hall ä/..");
    EXPECT_TRUE(back.scans[0].metadata.transform == RCMatrix4x4T<double>(pose));
    EXPECT_TRUE(back.scans[0].metadata.isStructured);
    EXPECT_EQ(back.scans[0].metadata.numRows, 4u);
    EXPECT_EQ(back.scans[0].metadata.numColumns, 5u);
    EXPECT_EQ(back.scans[0].options.pointSpacing, 0.01);
    EXPECT_TRUE(back.scans[0].options.keepStructure);
    EXPECT_FALSE(back.scans[0].options.filterNoise);
    expect_same_points(back.scans[0].points, grid_points);
    EXPECT_EQ(back.scans[1].metadata.name.str(), "Cloud");
    EXPECT_FALSE(back.scans[1].metadata.isStructured);
    // A scan that was given no transform reads back with the default one.
    EXPECT_TRUE(back.scans[1].metadata.transform == RCMatrix4x4T<double>());
    expect_same_points(back.scans[1].points, cloud_points);
    RCPointBuffer joined = first;
    ASSERT_TRUE(joined.append(second));
    expect_same_points(back.scans[2].points, joined);
    // the point files lie in the project's own folder, named without the scans' names
    EXPECT_EQ(files_in(scan_folder_path(project())).size(), 3);
    // Lists files only, so the scan folder beside the manifest does not appear.
    EXPECT_EQ(files_in(dir.path().toStdString()), QStringList{"site.rcp"});
}

TEST_F(RecapTest, CallbacksComeFromThePoolThreadsAndTheSessionCompletesLast)
{
    RCCode code = RCCodeFailed;
    auto session = open_session(project(), code);
    ASSERT_TRUE(session);
    // Six scans for two threads, so some have to wait for their turn.
    for (int k = 0; k < 6; ++k)
        ASSERT_EQ(add_scan(*session, scan_metadata("S" + std::to_string(k)),
                           known_points(50, RCAttributePosition, k)),
                  RCCodeOk);
    ASSERT_EQ(session->endSession(), RCCodeOk);
    ASSERT_EQ(session->waitTillFinished(), RCCodeOk);

    CallbackRecord& r = CallbackRecord::get();
    // Held to the end of the test, so the fields are read directly; completions() or sessions()
    // would lock the same mutex again. The lock is declared after the session and so is released
    // before the session is destroyed.
    std::lock_guard<std::mutex> lock(r.mutex);
    std::set<std::string> names;
    for (const auto& c : r.scans) {
        names.insert(c.name);
        EXPECT_EQ(c.code, RCCodeOk);
    }
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(r.session_codes, std::vector<int>{RCCodeOk});
    EXPECT_EQ(r.scans_done_at_session_completion, 6u);
    // An upper bound and not an exact value, since timing decides whether two scans are ever
    // reported together.
    EXPECT_LE(r.largest_in_flight, 2u);
    ASSERT_FALSE(r.total_progress.empty());
    // Total progress is in percent. The largest value is taken and not the last, because reports
    // from two threads may be recorded in either order.
    EXPECT_DOUBLE_EQ(*std::max_element(r.total_progress.begin(), r.total_progress.end()), 100.0);
    std::set<std::thread::id> threads(r.threads.begin(), r.threads.end());
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "no callback on the calling thread";
    // Covers session callbacks as well as scan callbacks, because all of them record their thread.
    EXPECT_LE(threads.size(), 2u);
}

TEST_F(RecapTest, CallsOutOfOrderOrWithPointsThatDoNotFitAreRefused)
{
    RCCode code = RCCodeFailed;
    auto session = open_session(project(), code);
    ASSERT_TRUE(session);
    const RCPointBuffer points = known_points(6, RCAttributePosition | RCAttributeColor, 0);
    EXPECT_EQ(session->addPointsToScan(points), RCCodeInvalidState) << "no open scan";
    EXPECT_EQ(session->processScan(nullptr, nullptr), RCCodeInvalidState) << "no open scan";
    EXPECT_EQ(session->waitTillFinished(), RCCodeInvalidState) << "not ended";
    // Neither this refusal nor the next one opens a scan, so the valid addScan after them is
    // accepted.
    EXPECT_EQ(session->addScan(scan_metadata(""), RCScanImportOptions()), RCCodeInvalidArgument);
    EXPECT_EQ(session->addScan(scan_metadata("G", true, 0, 3), RCScanImportOptions()), RCCodeInvalidArgument);

    // A grid of 2 rows and 4 columns needs exactly 8 points; the calls below reach that in two
    // steps.
    ASSERT_EQ(session->addScan(scan_metadata("G", true, 2, 4), RCScanImportOptions()), RCCodeOk);
    EXPECT_EQ(session->addScan(scan_metadata("H"), RCScanImportOptions()), RCCodeInvalidState) << "G is open";
    EXPECT_EQ(session->addPointsToScan(known_points(6, RCAttributeColor, 0)), RCCodeInvalidArgument)
        << "no positions";
    // The first accepted buffer fixes the scan's attributes. The position-only buffer after it is
    // refused and adds no points.
    EXPECT_EQ(session->addPointsToScan(points), RCCodeOk);
    EXPECT_EQ(session->addPointsToScan(known_points(2, RCAttributePosition, 0)), RCCodeInvalidArgument)
        << "other attributes than the first buffer";
    // This refusal keeps the scan open along with its 6 points, so two more complete the 8 and the
    // next processScan succeeds. Both callbacks may be null.
    EXPECT_EQ(session->processScan(nullptr, nullptr), RCCodeInvalidArgument) << "6 points for a 2 x 4 grid";
    EXPECT_EQ(session->addPointsToScan(known_points(2, RCAttributePosition | RCAttributeColor, 0)), RCCodeOk);
    EXPECT_EQ(session->processScan(nullptr, nullptr), RCCodeOk);

    EXPECT_EQ(session->endSession(), RCCodeOk);
    EXPECT_EQ(session->endSession(), RCCodeInvalidState);
    // Ending closes the session to new scans, but the refused calls do not disturb it: the wait
    // still returns RCCodeOk.
    EXPECT_EQ(session->addScan(scan_metadata("Late"), RCScanImportOptions()), RCCodeInvalidState);
    EXPECT_EQ(session->waitTillFinished(), RCCodeOk);
    RCProject back;
    std::string error;
    ASSERT_TRUE(read_project(project(), back, error)) << error;
    // Only "G" is in the project; the refused "H" and "Late" left nothing behind.
    ASSERT_EQ(back.scans.size(), 1u);
    EXPECT_EQ(back.scans[0].points.size(), 8u);
}

TEST_F(RecapTest, SessionsOpenOnlyOnAProjectFileInAnExistingFolder)
{
    QFile existing(QString::fromStdString(project("old.rcp")));
    // Creates an empty file. Opening a session in overwrite mode on it succeeds, so the old file
    // need not hold a valid project.
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // A folder with a project's extension, to show that the name alone is not enough.
    QDir(dir.path()).mkdir("folder.rcp");
    // The mode is a plain int32_t, so a row can pass 7, which is no valid mode. old.rcp appears
    // twice: creating is refused because it exists, overwriting is accepted. ".rcp" is refused for
    // having nothing before the extension, while "new.RCP" shows that upper case is accepted.
    const struct
    {
        std::string path;
        int32_t mode;
        RCCode want;
    } cases[] = {
        {"", RCFileModeOverwrite, RCCodeInvalidPath},
        {project("site.txt"), RCFileModeOverwrite, RCCodeInvalidPath},
        {project(".rcp"), RCFileModeOverwrite, RCCodeInvalidPath},
        {project("missing/site.rcp"), RCFileModeOverwrite, RCCodeInvalidPath},
        {project("folder.rcp"), RCFileModeOverwrite, RCCodeInvalidPath},
        {project("old.rcp"), RCFileModeCreateNew, RCCodeFileExists},
        {project("site.rcp"), 7, RCCodeInvalidArgument},
        {project("old.rcp"), RCFileModeOverwrite, RCCodeOk},
        {project("new.RCP"), RCFileModeCreateNew, RCCodeOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts as RCCodeOk, so a refusal that does not set the code is noticed.
        RCCode code = RCCodeOk;
        auto session = open_session(c.path, code, c.mode);
        EXPECT_EQ(code, c.want);
        EXPECT_EQ(bool(session), c.want == RCCodeOk);
    }
}

TEST_F(RecapTest, ADroppedSessionStopsAtOnceAndLeavesTheOldProjectAsItWas)
{
    {
        RCCode code = RCCodeFailed;
        auto first = open_session(project(), code);
        ASSERT_TRUE(first);
        ASSERT_EQ(add_scan(*first, scan_metadata("Kept"), known_points(10, RCAttributePosition, 4)),
                  RCCodeOk);
        ASSERT_EQ(first->endSession(), RCCodeOk);
        ASSERT_EQ(first->waitTillFinished(), RCCodeOk);
    }
    // Taken after the first session finished; it is the state that the dropped session has to
    // leave behind.
    const QStringList old_files = files_in(scan_folder_path(project()));
    size_t completions_at_drop = 0;
    {
        RCCode code = RCCodeFailed;
        auto second = open_session(project(), code);
        ASSERT_TRUE(second);
        // 20 scans of 2000 points give two threads a queue, so the drop is meant to come while
        // work is still waiting.
        for (int k = 0; k < 20; ++k)
            ASSERT_EQ(add_scan(*second, scan_metadata("New"), known_points(2000, RCAttributePosition, k)),
                      RCCodeOk);
        second.reset(); // neither ended nor waited for
        // Checked at once, without a wait, so destroying the session must itself have waited for
        // its threads.
        EXPECT_EQ(Simulator::live_thread_count(), 0);
        // Includes the first session's one completion, and how many of the 20 scans finished
        // depends on timing. The number is therefore compared only with a later reading of itself.
        completions_at_drop = CallbackRecord::get().completions().size();
    }
    EXPECT_EQ(CallbackRecord::get().completions().size(), completions_at_drop)
        << "no callback after the drop";
    EXPECT_TRUE(CallbackRecord::get().sessions().size() == 1) << "only the first session completed";
    // Scans that were completed before the drop must lose their files too, not just those still
    // waiting.
    EXPECT_EQ(files_in(scan_folder_path(project())), old_files) << "the dropped session's files are gone";
    RCProject back;
    std::string error;
    ASSERT_TRUE(read_project(project(), back, error)) << error;
    ASSERT_EQ(back.scans.size(), 1u);
    EXPECT_EQ(back.scans[0].metadata.name.str(), "Kept");
    expect_same_points(back.scans[0].points, known_points(10, RCAttributePosition, 4));
}

TEST_F(RecapTest, ANewProjectReplacesTheOldOneAndItsPointFiles)
{
    for (int run = 0; run < 2; ++run) {
        RCCode code = RCCodeFailed;
        auto session = open_session(project(), code);
        ASSERT_TRUE(session);
        // The first run writes 3 scans and the second 3 - 2 * 1 = 1. With fewer scans the second
        // time, entries or point files left from the first run would show in the counts below.
        for (int k = 0; k < 3 - 2 * run; ++k)
            ASSERT_EQ(add_scan(*session, scan_metadata("Run" + std::to_string(run)),
                               known_points(5, RCAttributePosition, k)),
                      RCCodeOk);
        ASSERT_EQ(session->endSession(), RCCodeOk);
        ASSERT_EQ(session->waitTillFinished(), RCCodeOk);
    }
    RCProject back;
    std::string error;
    ASSERT_TRUE(read_project(project(), back, error)) << error;
    ASSERT_EQ(back.scans.size(), 1u);
    EXPECT_EQ(back.scans[0].metadata.name.str(), "Run1");
    EXPECT_EQ(files_in(scan_folder_path(project())).size(), 1);
}
