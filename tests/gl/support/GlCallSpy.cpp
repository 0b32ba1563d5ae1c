// Swaps GLEW's entry points for counting ones. Apart from GlTestSupport.cpp: the Qt OpenGL headers
// must not follow <GL/glew.h>.
#include <GL/glew.h>

#include "gl/support/GlTestSupport.h"

namespace Noxa {
namespace Test {

namespace {

// GL entry points are plain function pointers with no room for a user argument, so the
// replacements can reach their counters only through file-level state. All spies therefore share
// one set of counts.
GlCallCounts g_counts;
// The saved originals, null until a GlCallSpy is constructed. The replacements call through them
// unconditionally, so they may run only while a spy is installed.
PFNGLGETUNIFORMLOCATIONPROC g_get_uniform_location = nullptr;
PFNGLUNIFORM1IPROC g_uniform1i = nullptr;
PFNGLUNIFORM1FPROC g_uniform1f = nullptr;
PFNGLUNIFORM2FVPROC g_uniform2fv = nullptr;
PFNGLUNIFORM3FVPROC g_uniform3fv = nullptr;
PFNGLUNIFORM4FVPROC g_uniform4fv = nullptr;
PFNGLUNIFORMMATRIX4FVPROC g_uniform_matrix4fv = nullptr;
PFNGLDELETEBUFFERSPROC g_delete_buffers = nullptr;
PFNGLDELETEVERTEXARRAYSPROC g_delete_vertex_arrays = nullptr;
PFNGLMAPBUFFERPROC g_map_buffer = nullptr;
PFNGLBUFFERDATAPROC g_buffer_data = nullptr;
PFNGLDELETEFRAMEBUFFERSPROC g_delete_framebuffers = nullptr;
PFNGLCREATEPROGRAMPROC g_create_program = nullptr;
PFNGLCREATESHADERPROC g_create_shader = nullptr;

// Each replacement must keep the exact signature and the GLAPIENTRY calling convention of the
// entry point it stands for, since GLEW's macros call it through that pointer type. It counts and
// then forwards, so rendering results stay the same.
GLint GLAPIENTRY counted_get_uniform_location(GLuint program, const GLchar* name)
{
    ++g_counts.get_uniform_location;
    return g_get_uniform_location(program, name);
}
void GLAPIENTRY counted_uniform1i(GLint location, GLint v)
{
    ++g_counts.uniform1i;
    g_uniform1i(location, v);
}
void GLAPIENTRY counted_uniform1f(GLint location, GLfloat v)
{
    ++g_counts.uniform1f;
    g_uniform1f(location, v);
}
// One call adds one, whatever `count` says: an upload of an array of 8 vectors still counts as 1.
void GLAPIENTRY counted_uniform2fv(GLint location, GLsizei count, const GLfloat* v)
{
    ++g_counts.uniform2fv;
    g_uniform2fv(location, count, v);
}
void GLAPIENTRY counted_uniform3fv(GLint location, GLsizei count, const GLfloat* v)
{
    ++g_counts.uniform3fv;
    g_uniform3fv(location, count, v);
}
void GLAPIENTRY counted_uniform4fv(GLint location, GLsizei count, const GLfloat* v)
{
    ++g_counts.uniform4fv;
    g_uniform4fv(location, count, v);
}
void GLAPIENTRY counted_uniform_matrix4fv(GLint location, GLsizei count, GLboolean transpose,
                                          const GLfloat* v)
{
    ++g_counts.uniform_matrix4fv;
    g_uniform_matrix4fv(location, count, transpose, v);
}
// Counts calls, not buffers: deleting 3 names at once adds 1, and so does a call with n = 0.
void GLAPIENTRY counted_delete_buffers(GLsizei n, const GLuint* names)
{
    ++g_counts.delete_buffers;
    g_delete_buffers(n, names);
}
void GLAPIENTRY counted_delete_vertex_arrays(GLsizei n, const GLuint* names)
{
    ++g_counts.delete_vertex_arrays;
    g_delete_vertex_arrays(n, names);
}

void GLAPIENTRY counted_buffer_data(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    ++g_counts.buffer_data;
    g_buffer_data(target, size, data, usage);
}

void GLAPIENTRY counted_delete_framebuffers(GLsizei n, const GLuint* names)
{
    ++g_counts.delete_framebuffers;
    g_delete_framebuffers(n, names);
}
GLuint GLAPIENTRY counted_create_program()
{
    ++g_counts.create_program;
    return g_create_program();
}
GLuint GLAPIENTRY counted_create_shader(GLenum type)
{
    ++g_counts.create_shader;
    return g_create_shader(type);
}

// Returns null as glMapBuffer does on failure, but without reaching the driver: no buffer becomes
// mapped and no GL error is raised. It is not counted.
void* GLAPIENTRY failing_map_buffer(GLenum, GLenum)
{
    return nullptr;
}

} // namespace

// GLEW must be initialised first, because its pointers are what gets saved here. All originals are
// saved before any is replaced. Only one spy may live at a time: a second would save the counting
// functions as originals, and each would then call itself without end.
GlCallSpy::GlCallSpy()
{
    g_counts = GlCallCounts();
    g_get_uniform_location = __glewGetUniformLocation;
    g_uniform1i = __glewUniform1i;
    g_uniform1f = __glewUniform1f;
    g_uniform2fv = __glewUniform2fv;
    g_uniform3fv = __glewUniform3fv;
    g_uniform4fv = __glewUniform4fv;
    g_uniform_matrix4fv = __glewUniformMatrix4fv;
    g_delete_buffers = __glewDeleteBuffers;
    g_delete_vertex_arrays = __glewDeleteVertexArrays;
    // Saved with the others but not replaced below; only set_map_buffer_fails swaps this one.
    g_map_buffer = __glewMapBuffer;
    g_buffer_data = __glewBufferData;
    g_delete_framebuffers = __glewDeleteFramebuffers;
    g_create_program = __glewCreateProgram;
    g_create_shader = __glewCreateShader;
    __glewGetUniformLocation = counted_get_uniform_location;
    __glewUniform1i = counted_uniform1i;
    __glewUniform1f = counted_uniform1f;
    __glewUniform2fv = counted_uniform2fv;
    __glewUniform3fv = counted_uniform3fv;
    __glewUniform4fv = counted_uniform4fv;
    __glewUniformMatrix4fv = counted_uniform_matrix4fv;
    __glewDeleteBuffers = counted_delete_buffers;
    __glewDeleteVertexArrays = counted_delete_vertex_arrays;
    __glewBufferData = counted_buffer_data;
    __glewDeleteFramebuffers = counted_delete_framebuffers;
    __glewCreateProgram = counted_create_program;
    __glewCreateShader = counted_create_shader;
}

// Puts back every saved pointer, so later tests in the process call the driver directly again.
GlCallSpy::~GlCallSpy()
{
    __glewGetUniformLocation = g_get_uniform_location;
    __glewUniform1i = g_uniform1i;
    __glewUniform1f = g_uniform1f;
    __glewUniform2fv = g_uniform2fv;
    __glewUniform3fv = g_uniform3fv;
    __glewUniform4fv = g_uniform4fv;
    __glewUniformMatrix4fv = g_uniform_matrix4fv;
    __glewDeleteBuffers = g_delete_buffers;
    __glewDeleteVertexArrays = g_delete_vertex_arrays;
    // Restored even if the test left the failure switched on, so it cannot leak into the next
    // test.
    __glewMapBuffer = g_map_buffer;
    __glewBufferData = g_buffer_data;
    __glewDeleteFramebuffers = g_delete_framebuffers;
    __glewCreateProgram = g_create_program;
    __glewCreateShader = g_create_shader;
}

// The reference shows the live counters, so values read through it move on with later GL calls.
// Copy the struct to compare before and after.
const GlCallCounts& GlCallSpy::counts() const
{
    return g_counts;
}

// Starts the counts over while the replacements stay installed, for instance to leave set-up calls
// out of a measurement.
void GlCallSpy::reset()
{
    g_counts = GlCallCounts();
}

// Can be switched both ways during a spy's life; false brings back the pointer saved by the
// constructor.
void GlCallSpy::set_map_buffer_fails(bool fails)
{
    __glewMapBuffer = fails ? failing_map_buffer : g_map_buffer;
}

} // namespace Test
} // namespace Noxa
