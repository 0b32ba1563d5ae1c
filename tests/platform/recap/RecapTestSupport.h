/*
 * Lets a test drive an import session and see what it did. Sessions opened here report to plain
 * callbacks, which append under one mutex to a shared record; the test reads it once the session
 * has finished or been dropped. The fixture clears record and injected faults before a test and
 * afterwards expects no live session or thread, so a test must let go of its sessions before its
 * body ends. Points are computed from a seed, so a test can build the expected points again
 * instead of keeping them.
 */
#pragma once
// Test helpers for the point-cloud project library stand-in: a fixture that checks no thread or
// session outlives a test, callbacks that record what the library reports and from which thread,
// and scans with known points.

#include "platform/recap/RecapImportSession.h"
#include "platform/recap/RecapProjectFiles.h"
#include "platform/recap/RecapSimulator.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Noxa {
namespace Recap {
namespace Test {

// What the callbacks were told. The callbacks are plain functions, so the record is process-wide.
struct CallbackRecord
{
    struct Completion
    {
        std::string name;
        int code;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Completion> scans;
    std::vector<std::pair<std::string, double>> scan_progress; // only reports with one scan in flight
    // Most scans listed by one progress report, to hold against the number of pool threads.
    size_t largest_in_flight = 0;
    std::vector<double> total_progress;
    std::vector<int> session_codes;
    // Number of scan completions already recorded when the session's own completion arrived; it
    // shows whether the session reported last.
    size_t scans_done_at_session_completion = 0;
    // Gets one entry per callback call of whichever kind, so ids repeat; put them in a set to
    // count threads.
    std::vector<std::thread::id> threads;

    static CallbackRecord& get()
    {
        // A function-local static is initialised once, even if two pool threads get here first at
        // the same moment.
        static CallbackRecord r;
        return r;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        scans.clear();
        scan_progress.clear();
        largest_in_flight = 0;
        total_progress.clear();
        session_codes.clear();
        scans_done_at_session_completion = 0;
        threads.clear();
    }
    std::vector<Completion> completions()
    {
        // Returns a copy made under the lock, so the caller can walk it while callbacks still
        // append. The mutex is not recursive: code that already holds it must read the fields
        // directly instead of calling this.
        std::lock_guard<std::mutex> lock(mutex);
        return scans;
    }
    std::vector<int> sessions()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return session_codes;
    }
};

inline void on_session_progress(const RCIOStatus& s)
{
    CallbackRecord& r = CallbackRecord::get();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.total_progress.push_back(s.getTotalProgress());
    r.threads.push_back(std::this_thread::get_id());
}

inline void on_session_completion(RCCode code, const std::vector<RCScanImportStatus>&)
{
    CallbackRecord& r = CallbackRecord::get();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.session_codes.push_back(code);
    // Scan completions take the same mutex, so this size counts exactly those recorded before the
    // session's.
    r.scans_done_at_session_completion = r.scans.size();
    r.threads.push_back(std::this_thread::get_id());
}

inline void on_scan_progress(const RCIOStatus& s)
{
    CallbackRecord& r = CallbackRecord::get();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.largest_in_flight = std::max(r.largest_in_flight, s.getAllProgress().size());
    // A report that lists two scans adds nothing to scan_progress, but it still counts for
    // largest_in_flight and threads.
    if (s.getAllProgress().size() == 1)
        r.scan_progress.emplace_back(s.getAllProgress()[0].first.str(), s.getAllProgress()[0].second);
    r.threads.push_back(std::this_thread::get_id());
}

inline void on_scan_completion(const RCScanImportStatus& s)
{
    CallbackRecord& r = CallbackRecord::get();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.scans.push_back({s.scanName.str(), int(s.code), std::this_thread::get_id()});
    r.threads.push_back(std::this_thread::get_id());
}

inline std::shared_ptr<RCProjectImportSession> open_session(const std::string& path, RCCode& code,
                                                            int32_t mode = RCFileModeOverwrite)
{
    // The result is in two parts: the code, written through the reference, and the pointer, which
    // is empty when the session was refused. Check the pointer before using it. The default mode
    // replaces a project already at the path.
    return RCProjectImportSession::init(RCString(path), mode, code, on_session_progress,
                                        on_session_completion);
}

// Every test starts without faults or records and ends with no session and no thread left.
class RecapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Simulator::clear_faults();
        CallbackRecord::get().clear();
    }
    void TearDown() override
    {
        // Faults are held by the simulator, not by the fixture, so one left here could reach a
        // later test that does not use RecapTest.
        Simulator::clear_faults();
        // The test body's locals are destroyed by now, so a count above zero means that something
        // outlived its owner.
        EXPECT_EQ(Simulator::live_session_count(), 0);
        EXPECT_EQ(Simulator::live_thread_count(), 0);
    }
    std::string project(const char* name = "site.rcp") const { return dir.path().toStdString() + "/" + name; }

