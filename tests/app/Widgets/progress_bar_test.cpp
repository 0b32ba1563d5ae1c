/*
 * Checks the progress bar's percentage arithmetic, the reports it emits through signalSetStatus
 * and the filter in update that decides which items are reported. start begins a run and reports 0
 * % at once; update then returns whether it reported the item. Tests that build a bar capture
 * std::cout, since the bar also prints there, and record the signal with a spy or a receiver. The
 * last test calls update from eight threads and takes the reports from the event loop.
 */
#include "app/Widgets/ProgressBar.h"
#include "support/StreamCapture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using Noxa::ProgressBar;
using Noxa::Test::StreamCapture;

namespace {

std::vector<std::pair<QString, int>> reports(const QSignalSpy& spy)
{
    std::vector<std::pair<QString, int>> out;
    for (const QList<QVariant>& args : spy)
        out.emplace_back(args.at(0).toString(), args.at(1).toInt());
    return out;
}

using Reports = std::vector<std::pair<QString, int>>;

} // namespace

TEST(ProgressBar, PercentTable)
{
    struct Case
    {
        uint64_t i, total;
        int percent;
    };
    // The result is rounded to the nearest percent: 1 of 200 is 0.5 and gives 1, 1 of 201 is just
    // below and gives 0. Multiplying i by 100 in 64 bits would overflow in the UINT64_MAX / 2 row.
    const Case cases[] = {
        {0, 0, 0},
        {5, 0, 0},
        {0, 10, 0},
        {1, 3, 33},
        {2, 3, 67},
        {1, 200, 1},
        {1, 201, 0},
        {10, 10, 100},
        {11, 10, 100},
        {UINT64_MAX, 1, 100},
        {UINT64_MAX / 2, UINT64_MAX, 50},
        {999, 1000, 100},
        {994, 1000, 99},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressBar::percent_of(c.i, c.total), c.percent) << c.i << " of " << c.total;
}

TEST(ProgressBar, ReportsCaptionAndPercentage)
{
    StreamCapture out(std::cout);
    ProgressBar bar;
    QSignalSpy spy(&bar, &ProgressBar::signalSetStatus);

    bar.start(4, 1, "Reading Data");
    EXPECT_EQ(reports(spy), (Reports{{"Reading Data", 0}}));
    for (uint64_t i = 1; i <= 4; ++i)
        EXPECT_TRUE(bar.update(i));
    EXPECT_FALSE(bar.update(2)) << "an older item is not reported";
    EXPECT_TRUE(bar.update(9)) << "beyond the total";
    EXPECT_EQ(reports(spy), (Reports{{"Reading Data", 0},
                                     {"Reading Data", 25},
                                     {"Reading Data", 50},
                                     {"Reading Data", 75},
                                     {"Reading Data", 100},
                                     {"Reading Data", 100}}));
    EXPECT_NE(out.text().find("Reading Data: ["), std::string::npos);

    // a job without work: total 0 never divides
    spy.clear();
    bar.start(0, 1, "Export Data");
    bar.update(1);
    // The report says 100 although percent_of gives 0 for a total of 0, so an empty job still ends
    // at full.
    EXPECT_EQ(reports(spy), (Reports{{"Export Data", 0}, {"Export Data", 100}}));

    // steps: only multiples of the step are reported
    spy.clear();
    bar.start(1000, 100, "Steps");
    EXPECT_FALSE(bar.update(50));
    EXPECT_TRUE(bar.update(100));
    EXPECT_EQ(reports(spy), (Reports{{"Steps", 0}, {"Steps", 10}}));
}

TEST(ProgressBar, LockedCaptionSurvivesStart)
{
    StreamCapture out(std::cout);
    ProgressBar bar;
    QSignalSpy spy(&bar, &ProgressBar::signalSetStatus);
    // The true locks the caption, so the next two starts report it in place of their own.
    bar.setCaption("Preparing Data", true);
    bar.start(3, 1, "");
    bar.start(10, 1, "engine caption");
    bar.setCaption("", false);
    bar.start(2, 1, "Export Data");
    EXPECT_EQ(reports(spy), (Reports{{"Preparing Data", 0}, {"Preparing Data", 0}, {"Export Data", 0}}));
    const ProgressBar::Status s = bar.status();
    EXPECT_EQ(s.caption, "Export Data");
    EXPECT_EQ(s.total, 2u);
    EXPECT_EQ(s.percent, 0);
}

namespace {
class Receiver : public QObject
{
public:
    // The counters are plain ints, which works only while delivery stays in the receiver's own
    // thread.
    void onStatus(const QString&, int percent)
    {
        ++count;
        wrong_thread += QThread::currentThread() != thread();
        out_of_range += percent < 0 || percent > 100;
    }
    int count = 0;
    int wrong_thread = 0;
    int out_of_range = 0;
};
} // namespace

TEST(ProgressBar, ReportsFromManyThreadsReachTheGuiThreadQueued)
{
    StreamCapture out(std::cout);
    ProgressBar bar;
    bar.start(4000, 1, "Parallel");
    // Connected after start, so the 0 % report of start is not counted and count can equal
    // accepted.
    Receiver receiver;
    QObject::connect(&bar, &ProgressBar::signalSetStatus, &receiver, &Receiver::onStatus);
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t]() {
            // Thread t takes items t + 1, t + 9, t + 17 and so on, so the threads share out 1 to
            // 4000 without overlap. Items older than the current one are refused, so the accepted
            // number varies between runs.
            for (uint64_t i = uint64_t(t) + 1; i <= 4000; i += 8)
                accepted += bar.update(i) ? 1 : 0;
        });
    for (std::thread& th : threads)
        th.join();
    // The emitting threads are not the receiver's, so Qt queued the calls; they run here.
    QCoreApplication::processEvents();
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(receiver.count, accepted.load());
    EXPECT_EQ(receiver.wrong_thread, 0);
    EXPECT_EQ(receiver.out_of_range, 0);
    EXPECT_LE(bar.status().current, 4000u);
}
