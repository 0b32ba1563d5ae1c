/*
 * Guards the counters and caption of ProgressBase with a mutex and passes its reports on as a Qt
 * signal. start releases the lock before it calls update, because update locks the same
 * non-recursive mutex again.
 */
#include "app/Widgets/ProgressBar.h"

#include <algorithm>

namespace Noxa {

ProgressBar::ProgressBar(QObject* parent) : QObject(parent)
{
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::setCaption(const std::string& caption, bool lock)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ProgressBase::setCaption(caption, lock);
}

void ProgressBar::start(uint64_t total, uint64_t step, const std::string& caption)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ProgressBase::start(total, step, caption);
    }
    update(0);
}

bool ProgressBar::update(uint64_t i)
{
    QString caption;
    int percent = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!ProgressBase::update(i))
            return false;
        // Copied under the lock, so that caption and percentage belong together when emitted.
        caption = QString::fromStdString(m_caption);
        percent = percent_of(i, m_total);
    }
    // emitted without the lock: a direct receiver may report progress itself
    emit signalSetStatus(caption, percent);
    return true;
}

ProgressBar::Status ProgressBar::status() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Status s;
    s.caption = m_caption;
    s.total = m_total;
    s.current = m_current;
    s.percent = percent_of(m_current, m_total);
    return s;
}

int ProgressBar::percent_of(uint64_t i, uint64_t total)
{
    if (total == 0)
        return 0;
    // Adding 0.5 before cutting off rounds to the nearest: 2 of 3 gives 67.17 and so 67. An item
    // beyond the total stays at 100.
    const double p = double(i) * 100.0 / double(total) + 0.5;
    return p >= 100.0 ? 100 : int(p);
}

} // namespace Noxa