    // Removed with its contents when the fixture object goes. Each test has a fixture object of
    // its own, so no test sees another's files.
    QTemporaryDir dir;
};

// n points whose every value depends on `seed` and the index; `attributes` chooses the arrays.
inline RCPointBuffer known_points(size_t n, uint32_t attributes, int seed)
{
    RCPointBuffer b;
    b.setCoordinateType(RCCoordinateCartesian);
    b.resize(n);
    RCBuffer<RCVector3T<double>> p(n);
    RCBuffer<RCVector4T<unsigned char>> c(n);
    RCBuffer<unsigned char> in(n);
    RCBuffer<unsigned int> rows(n), cols(n);
    for (size_t i = 0; i < n; ++i) {
        // For seed 3 and index 5 the position is (3.005, -12.5, 1000001.666...), the colour (8,
        // 10, 7, 255), the intensity 18, row 1 and column 1. The thirds near a million change if a
        // value is narrowed to float on the way.
        p[i] = RCVector3T<double>(seed + 0.001 * double(i), -2.5 * double(i), 1e6 + double(i) / 3.0);
        // The casts wrap at 256, so colours and intensities repeat in large buffers while
        // positions keep differing.
        c[i] = RCVector4T<unsigned char>((unsigned char)(i + seed), (unsigned char)(2 * i), 7, 255);
        in[i] = (unsigned char)(3 * i + seed);
        // Points run down columns of four rows, so 20 points fill a grid of 4 rows by 5 columns.
        rows[i] = unsigned(i % 4);
        cols[i] = unsigned(i / 4);
    }
    // An attribute has to be added before its setter accepts values, hence this loop ahead of the
    // setters. It ends at RCAttributeColumnIndex; a higher bit in the mask would be passed over
    // without a failure.
    for (uint32_t bit = 1; bit <= RCAttributeColumnIndex; bit <<= 1)
        if (attributes & bit)
            EXPECT_TRUE(b.addAttribute(bit));
    if (attributes & RCAttributePosition)
        EXPECT_TRUE(b.setPositions(p));
    if (attributes & RCAttributeColor)
        EXPECT_TRUE(b.setColors(c));
    if (attributes & RCAttributeIntensity)
        EXPECT_TRUE(b.setIntensities(in));
    if (attributes & RCAttributeRowIndex)
        EXPECT_TRUE(b.setRowIndices(rows));
    if (attributes & RCAttributeColumnIndex)
        EXPECT_TRUE(b.setColumnIndices(cols));
    return b;
}

inline void expect_same_points(const RCPointBuffer& got, const RCPointBuffer& want)
{
    // Values are compared exactly, without a tolerance. EXPECT lets the comparison go on, so one
    // run reports every part that differs.
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(got.attributes(), want.attributes());
    EXPECT_EQ(got.coordinateType(), want.coordinateType());
    EXPECT_TRUE(got.positions().values() == want.positions().values());
    EXPECT_TRUE(got.colors().values() == want.colors().values());
    EXPECT_TRUE(got.intensities().values() == want.intensities().values());
    EXPECT_TRUE(got.rowIndices().values() == want.rowIndices().values());
    EXPECT_TRUE(got.columnIndices().values() == want.columnIndices().values());
}

inline RCScanMetadata scan_metadata(const std::string& name, bool structured = false, uint32_t rows = 0,
                                    uint32_t cols = 0)
{
    RCScanMetadata m;
    m.name = RCString(name);
    m.isStructured = structured;
    m.numRows = rows;
    m.numColumns = cols;
    return m;
}

// addScan, addPointsToScan and processScan with the recording callbacks; the first failing code.
inline RCCode add_scan(RCProjectImportSession& s, const RCScanMetadata& m, const RCPointBuffer& points,
                       const RCScanImportOptions& o = RCScanImportOptions())
{
    RCCode c = s.addScan(m, o);
    if (c == RCCodeOk)
        c = s.addPointsToScan(points);
    // RCCodeOk here means that the scan was accepted. How its processing ended is told later to
    // on_scan_completion, possibly with a failing code.
    if (c == RCCodeOk)
        c = s.processScan(on_scan_progress, on_scan_completion);
    return c;
}

} // namespace Test
} // namespace Recap
} // namespace Noxa
