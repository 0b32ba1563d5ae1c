#pragma once
// A job thread asking an object on another thread (the GUI thread's broker) to do something and
// waiting for it: Qt's blocking queued call, with the hand-over marked for the thread checker.

#include "base/Utils/ThreadHandover.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace Noxa {

// Runs `f` on `receiver`'s thread and returns once it has run; directly when already there. What
// `f` writes is seen by the caller afterwards, and what the caller wrote before is seen by `f`.
template <typename F> void call_blocking(QObject* receiver, F&& f)
{
    if (QThread::currentThread() == receiver->thread()) {
        f();
        return;
    }
    static const char token = 0;
    hand_over_through_qt(&token, [&]() {
        QMetaObject::invokeMethod(
            receiver,
            [&]() {
                handover_acquire(&token);
                f();
                handover_release(&token);
            },
            Qt::BlockingQueuedConnection);
    });
    handover_acquire(&token);
}

} // namespace Noxa
