#pragma once
// Collects what code under test logs through the logging layer (platform/log) for as long as it
// lives. Header-only, like StreamCapture. Thread-safe: parallel loops may log while it collects.

#include "platform/log/Log.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Noxa {
namespace Test {

class LogCapture
{
public:
    explicit LogCapture(int verbosity = Log::Verbosity_MAX) : m_id("LogCapture#" + std::to_string(next_id()))
    {
        Log::add_callback(m_id, &LogCapture::collect, this, verbosity);
    }
    ~LogCapture() { Log::remove_callback(m_id); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every message so far, each followed by a line end.
    std::string text() const { return joined(Log::Verbosity_FATAL, Log::Verbosity_MAX); }
    // Errors and warnings only.
    std::string errors() const { return joined(Log::Verbosity_FATAL, Log::Verbosity_WARNING); }
    // Information and detail only.
    std::string infos() const { return joined(Log::Verbosity_INFO, Log::Verbosity_MAX); }
    // (verbosity, text) of every message so far.
    std::vector<std::pair<int, std::string>> messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
    }
    // Everything so far (as text()), then starts afresh.
    std::string take()
    {
        std::string s = text();
        reset();
        return s;
    }

private:
    static int next_id()
    {
        static std::atomic<int> id{0};
        return ++id;
    }
    static void collect(void* user, const Log::Message& m)
    {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_messages.emplace_back(m.verbosity, m.message);
    }
    std::string joined(int from, int to) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string s;
        for (const auto& m : m_messages)
            if (m.first >= from && m.first <= to)
                s += m.second + "\n";
        return s;
    }

    std::string m_id;
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_messages;
};

} // namespace Test
} // namespace Noxa
