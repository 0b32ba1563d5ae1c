#pragma once
// A job that runs GL work on a thread of its own, with a context of its own (made with
// create_shared_context so that it shares objects with the viewer's). Move the worker, its
// context and nothing else to the thread, connect QThread::started to slotStart and finished to
// the thread's quit.

#include <QObject>

#include <cstdint>

class QOffscreenSurface;
class QOpenGLContext;

namespace Noxa {

class GLWorker : public QObject
{
    Q_OBJECT
public:
    GLWorker(QOffscreenSurface* surface, QOpenGLContext* context, QObject* parent = nullptr);

    QOffscreenSurface* surface() const { return m_surface; }
    QOpenGLContext* context() const { return m_context; }
    // The id of the thread that ran the job (0 before slotStart).
    uint32_t thread_id() const { return m_thread_id; }

public slots:
    // Registers the context for the calling thread, makes it current on the surface, runs the job,
    // releases the context and emits finished(). When the context cannot be made current (the
    // surface was destroyed) the job is skipped with a message; finished() comes all the same.
    void slotStart();

signals:
    void finished();

protected:
    virtual void run_job() = 0;

private:
    QOffscreenSurface* m_surface;
    QOpenGLContext* m_context;
    uint32_t m_thread_id = 0;
};

} // namespace Noxa
