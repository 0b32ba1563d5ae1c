/*
 * Keeps a sorted list of infos and mirrors it into a QStatusBar. showInfo replaces or adds an
 * entry, sorts, and has relayout rebuild the widgets from scratch; the removal methods erase
 * entries and go through relayout too. For a timed info a single-shot timer calls
 * removeTimedShowing with the uid and the number of that showing. The list is the only state, and
 * the labels are never read back.
 */
#include "app/Widgets/StatusBar.h"

#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace Noxa {

namespace {

QLabel* key_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet("font-weight: bold;");
    label->setAlignment(Qt::AlignVCenter);
    return label;
}

QLabel* text_label(const StatusBarInfo& info, bool right_group, QWidget* parent)
{
    auto* label = new QLabel(info.text, parent);
    label->setAlignment(Qt::AlignVCenter);
    if (info.minimum_width != -1)
        label->setMinimumWidth(info.minimum_width);
    if (right_group)
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameStyle(QFrame::VLine); // no shadow bits
    line->setMinimumWidth(20);
    return line;
}

} // namespace

StatusBar::StatusBar(QStatusBar* bar) : m_bar(bar)
{
    m_bar->setContentsMargins(6, 0, 6, 6);
    // Passing this as the context object makes Qt drop the pending call when the status bar is
    // destroyed, so the callback may use its captured pointer.
    m_start_timer = [this](int msec, std::function<void()> fire) {
        QTimer::singleShot(msec, this, std::move(fire));
    };
}

StatusBar::~StatusBar() = default;

std::vector<StatusBarInfo> StatusBar::infos() const
{
    std::vector<StatusBarInfo> out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        out.push_back(e.info);
    return out;
}

void StatusBar::showInfo(const StatusBarInfo& info, int msec)
{
    StatusBarInfo stored = info;
    if (msec > 0)
        stored.timed = true;
    // Numbers each call, because the same info shown again keeps its uid. Shown for 5000 ms and
    // again 3000 ms later, the first timer finds another number and leaves the entry, which then
    // goes at 8000 ms.
    const uint64_t showing = m_next_showing++;
    // The uid is not compared: a new notice with the same key takes over the old one's entry, uid
    // included.
    auto same_slot = [&info](const Entry& e) {
        return e.info.modifier == info.modifier && e.info.mouse == info.mouse && e.info.key == info.key;
    };
    auto it = std::find_if(m_entries.begin(), m_entries.end(), same_slot);
    if (it != m_entries.end())
        *it = Entry{stored, showing};
    else
        m_entries.push_back(Entry{stored, showing});
    // Stability keeps entries that tie in all three fields in the order they were added. Notices
    // all tie, so a replaced one holds its place.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        if (a.info.order != b.info.order)
            return a.info.order < b.info.order;
        if (a.info.mouse != b.info.mouse)
            return a.info.mouse < b.info.mouse;
        return a.info.modifier < b.info.modifier;
    });
    relayout();
    // With 0 or less no timer starts, and the info stays until it is replaced or cleared.
    if (msec >= 1) {
        const uint64_t uid = stored.uid;
        m_start_timer(msec, [this, uid, showing]() { removeTimedShowing(uid, showing); });
    }
}

void StatusBar::showNotice(const QString& key, const QString& text, int msec)
{
    showInfo(StatusBarInfo(text, StatusBarInfo::NoModifier, StatusBarInfo::NoMouse, key, 1, -1), msec);
}

void StatusBar::clearInfos(bool all)
{
    removeAll([all](const Entry& e) { return all || !e.info.timed; });
}

void StatusBar::clearNotices()
{
    removeAll([](const Entry& e) { return e.info.timed; });
}

void StatusBar::removeAll(const std::function<bool(const Entry&)>& matches)
{
    const size_t before = m_entries.size();
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), matches), m_entries.end());
    if (m_entries.size() != before)
        relayout();
}

void StatusBar::slotSelfRemoveInfo(size_t _uid)
{
    removeFirst([_uid](const Entry& e) { return e.info.uid == _uid; });
}

void StatusBar::removeTimedShowing(uint64_t uid, uint64_t showing)
{
    removeFirst([uid, showing](const Entry& e) { return e.info.uid == uid && e.showing == showing; });
}

void StatusBar::removeFirst(const std::function<bool(const Entry&)>& matches)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), matches);
    if (it != m_entries.end())
        m_entries.erase(it);
    relayout();
}

void StatusBar::relayout()
{
    // Labels are frames too: this takes every widget the last rebuild made.
    while (QFrame* frame = m_bar->findChild<QFrame*>()) {
        // removeWidget only takes the frame out of the bar and hides it; it remains a child.
        // Deleting it is what lets the next findChild move on and the loop end.
        m_bar->removeWidget(frame);
        delete frame;
    }
    auto* lead = new QFrame(m_bar);
    lead->setFrameStyle(QFrame::NoFrame);
    m_bar->addWidget(lead, 0);

    size_t i = 0;
    // Stops at the first entry whose order is not 0, which relies on the sorting. Orders are
    // expected to be 0 or more: a negative one would sort first and send every entry to the right.
    for (bool first = true; i < m_entries.size() && m_entries[i].info.order == 0; ++i, first = false) {
        const StatusBarInfo& info = m_entries[i].info;
        if (!first)
            m_bar->addWidget(separator(m_bar), 0);
        if (!info.keyLabel().isEmpty())
            m_bar->addWidget(key_label(info.keyLabel(), m_bar), 0);
        m_bar->addWidget(text_label(info, false, m_bar), 0);
    }
    // Carries on at the index where the left group ended; first starts anew, so no separator leads
    // the right group.
    for (bool first = true; i < m_entries.size(); ++i, first = false) {
        const StatusBarInfo& info = m_entries[i].info;
        if (!first)
            m_bar->addPermanentWidget(separator(m_bar), 0);
        if (!info.keyLabel().isEmpty())
            m_bar->addPermanentWidget(key_label(info.keyLabel(), m_bar), 0);
        m_bar->addPermanentWidget(text_label(info, true, m_bar), 0);
    }
}

} // namespace Noxa
