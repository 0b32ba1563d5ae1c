/*
 * Checks what a session does when the simulator makes one of its steps fail. A fault is set before
 * the session opens; then two scans are exported and the test looks for the fault's code in a
 * call's return value, a scan completion or the session completion. A scan refused by a call
 * leaves the rest of the session to succeed, while a failed scan completion or a session fault
 * must leave no project file. The last test stalls a write instead, to drop the session in the
 * middle of it.
 */
#include "RecapTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <thread>

using namespace Noxa::Recap;
using namespace Noxa::Recap::Test;

namespace {

// One row of a fault table. With {"complete", 44, ScanCompletion}, for example, no call returns
// 44, but the completion of scan "B" carries it. Each row in a table has its own code, so a code
// that turns up names the step it came from.
struct FaultCase
{
    const char* step;
    int32_t code;
    // where the code shows: the call that returns it, or the completions
    enum Where { Returned, ScanCompletion, SessionCompletion } where;
};

// Two scans, "A" and then "B", the fault aimed at "B". Returns the first code a call returned.
RCCode export_two(RCProjectImportSession& s, RCCode& end_code, RCCode& wait_code)
{
    // Both scans are tried whatever the first one returns; the code of "B" is kept only if "A"
    // gave no failure.
    RCCode first = add_scan(s, scan_metadata("A"), known_points(4, RCAttributePosition, 1));
    const RCCode b = add_scan(s, scan_metadata("B"), known_points(4, RCAttributePosition, 2));
    if (first == RCCodeOk)
        first = b;
    end_code = s.endSession();
    // Waiting is refused until the session has ended, so after a failed endSession there is no
    // wait and wait_code is simply RCCodeFailed. Look at end_code first.
    wait_code = end_code == RCCodeOk ? s.waitTillFinished() : RCCodeFailed;
    return first;
}

} // namespace

TEST_F(RecapTest, AFaultInjectedForOneScanHitsOnlyThatScan)
{
    const FaultCase cases[] = {
        {"addScan", 41, FaultCase::Returned},
        {"addPointsToScan", 42, FaultCase::Returned},
        {"processScan", 43, FaultCase::Returned},
        {"complete", 44, FaultCase::ScanCompletion},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.step);
        // SetUp runs once for the whole test, not once per row. Without this reset the previous
        // row's fault would still be active and its completions would be counted again.
        Simulator::clear_faults();
        CallbackRecord::get().clear();
        ASSERT_TRUE(Simulator::inject_fault(c.step, "B", c.code));
        // Each row gets its own folder, so a project written by an earlier row cannot upset the
        // check that no project exists.
        ASSERT_TRUE(QDir(dir.path()).mkdir(c.step));
        const std::string path = project((std::string(c.step) + "/site.rcp").c_str());
        RCCode code = RCCodeFailed, end_code, wait_code;
        {
            auto session = open_session(path, code);
            ASSERT_TRUE(session);
            const RCCode returned = export_two(*session, end_code, wait_code);
            EXPECT_EQ(returned, c.where == FaultCase::Returned ? RCCode(c.code) : RCCodeOk);
        }
        EXPECT_EQ(end_code, RCCodeOk);
        const auto completions = CallbackRecord::get().completions();
        if (c.where == FaultCase::ScanCompletion) {
            ASSERT_EQ(completions.size(), 2u);
            for (const auto& done : completions)
                EXPECT_EQ(done.code, done.name == "B" ? c.code : int(RCCodeOk)) << done.name;
            EXPECT_NE(wait_code, RCCodeOk) << "the session fails with its scan";
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)))
                << "no project from a failed session";
            // Scan "A" completed with RCCodeOk, yet its point file must go too once the session
            // fails. A folder that does not exist also counts as empty.
            EXPECT_TRUE(QDir(QString::fromStdString(scan_folder_path(path))).isEmpty());
        } else {
            // A scan refused by a call gets no completion, so the one entry belongs to "A" and the
            // session still finishes with RCCodeOk.
            ASSERT_EQ(completions.size(), 1u) << "A went through";
            EXPECT_EQ(completions[0].name, "A");
            EXPECT_EQ(wait_code, RCCodeOk);
        }
    }
}

