#pragma once
// What a step may leave pending on the event loop: a button's shortcut presses the button and
// clicks it only 100 ms later; a job's end queues follow-ups on zero timers. A test that checks
// that something did not happen first waits for these to be over, so that it looks after the step
// had its chance, however busy the machine is.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace Noxa {
namespace Test {

// A bound for a GUI condition that a busy machine (two cores with the suite's jobs) may take long
// to reach; only a fault takes it all.
constexpr int kBusyMachineWaitMs = 30000;

// No button below `root` is held down by an animated click (a shortcut's click still to come).
inline bool no_button_down(const QWidget& root)
{
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (button->isDown())
            return false;
    return true;
}

// Waits until every click a key started below `root` has fired, then delivers what it posted.
inline bool wait_for_pending_clicks(const QWidget& root)
{
    const bool over = QTest::qWaitFor([&] { return no_button_down(root); }, kBusyMachineWaitMs);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return over;
}

// Waits until the zero timers and posted events queued so far have run: a marker queued behind them
// fires after them.
inline bool wait_for_queued_follow_ups()
{
    auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(0, qApp, [fired] { *fired = true; });
    const bool over = QTest::qWaitFor([&] { return *fired; }, kBusyMachineWaitMs);
    QCoreApplication::sendPostedEvents();
    return over;
}

} // namespace Test
} // namespace Noxa
