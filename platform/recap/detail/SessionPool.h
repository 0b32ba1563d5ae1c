#pragma once
// The threads of one import session: a fixed number of std::threads taking tasks in the order
// they were queued. stop() ends them: tasks not yet taken are dropped or run first, running ones
// finish, and the threads are joined.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Noxa {
namespace Recap {
namespace detail {

class SessionPool
{
public:
    explicit SessionPool(int threads);
    ~SessionPool();
    SessionPool(const SessionPool&) = delete;
    SessionPool& operator=(const SessionPool&) = delete;

    // False once the pool is stopping; the task is then not run.
    bool submit(std::function<void()> task);
    // Ends the threads; with `drop_queued` the tasks nobody took yet never run. Returns how many
    // were dropped. Must not be called from a pool thread. Later calls do nothing.
    size_t stop(bool drop_queued);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    bool m_drop = false;
    std::vector<std::thread> m_threads;
};

} // namespace detail
} // namespace Recap
} // namespace Noxa
