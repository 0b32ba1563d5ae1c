// The context registry, the GL worker on a thread of its own, and the GL start-up as a process:
// a missing shader folder and a GLEW that cannot start end the program.

#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/GLWorker.h"
#include "gl/support/GlTestSupport.h"
#include "support/StreamCapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace Noxa;

namespace {

// The surface is declared before the context, so the context is destroyed first, while its surface
// still exists. The constructor makes nothing current: a context learns its surface only through
// makeCurrent(), and tests that need one bound call it themselves.
struct OwnContext
{
    OwnContext()
    {
        surface.create();
        context.create();
    }
    QOffscreenSurface surface;
    QOpenGLContext context;
};

TEST(ContextRegistry, ThreadWithoutEntryGetsFalseAndKeepsItsContext)
{
    ContextRegistry registry;
    OwnContext own;
    register_context(registry, &own.context, current_thread_id());

    bool result = true;
    // The value 1 is a marker that is never dereferenced. Since nullptr is the expected answer,
    // starting from nullptr would hide a lambda that wrote nothing; result starts as true for the
    // same reason.
    QOpenGLContext* before = reinterpret_cast<QOpenGLContext*>(1);
    QOpenGLContext* after = reinterpret_cast<QOpenGLContext*>(1);
    // Qt keeps the current context per thread, so the new thread starts with none, and its id has
    // no entry in the registry. The join() below must come before the checks, as the lambda writes
    // to locals of this function.
    std::thread other([&]() {
        before = QOpenGLContext::currentContext();
        result = make_current(registry, nullptr);
        after = QOpenGLContext::currentContext();
    });
    other.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(before, nullptr);
    EXPECT_EQ(after, nullptr);
}

TEST(ContextRegistry, RegisteringAgainKeepsTheSecondContext)
{
    ContextRegistry registry;
    OwnContext first, second;
    const uint32_t thread = current_thread_id();
    Noxa::Test::ConsoleCapture console;
    register_context(registry, &first.context, thread);
    register_context(registry, &second.context, thread);
    // The thread's entry is replaced, not added to, while the share root stays with the context
    // registered first. The two roles can therefore point at different contexts.
    EXPECT_EQ(registry.entries().size(), 1u);
    EXPECT_EQ(registry.context_of(thread), &second.context);
    EXPECT_EQ(registry.share_root(), &first.context);
    std::ostringstream expected;
    expected << "Adding context: " << static_cast<const void*>(&first.context) << " of thread: " << thread
             << "\n"
             << "Adding context: " << static_cast<const void*>(&second.context) << " of thread: " << thread
             << "\n";
    EXPECT_EQ(console.out(), expected.str());
}

TEST(ContextRegistry, MakesCurrentOnGivenSurfaceOrOnTheContextsOwn)
{
    ContextRegistry registry;
    OwnContext own;
    QOffscreenSurface other_surface;
    other_surface.create();
    register_context(registry, &own.context, current_thread_id());

    OwnContext elsewhere;
    // The first makeCurrent() gives the context its own surface, the second pushes it out again.
    // Without the second, the checks below would hold even if make_current() did nothing.
    ASSERT_TRUE(own.context.makeCurrent(&own.surface));
    ASSERT_TRUE(elsewhere.context.makeCurrent(&elsewhere.surface));
    EXPECT_TRUE(make_current(registry, nullptr));
    EXPECT_EQ(QOpenGLContext::currentContext(), &own.context);
    EXPECT_EQ(own.context.surface(), &own.surface);

    // A surface passed in takes precedence over the one the context already has, and becomes the
    // context's surface from then on.
    EXPECT_TRUE(make_current(registry, &other_surface));
    EXPECT_EQ(QOpenGLContext::currentContext(), &own.context);
    EXPECT_EQ(own.context.surface(), &other_surface);

    // Released, the context has no surface to go back to: the current context stays as it is.
    own.context.doneCurrent();
    ASSERT_TRUE(elsewhere.context.makeCurrent(&elsewhere.surface));
    Noxa::Test::ConsoleCapture console;
    // The result is true although no switch took place: here it means that the thread has an
    // entry, not that the registered context is current. The line on stderr tells the two outcomes
    // apart.
    EXPECT_TRUE(make_current(registry, nullptr));
    EXPECT_EQ(QOpenGLContext::currentContext(), &elsewhere.context);
    EXPECT_EQ(console.err(), "make_current: the registered context has no surface\n");
    elsewhere.context.doneCurrent();
}

TEST(ContextRegistry, DestroyedContextLeavesTheRegistry)
{
    ContextRegistry registry;
    const uint32_t thread = current_thread_id();
    {
        // The inner block ends the context's life with no explicit call to unregister it. Both the
        // thread's entry and the share root must be gone afterwards, or the registry would hand
        // out a dangling pointer.
        OwnContext own;
        register_context(registry, &own.context, thread);
        EXPECT_EQ(registry.context_of(thread), &own.context);
    }
    EXPECT_EQ(registry.context_of(thread), nullptr);
    EXPECT_EQ(registry.share_root(), nullptr);
    EXPECT_FALSE(make_current(registry, nullptr));
}

// A registered context whose surface was destroyed cannot be made current: make_current says so
// instead of reporting success, and the upload paths skip their GL work rather than issue it into
// whatever other context is current.
TEST(ContextRegistry, AContextThatCannotBeMadeCurrentIsReportedAndTheCurrentOneStays)
{
    OwnContext broken, elsewhere;
    ASSERT_TRUE(broken.context.makeCurrent(&broken.surface));
    ASSERT_TRUE(elsewhere.context.makeCurrent(&elsewhere.surface));
    // This differs from a released context: surface() is still set, so make_current() tries the
    // switch and fails, where a context without a surface is left alone and reported with another
    // message.
    broken.surface.destroy(); // the context still names it as its surface
    // The process-wide registry is used here because make_registered_context_current() takes only
    // a label and looks the context up there.
    register_context(context_registry(), &broken.context, current_thread_id());

    Noxa::Test::ConsoleCapture console;
    EXPECT_FALSE(make_current(context_registry(), nullptr));
    EXPECT_EQ(QOpenGLContext::currentContext(), &elsewhere.context);
    EXPECT_FALSE(make_registered_context_current("probe"));
    EXPECT_EQ(QOpenGLContext::currentContext(), &elsewhere.context);
    // The first line comes from the direct call. The other two belong to
    // make_registered_context_current(), where the failed switch is reported first and then the
    // caller's label, "probe", is put in front of a message of its own.
    EXPECT_EQ(console.err(), "make_current: the registered context cannot be made current on its surface\n"
                             "make_current: the registered context cannot be made current on its surface\n"
                             "probe: the registered GL context cannot be made current\n");
    elsewhere.context.doneCurrent();
}

// Checks on its own thread that its context is current there and shares the viewer's objects.
class ProbeWorker : public GLWorker
{
public:
    ProbeWorker(QOffscreenSurface* surface, QOpenGLContext* context, GLuint shared_buffer)
        : GLWorker(surface, context), m_buffer(shared_buffer)
    {
    }
    // The flags are written on the worker's thread and read by the test after QThread::wait() has
    // returned, so they need no lock. They start as false, so a job that never ran cannot look
    // like a success.
    bool ran = false;
    bool current_was_own = false;
    bool registered = false;
    bool sees_shared_buffer = false;

protected:
    void run_job() override
    {
        ran = true;
        current_was_own = QOpenGLContext::currentContext() == context();
        registered = context_registry().context_of(thread_id()) == context();
        // glIsBuffer() asks through the worker's own context about a name generated in the
        // viewer's context, so it is true only if the two share objects.
        sees_shared_buffer = context() && context()->functions()->glIsBuffer(m_buffer);
        // The context has to be released on this thread, because finished() sends it back to the
        // GUI thread and a context can be current on one thread only.
        context()->doneCurrent();
    }

private:
    GLuint m_buffer;
};

// Starts the worker on a thread of its own with its context moved there, and waits for the thread.
// The context returns to the GUI thread when the worker finishes. The count of finished() signals,
// -1 when the thread did not end.
int run_on_own_thread(ProbeWorker& worker)
{
    QThread thread;
    QOpenGLContext* context = worker.context();
    // An object can only be pushed to another thread from the thread it lives in, so both moves
    // happen here, before the start. Living in the new thread is also what makes slotStart() run
    // there.
    worker.moveToThread(&thread);
    context->moveToThread(&thread);
    int finished = 0;
    QThread* gui = QCoreApplication::instance()->thread();
    QObject::connect(&thread, &QThread::started, &worker, &GLWorker::slotStart);
    // The direct connection runs the lambda on the worker's thread, which owns the context at that
    // moment and so may give it away. A queued call would wait for the GUI thread, which is
    // blocked in wait() below. Direct slots run in the order of connection, so the context has
    // moved before quit() is called.
    QObject::connect(
        &worker, &GLWorker::finished, &thread, [context, gui]() { context->moveToThread(gui); },
        Qt::DirectConnection);
    QObject::connect(&worker, &GLWorker::finished, &thread, &QThread::quit, Qt::DirectConnection);
    QObject::connect(
        &worker, &GLWorker::finished, &thread, [&finished]() { ++finished; }, Qt::DirectConnection);
    thread.start();
    if (!thread.wait(20000))
        return -1;
    // Handles what was queued for the GUI thread while it was blocked in wait(), before the caller
    // looks at the results.
    QCoreApplication::processEvents();
    return finished;
}

TEST(GLWorker, RunsItsJobOnItsThreadWithASharedContext)
{
    Noxa::Test::GlTestContext viewer; // registered first: the share root of this process
    ASSERT_TRUE(viewer.valid());
    ASSERT_EQ(context_registry().share_root(), viewer.context());
    QOpenGLFunctions* gl = viewer.context()->functions();
    GLuint buffer = 0;
    gl->glGenBuffers(1, &buffer);
    // glGenBuffers() only reserves a name; the buffer object comes into being at the first bind.
    // Without this bind glIsBuffer() would be false in each context, shared or not.
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Completes the creation of the buffer before another context on another thread asks for it.
    gl->glFinish();

    std::unique_ptr<QOpenGLContext> context = create_shared_context(context_registry());
    ASSERT_TRUE(context);
    EXPECT_TRUE(QOpenGLContext::areSharing(context.get(), viewer.context()));
    QOffscreenSurface surface;
    surface.create();

    ProbeWorker worker(&surface, context.get(), buffer);
    Noxa::Test::ConsoleCapture console;
    EXPECT_EQ(run_on_own_thread(worker), 1);
    EXPECT_NE(worker.thread_id(), 0u);
    EXPECT_NE(worker.thread_id(), current_thread_id());
    EXPECT_TRUE(worker.current_was_own);
    EXPECT_TRUE(worker.registered);
    EXPECT_TRUE(worker.sees_shared_buffer);
    EXPECT_NE(console.out().find("GLWorker: slotStart\n"), std::string::npos);
    EXPECT_NE(console.out().find("GLWorker: emit finished\n"), std::string::npos);
    // The context lives in the GUI thread again, so it can be deleted here. Its entry was filed
    // under the worker's thread id and has to vanish with it, even though that thread has ended.
    context.reset();
    EXPECT_EQ(context_registry().context_of(worker.thread_id()), nullptr);

    // The buffer is deleted through the viewer's functions, which need the viewer's context to be
    // current on this thread.
    viewer.context()->makeCurrent(viewer.surface());
    gl->glDeleteBuffers(1, &buffer);
}

// A surface destroyed before the thread starts: the job does not run (its GL calls would go
// nowhere), the worker says so, and finished() still comes so that the thread ends.
TEST(GLWorker, SkipsItsJobWhenItsContextCannotBeMadeCurrent)
{
    Noxa::Test::GlTestContext viewer;
    ASSERT_TRUE(viewer.valid());
    std::unique_ptr<QOpenGLContext> context = create_shared_context(context_registry());
    ASSERT_TRUE(context);
    QOffscreenSurface surface;
    surface.create();
    surface.destroy();

    // Buffer 0 is enough, since the job that would look at it must not run.
    ProbeWorker worker(&surface, context.get(), 0);
    Noxa::Test::ConsoleCapture console;
    EXPECT_EQ(run_on_own_thread(worker), 1);
    EXPECT_FALSE(worker.ran) << "the job ran without its context";
    EXPECT_NE(console.err().find("GLWorker: the job did not run: its context cannot be made current\n"),
              std::string::npos)
        << console.err();
    EXPECT_NE(console.out().find("GLWorker: emit finished\n"), std::string::npos);
}

struct ProbeRun
{
    // Holds the program's own exit code after a normal end, -2 after a crash, and stays -1 when
    // the program did not start or did not end within the 60 seconds of run_probe().
    int exit_code = -1;
    std::string out, err;
};

ProbeRun run_probe(const QString& program, const QStringList& arguments = {})
{
    QProcess process;
    process.start(program, arguments);
    ProbeRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

TEST(GLStartup, FindsTheShaderFolderBesideTheProgramAndStartsA45CoreContext)
{
    const ProbeRun run = run_probe(NOXA_GL_STARTUP_PROBE);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("Shader path detected: " + std::string(NOXA_SHADER_OUTPUT_DIR) + "/\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("OpenGL\n------\nVersion                           : 4.5"), std::string::npos);
    EXPECT_NE(run.out.find("context: 4.5 core\n"), std::string::npos);
    EXPECT_NE(run.err.find("Surface format for opengl context: 4.5"), std::string::npos);
}

TEST(GLStartup, MissingShaderFolderEndsWithExitCode1BeforeGlew)
{
    QTemporaryDir dir;
    const QString copy = dir.path() + "/noxa_gl_startup_probe";
    // The program looks for its shaders beside its own executable, so a copy in an empty temporary
    // folder finds none, while the original stays usable for the other tests.
    ASSERT_TRUE(QFile::copy(NOXA_GL_STARTUP_PROBE, copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));

    const ProbeRun run = run_probe(copy);
    EXPECT_EQ(run.exit_code, 1);
    // Both reasons go through the log (the run log of the program holds them), not only to stderr.
    EXPECT_NE(
        run.err.find("error: Could not find GLSL shader folder: " + dir.path().toStdString() + "/Shader/\n"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("error: The program cannot draw without its shaders and ends"), std::string::npos)
        << run.err;
    // These three checks fix the order of the start-up: the context is registered first, then the
    // shader folder is searched, and the OpenGL summary is not reached.
    EXPECT_NE(run.out.find("Adding context: "), std::string::npos);
    EXPECT_EQ(run.out.find("Shader path detected"), std::string::npos);
    EXPECT_EQ(run.out.find("OpenGL"), std::string::npos);
}

TEST(GLStartup, GlewThatCannotStartEndsWithExitCode1AndPrintsNothing)
{
    const ProbeRun run = run_probe(NOXA_GL_STARTUP_PROBE, {"glew-without-context"});
    EXPECT_EQ(run.exit_code, 1);
    // Not even the "Adding context" line may appear, so this run must fail before a context is
    // registered.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Could not init GLEW"), std::string::npos) << run.err;
}

TEST(GLStartup, GlobalShareContextKeepsItsSurfaceFormat)
{
    const ProbeRun run = run_probe(NOXA_GL_STARTUP_PROBE, {"format-shared"});
    EXPECT_EQ(run.exit_code, 0);
    // The two messages exclude each other: a run without arguments reports the 4.5 format it sets,
    // this one reports that it takes the shared context's format. The default format then still
    // reads 2.0, the version of an untouched QSurfaceFormat.
    EXPECT_NE(run.err.find("Using surface format from global shared context."), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Surface format for opengl context"), std::string::npos);
    EXPECT_NE(run.out.find("default format: 2.0 other\n"), std::string::npos) << run.out;
}

} // namespace
