#include "app/Processing/JobLaunch.h"

#include "app/Processing/Worker.h"

#include <QThread>

namespace Noxa {

QThread* startWorkerJob(Worker* worker, std::function<void(Worker&)> job)
{
    auto* thread = new QThread();
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, [worker, job]() { job(*worker); });
    // quit() is thread-safe; called directly it also holds when the job ends before exec() runs
    QObject::connect(worker, &Worker::finished, thread, &QThread::quit, Qt::DirectConnection);
    QObject::connect(worker, &Worker::finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

} // namespace Noxa
