#pragma once
// Ends a test that would otherwise hang on a FIFO: unless disarmed within `limit_ms`, the watchdog
// wakes the FIFO's readers once, and released() then says the test needed it. Header-only.
//
//   FifoWatchdog watchdog(fifo, 20000);
//   ... something that must not block on the FIFO ...
//   watchdog.disarm();
//   EXPECT_FALSE(watchdog.released());

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace Noxa {
namespace Test {

class FifoWatchdog
{
public:
    FifoWatchdog(std::string fifo, int limit_ms)
        : m_fifo(std::move(fifo)), m_thread([this, limit_ms] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, std::chrono::milliseconds(limit_ms), [this] { return m_disarmed; })) {
                  m_released = true;
                  wake(m_fifo);
              }
          })
    {
    }
    ~FifoWatchdog() { disarm(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    void disarm()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_disarmed = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool released() const { return m_released; }

    // A writer that comes and goes: a reader blocked in open() or read() wakes and reads an empty
    // end.
    static void wake(const std::string& fifo)
    {
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (fd >= 0)
            ::close(fd);
    }

private:
    std::string m_fifo;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_disarmed = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread; // last: it starts once the rest is there
};

} // namespace Test
} // namespace Noxa
