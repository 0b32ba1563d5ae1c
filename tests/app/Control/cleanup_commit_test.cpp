// Finishing a deletion: save, then undo state; a failed save tells the user and keeps the edits
// marked for the next save.

#include "ModeTestSupport.h"
#include "app/Control/CleanupCommit.h"

#include <gtest/gtest.h>

using namespace Noxa;
using namespace Noxa::Test;

TEST(CleanupCommit, SavesThenPushesAndKeepsUnsavedEditsMarked)
{
    struct Case
    {
        const char* what;
        bool save_succeeds;
        bool notice;
        bool marked_after;
    };
    const Case cases[] = {
        {"saved", true, false, false},
        {"save failed", false, true, true},
    };
    for (const Case& c : cases) {
        FakeScans scans;
        scans.add({});
        scans.add({});
        SelectionOps step;
        step.timestamp = 5;
        scans[0].list.push_back(step); // marks the list changed
        TestHud hud;
        std::vector<std::string> calls;
        CleanupCommit commit(
            &scans,
            [&] {
                calls.push_back("save");
                // The writer clears the marks before it finds that it cannot write.
                scans[0].list.set_changed(false);
                return c.save_succeeds;
            },
            [&] { calls.push_back("undo"); }, &hud.bar);
        commit.slotCleanupPerformed();
        EXPECT_EQ(calls, (std::vector<std::string>{"save", "undo"})) << c.what;
        EXPECT_EQ(scans[0].list.changed(), c.marked_after) << c.what;
        EXPECT_FALSE(scans[1].list.changed()) << c.what;
        EXPECT_EQ(hud.texts().size(), c.notice ? 1u : 0u) << c.what;
    }
}
