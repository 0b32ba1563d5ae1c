#pragma once
// The library's thread pool: workers are real std::threads, each bound to a cancellation, taking
// tasks until their cancellation is cancelled. Whoever waits for a task no worker has taken yet runs
// it itself, so work never waits on a pool without (or with cancelled) workers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace Noxa {
namespace Rtc360 {
namespace detail {

class Task
{
public:
    explicit Task(std::function<void()> work) : m_work(std::move(work)) {}
    // Runs the work unless someone else took it first; false then.
    bool try_run();
    // Runs the work here when nobody took it, else waits until it is done; rethrows what the work threw.
    void wait();
    // Makes sure the work never runs (when nobody took it yet).
    void drop();

private:
    std::function<void()> m_work;
    std::exception_ptr m_error; // rethrown by wait()
    std::atomic<bool> m_taken{false};
    std::mutex m_mutex;
    std::condition_variable m_done_cv;
    bool m_done = false;
    void finish();
};

struct CancellationState
{
    std::atomic<bool> cancelled{false};
};

class Pool
{
public:
    std::shared_ptr<Task> submit(std::function<void()> work);
    // body(0) ... body(count - 1) on the workers and the calling thread.
    void parallel_for(int64_t count, const std::function<void(int64_t)>& body);
    int worker_count() const { return m_workers.load(); }
    // Wakes every worker to look at its cancellation.
    void wake_all();

    // Starts a worker bound to `cancel`; false when it is already cancelled.
    static bool start_worker(const std::shared_ptr<Pool>& pool,
                             const std::shared_ptr<CancellationState>& cancel);

private:
    friend void run_worker(std::shared_ptr<Pool> pool, std::shared_ptr<CancellationState> cancel);
    friend void cancel_workers(const std::shared_ptr<CancellationState>& cancel);
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<Task>> m_queue;
    std::atomic<int> m_workers{0};
};

// Cancels and joins every worker bound to `cancel` (the calling thread excepted).
void cancel_workers(const std::shared_ptr<CancellationState>& cancel);
// Workers started and not yet stopped.
int live_worker_count();

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
