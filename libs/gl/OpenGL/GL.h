#pragma once
// The per-thread OpenGL context registry and the GL set-up of the program.
//
// When GL work may run (the one rule every GL object of the program follows): a GL call runs only
// with a context current, on the GUI thread.
// - Render objects (meshes, line and vertex lists, plane rectangles, text labels) are filled
//   anywhere on the GUI thread, with or without a context: their setters keep the data on the CPU
//   and mark the object dirty. The object uploads at its next draw, which runs inside the viewer's
//   paint with the viewer's context current, and draws only what its GPU buffers then hold.
// - Renderers and render targets are initialised, resized and drawn from the viewer's
//   initializeGL, resizeGL and paintGL, where the widget has made its context current. They make
//   no context current themselves: without a current context they change nothing and say so.
// - Work that cannot wait for a paint (pick read-backs, shader reloads, scan clouds handed over
//   by the loader, releasing GL names) first calls make_registered_context_current and skips its
//   GL work when that returns false.
//
// The viewer registers its context on its first GL initialisation (initialize_viewer_gl); that
// first context is the share context of every further one (create_shared_context).
// This header is GL-free; translation units that issue GL calls include <GL/glew.h> first.

#include <cstdint>
#include <map>
#include <memory>

class QOpenGLContext;
class QSurface;

namespace Noxa {

// Thread id to context. Contexts are not owned: the widget that created a context owns it. An
// entry goes away by itself when its context is destroyed, so the registry never hands out a
// dangling context.
class ContextRegistry
{
public:
    ContextRegistry();
    ContextRegistry(const ContextRegistry&) = delete;
    ContextRegistry& operator=(const ContextRegistry&) = delete;

    // The context registered for a thread, or null.
    QOpenGLContext* context_of(uint32_t thread_id) const;
    // The first context registered that is still alive (the viewer's), or null.
    QOpenGLContext* share_root() const;
    // A copy of the current entries.
    std::map<uint32_t, QOpenGLContext*> entries() const;

    struct State;

private:
    friend void register_context(ContextRegistry&, QOpenGLContext*, uint32_t);
    std::shared_ptr<State> m_state;
};

// The process-wide registry, created on first use.
ContextRegistry& context_registry();

// A stable id of the calling thread (the kernel's thread id).
uint32_t current_thread_id();

// Prints "Adding context: <ptr> of thread: <id>" and sets the thread's entry (replacing it).
void register_context(ContextRegistry& registry, QOpenGLContext* context, uint32_t thread_id);

// Makes the calling thread's registered context current, on `surface` when given, otherwise on
// the surface it was last made current on (none after doneCurrent: a message, nothing changed).
// False (and nothing changed) when the thread has no entry, or, with a message, when the context
// cannot be made current on the surface (one destroyed meanwhile).
bool make_current(ContextRegistry& registry, QSurface* surface);

// The upload paths outside the paint event: makes the calling thread's registered context current
// and tells whether a context is current now. False when there is none, or when the registered
// context cannot be made current (another one may be current then, whose names are not ours):
// `who` and the reason go to standard error and the caller skips its GL work.
bool make_registered_context_current(const char* who);

// True when the calling thread has a current context. Without one, `who` and "no current GL
// context" go to standard error.
bool has_current_context(const char* who);

// Starts GLEW for the current context and prints the driver's limits. Ends the process with exit
// code 1 when GLEW cannot start.
void init_glew();

// Makes a 4.5 core-profile format the default of every later context, unless Qt already has a
// global share context.
void set_default_surface_format();

// A new context of the default format that shares its objects with the registry's share root
// (the viewer's context). Null when it cannot be created.
std::unique_ptr<QOpenGLContext> create_shared_context(const ContextRegistry& registry);

// The viewer's first GL initialisation with `context` current: registers it for the calling
// thread, finds the shader folder (ends the process with exit code 1 when it is missing) and
// starts GLEW.
void initialize_viewer_gl(QOpenGLContext* context);

} // namespace Noxa
