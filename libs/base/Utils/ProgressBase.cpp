/*
 * Draws a one-line console bar with an estimate of the time left. start() fixes the total, the
 * step and the starting tick; update() then filters items through accepts(), measures the time
 * since that tick, prints barText() and records the item, which the next accepts() compares
 * against.
 */
#include "base/Utils/ProgressBase.h"

#include "platform/system/HighResTimer.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace Noxa {

namespace {
constexpr int kBarCells = 50;

int decimal_digits(uint64_t v)
{
    int d = 1;
    while (v >= 10) {
        v /= 10;
        ++d;
    }
    return d;
}
} // namespace

ProgressBase::ProgressBase()
    : m_start_count(Platform::performance_counter()), m_current_count(m_start_count),
      m_frequency(Platform::performance_frequency())
{
}

ProgressBase::~ProgressBase() = default;

void ProgressBase::setCaption(const std::string& caption, bool lock)
{
    m_caption = caption;
    m_caption_locked = lock;
}

void ProgressBase::start(uint64_t total, uint64_t step, const std::string& caption)
{
    m_total = std::max<uint64_t>(total, 1);
    m_step = std::max<uint64_t>(step, 1);
    if (!m_caption_locked)
        m_caption = caption;
    m_digits = decimal_digits(m_total);
    m_current = 0;
    m_elapsed_ms = 0.0;
    m_start_count = Platform::performance_counter();
    m_current_count = m_start_count;
}

// With total 100 and step 30, the items 0, 30, 60, 90 and 100 pass. Item 0 and items at or past
// the total pass even when repeated. The modulo is defined because start() keeps the step at 1 or
// more.
bool ProgressBase::accepts(uint64_t i) const
{
    if (i == 0 || i >= m_total)
        return true;
    return i > m_current && i % m_step == 0;
}

std::string ProgressBase::barText(uint64_t i, double elapsed_ms) const
{
    // The estimate assumes that the remaining items take the average time so far: item 25 of 100
    // after 50000 ms gives 2000 ms per item, 75 items left and so 150 s, shown as 0h 2min 30sec.
    const double per_item = (i == 0) ? 0.0 : elapsed_ms / double(i);
    const double remaining_items = (i >= m_total) ? 0.0 : double(m_total - i);
    const double r = remaining_items * per_item / 1000.0;
    const int hours = int(r / 3600.0);
    const int minutes = int((r - 3600.0 * hours) / 60.0);
    const int seconds = int(r - 3600.0 * hours - 60.0 * minutes);
    // The cap matters when i exceeds the total: without it the count of blanks below would go
    // negative and turn into a huge size_t.
    const int filled = std::min(kBarCells, int(double(i) * kBarCells / double(m_total) + 0.5));

    std::string text = "\r" + m_caption + ": [";
    text.append(size_t(filled), '-');
    text.append(size_t(kBarCells - filled), ' ');
    char eta[64];
    // The trailing blanks cover what a longer earlier line left behind, since "\r" only moves the
    // cursor back.
    std::snprintf(eta, sizeof(eta), "] eta: %3dh %2dmin %2dsec           ", hours, minutes, seconds);
    return text + eta;
}

bool ProgressBase::update(uint64_t i)
{
    if (!accepts(i))
        return false;
    m_current_count = Platform::performance_counter();
    m_elapsed_ms = double(m_current_count - m_start_count) / double(m_frequency) * 1000.0;
    std::cout << barText(i, m_elapsed_ms) << std::flush;
    m_current = i;
    return true;
}

} // namespace Noxa
