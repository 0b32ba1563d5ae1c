// The undo list of the application data: its limit, undo and redo at the ends, a push after an
// undo, and restoring scans that were loaded, unloaded or added since a state was taken.
#include "app/Data/AppData.h"

#include "ScanListSupport.h"
#include "base/SplatCloud/SplatData.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

using namespace Noxa;
using Noxa::Test::line_cloud;
using Noxa::Test::make_scan;
using Noxa::Test::removed_points;
using Noxa::Test::sphere_step;
using Noxa::Test::StreamCapture;

namespace {

double x_of(const AppData& app, size_t id)
{
    return app.scans[id]->transform[12];
}

// Scans 0..n-1 at x = 0.
void add_scans(AppData& app, int n)
{
    for (int id = 0; id < n; ++id)
        ASSERT_TRUE(app.scans.addScan(make_scan(id), {}));
}

} // namespace

TEST(UndoList, KeepsTheNewestFiftyStates)
{
    AppData app;
    add_scans(app, 1);
    EXPECT_FALSE(app.undo()); // empty
    EXPECT_FALSE(app.redo());
    StreamCapture out(std::cout);
    for (int k = 0; k < 50; ++k) {
        app.scans[0]->transform[12] = k;
        app.pushUndoState();
    }
    EXPECT_EQ(out.take(), "");
    EXPECT_EQ(app.undoStateCount(), 50u);

    // The 51st state drops the oldest (x = 0), and every further push does the same.
    for (int k = 50; k < 52; ++k) {
        app.scans[0]->transform[12] = k;
        app.pushUndoState();
        EXPECT_EQ(out.take(), "Removing first 1 elements of undo list\n");
        EXPECT_EQ(app.undoStateCount(), 50u);
        EXPECT_EQ(app.currentUndoIndex(), 49);
    }
    int undone = 0;
    while (app.undo())
        ++undone;
    EXPECT_EQ(undone, 49);
    EXPECT_EQ(x_of(app, 0), 2.0); // the oldest kept state
    EXPECT_EQ(app.currentUndoIndex(), 0);
    EXPECT_TRUE(app.redo());
    EXPECT_EQ(x_of(app, 0), 3.0);

    // No limit.
    app.undoLimit = -1;
    for (int k = 0; k < 60; ++k)
        app.pushUndoState();
    EXPECT_EQ(app.undoStateCount(), 2u + 60u);
}

TEST(UndoList, PushAfterUndoDropsTheUndoneStates)
{
    AppData app;
    add_scans(app, 2);
    for (double x : {1.0, 2.0, 3.0}) {
        app.scans[0]->transform[12] = x;
        app.pushUndoState();
    }
    ASSERT_TRUE(app.undo());
    ASSERT_TRUE(app.undo());
    EXPECT_EQ(x_of(app, 0), 1.0);
    EXPECT_EQ(app.scans[0]->storedPose[12], 1.0);
    ASSERT_TRUE(app.redo());
    EXPECT_EQ(x_of(app, 0), 2.0);

    app.scans[1]->transform[12] = 9.0;
    app.pushUndoState(); // the state with x = 3 is gone
    EXPECT_EQ(app.undoStateCount(), 3u);
    EXPECT_FALSE(app.redo());
    ASSERT_TRUE(app.undo());
    EXPECT_EQ(x_of(app, 0), 2.0);
    EXPECT_EQ(x_of(app, 1), 0.0);
    ASSERT_TRUE(app.redo());
    EXPECT_EQ(x_of(app, 1), 9.0);
    EXPECT_FALSE(app.redo());
}

TEST(UndoList, RestoresEditsOfScansLoadedOrAddedSinceTheCapture)
{
    AppData app;
    add_scans(app, 2);
    // Scan 0 is not loaded when the first state is taken: only its edits are kept.
    app.scans[0]->userEdits.push_back(sphere_step(Vec3f(3, 0, 0), 0.5f));
    auto loaded = line_cloud(6);
    app.scans[1]->setPointCloud(loaded);
    loaded->set_status_bit(5, SplatDataBase::kStatusRemoved, true); // removed by hand
    app.pushUndoState();

    // Later: scan 0 is loaded and cleaned further, scan 1 loses another point, scan 2 is imported.
    auto later = line_cloud(6);
    app.scans[0]->setPointCloud(later);
    app.scans[0]->userEdits.push_back(sphere_step(Vec3f(1, 0, 0), 0.5f));
    app.scans[0]->reapplyEdits();
    EXPECT_EQ(removed_points(*later), (std::vector<size_t>{1, 3}));
    loaded->set_status_bit(0, SplatDataBase::kStatusRemoved, true);
    ASSERT_TRUE(app.scans.addScan(make_scan(2), {}));
    app.scans[2]->transform[12] = 4.0;
    app.pushUndoState();

    ASSERT_TRUE(app.undo());
    // Replayed from the one edit of the state.
    EXPECT_EQ(app.scans[0]->userEdits.size(), 1u);
    EXPECT_EQ(removed_points(*later), (std::vector<size_t>{3}));
    // Taken from the bits of the state.
    EXPECT_EQ(removed_points(*loaded), (std::vector<size_t>{5}));
    EXPECT_EQ(x_of(app, 2), 4.0); // not in the state: unchanged

    ASSERT_TRUE(app.redo());
    EXPECT_EQ(removed_points(*later), (std::vector<size_t>{1, 3}));
    EXPECT_EQ(removed_points(*loaded), (std::vector<size_t>{0, 5}));
}
