/*
 * Runs queued tasks on threads that start in the constructor and sleep until there is work or a
 * stop. The queue and both stop flags share one mutex. The first stop decides whether queued tasks
 * are dropped, and the destructor drops them if nobody stopped the pool before.
 */
#include "platform/recap/detail/SessionPool.h"

#include "platform/recap/detail/Faults.h"

namespace Noxa {
namespace Recap {
namespace detail {

SessionPool::SessionPool(int threads)
{
    for (int i = 0; i < threads; ++i) {
        ++live_threads(); // counted before it starts, so nobody sees it missing
        m_threads.emplace_back([this] {
            run();
            --live_threads();
        });
    }
}

SessionPool::~SessionPool()
{
    stop(true);
}

bool SessionPool::submit(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return false;
        m_queue.push_back(std::move(task));
    }
    m_cv.notify_one();
    return true;
}

size_t SessionPool::stop(bool drop_queued)
{
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stopping) {
            m_stopping = true;
            m_drop = drop_queued;
            if (drop_queued) {
                dropped = m_queue.size();
                m_queue.clear();
            }
        }
    }
    m_cv.notify_all();
    // Joined without the mutex, which the threads need in order to wake and leave.
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    return dropped;
}

void SessionPool::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            // An empty queue here means the pool is stopping. Without dropping, threads leave only
            // once the queue is drained.
            if (m_queue.empty() || (m_stopping && m_drop))
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

} // namespace detail
} // namespace Recap
} // namespace Noxa
