/*
 * Runs a subclass's GL job on the thread that executes slotStart(): the context is made current,
 * the job runs, the context is released and the end is signalled.
 */
#include "gl/OpenGL/GLWorker.h"

#include "gl/OpenGL/GL.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <iostream>

namespace Noxa {

GLWorker::GLWorker(QOffscreenSurface* surface, QOpenGLContext* context, QObject* parent)
    : QObject(parent), m_surface(surface), m_context(context)
{
}

void GLWorker::slotStart()
{
    std::cout << "GLWorker: slotStart" << std::endl;
    m_thread_id = current_thread_id();
    bool current = true;
    if (m_context && m_surface) {
        // make_current() is not handed the context, so the registration for this thread has to
        // come first.
        register_context(context_registry(), m_context, m_thread_id);
        current = make_current(context_registry(), m_surface);
    }
    // The job's GL calls would go nowhere, or into whatever context the thread had.
    if (current)
        run_job();
    else
        std::cerr << "GLWorker: the job did not run: its context cannot be made current" << std::endl;
    // Released before finished() goes out, so listeners do not find it current on this thread.
    if (m_context)
        m_context->doneCurrent();
    std::cout << "GLWorker: emit finished" << std::endl;
    emit finished();
}

} // namespace Noxa
