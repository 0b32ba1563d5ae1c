/*
 * Compares the calling thread with the one the application object lives in and keeps a
 * process-wide atomic count of mismatches, so several threads can be counted while another reads
 * or resets it.
 */
#include "app/Processing/GuiThreadCheck.h"

#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace Noxa {

namespace {
std::atomic<int> g_off_thread_reads{0};
}

bool gui_thread_check(const char* what)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return true;
    ++g_off_thread_reads;
    NOXA_LOG_F(ERROR, "%s was called off the GUI thread", what);
    return false;
}

int off_gui_thread_reads()
{
    return g_off_thread_reads.load();
}

void reset_off_gui_thread_reads()
{
    g_off_thread_reads = 0;
}

} // namespace Noxa
