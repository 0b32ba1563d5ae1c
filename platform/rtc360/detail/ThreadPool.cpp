/*
 * Runs queued tasks on worker threads that each follow a shared cancellation flag. Submitted tasks
 * go into the pool's queue, and a task is claimed through an atomic flag by whichever comes first:
 * a worker, a waiting caller or a drop. Threads are listed in a process-wide registry, from which
 * cancel_workers takes those bound to one flag to stop and join them. A stop always sets the flag
 * first, then wakes the pool, then joins; joining before waking could block on a sleeping worker.
 */
#include "platform/rtc360/detail/ThreadPool.h"

#include <algorithm>
#include <list>
#include <thread>
#include <vector>

namespace Noxa {
namespace Rtc360 {
namespace detail {

namespace {

struct Worker
{
    std::thread thread;
    std::shared_ptr<CancellationState> cancel;
    std::shared_ptr<Pool> pool;
};

// Every worker of the process. At exit the remaining ones are cancelled and joined, so a session
// that was never closed does not end the process with running threads.
class Registry
{
public:
    // The list is swapped out so the joins run without the registry lock, and all flags are set
    // before the first join so the workers wind down side by side.
    ~Registry()
    {
        std::list<Worker> all;
        {
            std::lock_guard<std::mutex> lock(mutex);
            all.swap(workers);
        }
        for (Worker& w : all)
            w.cancel->cancelled = true;
        for (Worker& w : all)
            w.pool->wake_all();
        for (Worker& w : all)
            if (w.thread.joinable())
                w.thread.join();
    }
    std::mutex mutex;
    std::list<Worker> workers;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

bool Task::try_run()
{
    // The exchange lets one caller win, so the work runs at most once although both the queue and
    // a waiter may hold the task.
    if (m_taken.exchange(true))
        return false;
    try {
        m_work();
    } catch (...) {
        m_error = std::current_exception();
    }
    // Releases whatever the work captured before waiters wake, even if the task object is kept
    // longer.
    m_work = nullptr;
    finish();
    return true;
}

// Waiting on a dropped task returns normally, because drop marks it done and leaves no error.
void Task::wait()
{
    if (!try_run()) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done_cv.wait(lock, [&] { return m_done; });
    }
    if (m_error)
        std::rethrow_exception(m_error);
}

// A dropped task stays in the queue; the worker that pops it finds it taken and moves on. Work
// already running is not interrupted.
void Task::drop()
{
    if (m_taken.exchange(true))
        return;
    m_work = nullptr;
    finish();
}

void Task::finish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_done_cv.notify_all();
}

std::shared_ptr<Task> Pool::submit(std::function<void()> work)
{
    auto task = std::make_shared<Task>(std::move(work));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(task);
    }
    m_cv.notify_one();
    return task;
}

void Pool::parallel_for(int64_t count, const std::function<void(int64_t)>& body)
{
    if (count <= 0)
        return;
    // Several chunks per worker even out uneven work, and the extra one gives the caller a share.
    // With 2 workers and a count of 10 there are 9 chunks: the first covers item 0, the last items
    // 8 and 9.
    const int64_t chunks = std::min<int64_t>(count, 4 * int64_t(worker_count()) + 1);
    std::vector<std::shared_ptr<Task>> tasks;
    for (int64_t c = 0; c < chunks; ++c) {
        const int64_t begin = count * c / chunks, end = count * (c + 1) / chunks;
        tasks.push_back(submit([begin, end, &body] {
            for (int64_t i = begin; i < end; ++i)
                body(i);
        }));
    }
    std::exception_ptr first;
    // Every chunk is waited for even after a failure, because the tasks refer to body, which must
    // outlive them; the first exception found is rethrown afterwards.
    for (const auto& t : tasks) {
        try {
            t->wait();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void run_worker(std::shared_ptr<Pool> pool, std::shared_ptr<CancellationState> cancel)
{
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::unique_lock<std::mutex> lock(pool->m_mutex);
            pool->m_cv.wait(lock, [&] { return cancel->cancelled.load() || !pool->m_queue.empty(); });
            // Checked before the queue, so a cancelled worker leaves remaining tasks to other
            // workers or to whoever waits for them.
            if (cancel->cancelled)
                break;
            task = std::move(pool->m_queue.front());
            pool->m_queue.pop_front();
        }
        task->try_run();
    }
    --pool->m_workers;
}

void Pool::wake_all()
{
    // Taking the lock orders a cancellation flag before a worker's check and wait.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_cv.notify_all();
}

bool Pool::start_worker(const std::shared_ptr<Pool>& pool, const std::shared_ptr<CancellationState>& cancel)
{
    if (cancel->cancelled)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++pool->m_workers;
    r.workers.push_back(Worker{std::thread(run_worker, pool, cancel), cancel, pool});
    return true;
}

void cancel_workers(const std::shared_ptr<CancellationState>& cancel)
{
    cancel->cancelled = true;
    std::list<Worker> stopping;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        for (auto it = r.workers.begin(); it != r.workers.end();) {
            // Taken before the splice, which moves the node into the other list and would lead the
            // loop there.
            auto next = std::next(it);
            if (it->cancel == cancel)
                stopping.splice(stopping.end(), r.workers, it);
            it = next;
        }
    }
    for (Worker& w : stopping)
        w.pool->wake_all();
    for (Worker& w : stopping) {
        if (w.thread.get_id() == std::this_thread::get_id())
            w.thread.detach(); // a worker cancelling its own cancellation ends after its task
        else
            w.thread.join();
    }
}

// Workers leave this count once cancel_workers takes them off the list, whereas a pool's
// worker_count drops when the thread leaves its loop.
int live_worker_count()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return int(r.workers.size());
}

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
