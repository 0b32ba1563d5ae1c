#pragma once
// The progress interface that long computations report through. The base class draws a console
// bar with an estimated time left; the application derives a GUI progress object from it.
//
// The object has no lock: callers serialise their calls (inside OpenMP loops, in a critical section).

#include <cstdint>
#include <string>

namespace Noxa {

class ProgressBase
{
public:
    ProgressBase();
    virtual ~ProgressBase();

    // Stores the caption; while locked, start() keeps it.
    virtual void setCaption(const std::string& caption, bool lock);

    // Begins a run of `total` items reported every `step` items. A total or step of 0 counts as 1.
    virtual void start(uint64_t total, uint64_t step, const std::string& caption);

    // Reports item i when it is 0, reaches the total, or is a multiple of the step beyond the last
    // reported item; returns false and changes nothing otherwise.
    virtual bool update(uint64_t i);

    uint64_t total() const { return m_total; }
    uint64_t step() const { return m_step; }
    uint64_t current() const { return m_current; }
    int digits() const { return m_digits; }
    const std::string& caption() const { return m_caption; }
    bool captionLocked() const { return m_caption_locked; }
    double elapsedMs() const { return m_elapsed_ms; }

    // Whether update(i) would report, without changing anything.
    bool accepts(uint64_t i) const;

    // The text a report of item i prints, for an elapsed time in milliseconds (starts with "\r").
    std::string barText(uint64_t i, double elapsed_ms) const;

protected:
    uint64_t m_total = 100;
    uint64_t m_step = 1;
    uint64_t m_current = 0; // the last accepted item
    int m_digits = 3;
    std::string m_caption;
    bool m_caption_locked = false;
    double m_elapsed_ms = 0.0;
    int64_t m_start_count = 0;
    int64_t m_current_count = 0;
    int64_t m_frequency = 1;
};

} // namespace Noxa
