#pragma once
// The main window's status bar as a sorted row of infos: untimed hints of the interaction modes
// and timed notices. Infos with order 0 stand on the left, the others on the right as permanent
// widgets; the bar's labels are rebuilt from the list after every change.
//
// Nothing else may put frames or labels into the wrapped QStatusBar. The timer that removes a
// timed notice can be replaced, so that tests fire it when they choose.

#include "app/Widgets/StatusBarInfo.h"

#include <QObject>

#include <functional>
#include <vector>

class QStatusBar;

namespace Noxa {

class StatusBar : public QObject
{
    Q_OBJECT

public:
    // Starts a single-shot timer of msec milliseconds that calls `fire` unless the status bar has
    // gone by then.
    using TimerStarter = std::function<void(int msec, std::function<void()> fire)>;

    explicit StatusBar(QStatusBar* bar);
    ~StatusBar() override;

    // Adds the info, or replaces the first one with the same modifier, mouse and key. A time-out of
    // 1 ms or more removes this showing of it again after that time.
    void showInfo(const StatusBarInfo& info, int msec);
    // The one way to post a timed notice: "<key>: <text>" on the right (no modifier, no mouse,
    // order 1), replacing an earlier notice of the same key, for msec milliseconds.
    void showNotice(const QString& key, const QString& text, int msec);
    // Removes every info (all) or only the untimed ones.
    void clearInfos(bool all);
    // Removes the timed notices and infos; the untimed hints stay.
    void clearNotices();

    // The shown infos in display order.
    std::vector<StatusBarInfo> infos() const;
    QStatusBar* bar() const { return m_bar; }
    void setTimerStarter(TimerStarter starter) { m_start_timer = std::move(starter); }

protected slots:
    // Removes the info with that uid, if any, and rebuilds the labels in any case.
    void slotSelfRemoveInfo(size_t _uid);

private:
    struct Entry;

    void relayout();
    void removeTimedShowing(uint64_t uid, uint64_t showing);
    // Erases every entry that matches and rebuilds the labels when one was.
    void removeAll(const std::function<bool(const Entry&)>& matches);
    // Erases the first entry that matches, if any, and rebuilds the labels in any case.
    void removeFirst(const std::function<bool(const Entry&)>& matches);

    struct Entry
    {
        StatusBarInfo info;
        // Which showing of the info this is, so that a timer only removes the showing it was
        // started for, never a later showing of the same info.
        uint64_t showing;
    };

    QStatusBar* m_bar;
    std::vector<Entry> m_entries; // kept sorted
    uint64_t m_next_showing = 0;
    TimerStarter m_start_timer;
};

} // namespace Noxa
