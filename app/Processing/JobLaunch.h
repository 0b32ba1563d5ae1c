#pragma once
// Starting a job: the worker moves to a new thread and the thread's start runs the job there.

#include <functional>

class QThread;

namespace Noxa {

class Worker;

// Moves `worker` (made without parent) to a new thread and runs `job` on it when the thread starts.
// The worker's finished() quits the thread; worker and thread then delete themselves. Connect the
// worker's signals before calling. Returns the running thread, so that a closing window can ask
// the job to stop and wait for it.
QThread* startWorkerJob(Worker* worker, std::function<void(Worker&)> job);

} // namespace Noxa
