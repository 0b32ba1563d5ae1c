/*
 * Keeps a locked table from thread id to Qt OpenGL context and makes the calling thread's entry
 * current on request. The first context registered becomes the share root from which
 * create_shared_context builds further ones. Each registered context removes itself from the table
 * through Qt's destruction signal. At start-up the default format has to be set before contexts
 * are created from it, and initialize_viewer_gl then runs with the viewer's context current.
 */
#include "gl/OpenGL/GL.h"

#include "gl/OpenGL/ShaderFiles.h"
#include "platform/log/Log.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace Noxa {

// Held by shared pointer so that the destruction handlers can watch it through a weak pointer and
// notice when the registry is gone. The mutex guards both other fields.
struct ContextRegistry::State
{
    mutable std::mutex mutex;
    std::map<uint32_t, QOpenGLContext*> contexts;
    QOpenGLContext* share_root = nullptr;
};

ContextRegistry::ContextRegistry() : m_state(std::make_shared<State>())
{
}

QOpenGLContext* ContextRegistry::context_of(uint32_t thread_id) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto it = m_state->contexts.find(thread_id);
    return it == m_state->contexts.end() ? nullptr : it->second;
}

QOpenGLContext* ContextRegistry::share_root() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->share_root;
}

std::map<uint32_t, QOpenGLContext*> ContextRegistry::entries() const
{
    // The map is copied under the lock, so the caller can iterate while other threads register
    // contexts.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->contexts;
}

ContextRegistry& context_registry()
{
    static ContextRegistry registry;
    return registry;
}

uint32_t current_thread_id()
{
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

void register_context(ContextRegistry& registry, QOpenGLContext* context, uint32_t thread_id)
{
    std::cout << "Adding context: " << static_cast<const void*>(context) << " of thread: " << thread_id
              << std::endl;
    std::shared_ptr<ContextRegistry::State> state = registry.m_state;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->contexts[thread_id] = context;
        // Later registrations leave the root alone, so contexts created at different times end up
        // in the same share group.
        if (!state->share_root)
            state->share_root = context;
    }
    if (!context)
        return;
    // Forget the context when it goes, whichever registry outlives the other.
    std::weak_ptr<ContextRegistry::State> weak = state;
    // The direct connection runs the handler inside the signal, before destruction goes on; a
    // queued one would leave a dangling pointer in the table meanwhile.
    QObject::connect(
        context, &QOpenGLContext::aboutToBeDestroyed, context,
        [weak, context]() {
            std::shared_ptr<ContextRegistry::State> s = weak.lock();
            if (!s)
                return;
            std::lock_guard<std::mutex> lock(s->mutex);
            // The search goes by context, not by thread id, because one context may be registered
            // for several threads.
            for (auto it = s->contexts.begin(); it != s->contexts.end();)
                it = it->second == context ? s->contexts.erase(it) : std::next(it);
            // With the root cleared, the next context to be registered takes its place, even if
            // other entries remain.
            if (s->share_root == context)
                s->share_root = nullptr;
        },
        Qt::DirectConnection);
}

bool make_current(ContextRegistry& registry, QSurface* surface)
{
    QOpenGLContext* context = registry.context_of(current_thread_id());
    if (!context)
        return false;
    QSurface* target = surface ? surface : context->surface();
    // A context released with doneCurrent has no surface of its own any more; Qt would take a
    // null surface as doneCurrent, so leave the current context alone.
    if (!target) {
        std::cerr << "make_current: the registered context has no surface" << std::endl;
        return true;
    }
    if (context->makeCurrent(target))
        return true;
    std::cerr << "make_current: the registered context cannot be made current on its surface" << std::endl;
    return false;
}

bool has_current_context(const char* who)
{
    if (QOpenGLContext::currentContext())
        return true;
    std::cerr << who << ": no current GL context" << std::endl;
    return false;
}

bool make_registered_context_current(const char* who)
{
    // A failed make_current has two meanings, told apart by the second lookup. With an entry, the
    // context refused its surface and the caller must stop. Without one, a context made current by
    // other means is still acceptable, and has_current_context decides.
    ContextRegistry& registry = context_registry();
    // Whatever else is current then is not the registered context: its names mean other objects.
    if (!make_current(registry, nullptr) && registry.context_of(current_thread_id())) {
        std::cerr << who << ": the registered GL context cannot be made current" << std::endl;
        return false;
    }
    return has_current_context(who);
}

void set_default_surface_format()
{
    // Contexts that share objects should have matching formats, so an existing global share
    // context keeps its own.
    if (QOpenGLContext::globalShareContext()) {
        NOXA_LOG_F(INFO, "Using surface format from global shared context.");
        return;
    }
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CoreProfile);
    // A core profile needs an explicit version: the format's default 2.0 would give a legacy context.
    format.setVersion(4, 5);
    QSurfaceFormat::setDefaultFormat(format);
    NOXA_LOG_F(INFO, "Surface format for opengl context: %d.%d", format.majorVersion(),
               format.minorVersion());
}

std::unique_ptr<QOpenGLContext> create_shared_context(const ContextRegistry& registry)
{
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Qt applies the format and the share context in create(), so both are set before it. A null
    // share root gives a context that shares with none.
    context->setShareContext(registry.share_root());
    if (!context->create()) {
        std::cerr << "Could not create a shared OpenGL context" << std::endl;
        return nullptr;
    }
    return context;
}

void initialize_viewer_gl(QOpenGLContext* context)
{
    register_context(context_registry(), context, current_thread_id());
    // Checked before GLEW starts. The log is flushed explicitly so that the reason is written out
    // before the process ends.
    if (!find_shader_path()) {
        NOXA_LOG_F(ERROR, "The program cannot draw without its shaders and ends (exit status 1)");
        Log::flush();
        std::exit(1);
    }
    init_glew();
}

} // namespace Noxa