TEST_F(RecapTest, SessionFaults)
{
    const FaultCase cases[] = {
        {"init", 51, FaultCase::Returned},
        {"endSession", 52, FaultCase::Returned},
        {"finish", 53, FaultCase::SessionCompletion},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.step);
        Simulator::clear_faults();
        CallbackRecord::get().clear();
        ASSERT_TRUE(Simulator::inject_fault(c.step, "", c.code));
        // All start as RCCodeOk, so a code that is not written shows as a mismatch with 51, 52 or
        // 53.
        RCCode code = RCCodeOk, end_code = RCCodeOk, wait_code = RCCodeOk;
        {
            auto session = open_session(project(), code);
            // There is no session to export with after a failed init, so this row ends here.
            if (std::string(c.step) == "init") {
                EXPECT_EQ(code, c.code);
                EXPECT_FALSE(session);
                continue;
            }
            ASSERT_TRUE(session);
            EXPECT_EQ(export_two(*session, end_code, wait_code), RCCodeOk);
        }
        // After a failed endSession, wait_code is export_two's own RCCodeFailed and says nothing
        // about the fault, so only end_code is compared.
        if (c.where == FaultCase::Returned) {
            EXPECT_EQ(end_code, c.code);
        } else {
            // The code must arrive both ways: from waitTillFinished and in exactly one session
            // completion.
            EXPECT_EQ(wait_code, c.code);
            EXPECT_EQ(CallbackRecord::get().sessions(), std::vector<int>{c.code});
        }
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(project())));
    }
}

TEST_F(RecapTest, FaultsLoadFromJsonOnlyWhenAllOfThemAreValid)
{
    std::string error;
    // The first entry is valid and the second names an unknown step; the text is refused as a
    // whole.
    EXPECT_FALSE(Simulator::load_faults(R"({"faults": [{"step": "addScan", "scan": "A", "code": 3},
                                                        {"step": "explode", "code": 4}]})",
                                        error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Simulator::load_faults(R"({"faults": [{"step": "addScan", "code": 100}]})", error))
        << "success";
    // 1e12 is a valid JSON number, but it is beyond the int32_t range, which ends at 2147483647.
    EXPECT_FALSE(Simulator::load_faults(R"({"faults": [{"step": "addScan", "code": 1e12}]})", error));
    EXPECT_FALSE(Simulator::load_faults("[1, 2", error));
    EXPECT_FALSE(Simulator::inject_fault("explode", "", 3));

    ASSERT_TRUE(Simulator::load_faults(R"({"faults": [{"step": "addScan", "scan": "B", "code": 3}]})", error))
        << error;
    RCCode code = RCCodeFailed, end_code, wait_code;
    auto session = open_session(project(), code);
    ASSERT_TRUE(session);
    // addScan refuses "B" with 3, add_scan stops there, and export_two passes that code on.
    EXPECT_EQ(export_two(*session, end_code, wait_code), RCCode(3))
        << "only the valid text's fault is active";
}

// A session dropped while a scan's point file is being written (here on a device that hangs after
// the first block) stops that scan within a block: its completion says cancelled, and neither its
// temporary file nor any other scan file stays.
TEST_F(RecapTest, ADroppedSessionStopsTheScanBeingWritten)
{
    // The code given here differs from the one expected below: the completion has to say
    // RCCodeCancelled because of the drop.
    ASSERT_TRUE(Simulator::inject_fault("stall", "Big", RCCodeFailed));
    const std::string path = project();
    const QString scans = QString::fromStdString(scan_folder_path(path));
    RCCode code = RCCodeFailed;
    {
        auto session = open_session(path, code);
        ASSERT_TRUE(session);
        // A position is three doubles, 24 bytes, so this many points fill about two blocks and the
        // write is still unfinished after the first.
        ASSERT_EQ(add_scan(*session, scan_metadata("Big"),
                           known_points(2 * kScanFileBlockBytes / 24, RCAttributePosition, 1)),
                  RCCodeOk);
        // the scan's temporary file is there: the write has begun
        const auto writing = [&] {
            return !QDir(scans).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty();
        };
        // Polls for up to 3000 times 10 ms, about 30 seconds, and goes on as soon as the file
        // shows.
        for (int i = 0; i < 3000 && !writing(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Stops the test if the time ran out. Otherwise the end of this block drops the session
        // while its writer is stalled.
        ASSERT_TRUE(writing());
    }
    // Read straight after the drop with no further wait, so destroying the session must itself
    // wait until the completion has been delivered.
    const auto completions = CallbackRecord::get().completions();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].name, "Big");
    EXPECT_EQ(completions[0].code, int(RCCodeCancelled));
    // Hidden entries are asked for so that a hidden temporary file is noticed; "." and ".." would
    // otherwise make every folder look filled.
    EXPECT_TRUE(QDir(scans).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}
