#pragma once
// The program's logging layer: verbosity levels, a preamble per line, file sinks, named callbacks
// and thread names. Thread-safe; every message goes to standard error (when its verbosity passes
// the command-line cut-off), to every file sink and to every callback registered for it.
//
//   NOXA_LOG_F(INFO, "Point cloud saved: %s", path.c_str());
//   NOXA_LOG_S(WARNING) << "Could not read e57 data: " << name;

#include <cstdarg>
#include <sstream>
#include <string>

namespace Noxa {
namespace Log {

// Verbosity: larger is chattier. Named levels are <= 0; positive values are extra detail.
enum Verbosity : int {
    Verbosity_OFF = -9,
    Verbosity_FATAL = -3,
    Verbosity_ERROR = -2,
    Verbosity_WARNING = -1,
    Verbosity_INFO = 0,
    Verbosity_MAX = 9,
};

// One message as the sinks receive it. The pointers live only for the call.
struct Message
{
    int verbosity;
    const char* filename; // source file, without folders
    unsigned line;
    const char* preamble;    // date, time, uptime, thread, file:line, level
    const char* indentation; // empty in this layer; kept for the viewer's layout
    const char* prefix;      // "" or e.g. "error: "
    const char* message;
};

using Callback = void (*)(void* user_data, const Message& message);
using CloseHandler = void (*)(void* user_data);
using FlushHandler = void (*)(void* user_data);

enum class FileMode { Truncate, Append };

struct Options
{
    const char* verbosity_flag = "-v"; // command-line option; nullptr: none is parsed
    const char* main_thread_name = "main thread";
};

// Starts the layer: names the calling thread and reads the verbosity option from the command
// line ("-v 1", "-v1", "-v=WARNING", "-vOFF"), removing it from argv. Returns false with a
// message on standard error when the option's value is not a verbosity; the default then stays.
bool init(int& argc, char* argv[], const Options& options = Options());

// Verbosity cut-off for standard error (default WARNING until init sets INFO or the option's value).
void set_stderr_verbosity(int verbosity);
int stderr_verbosity();

// The highest verbosity any sink wants; a message above it costs only this check.
int current_verbosity_cutoff();

// Parses "INFO", "WARNING", "ERROR", "FATAL", "OFF", "MAX" or an integer; false when it is none.
bool parse_verbosity(const char* text, int& verbosity);

// Names the calling thread (at most 31 characters are kept for the preamble).
void set_thread_name(const std::string& name);
std::string thread_name();

// Opens a file sink that receives messages up to `verbosity`. The file is made with mode 0600 and
// never opened through a symbolic link. False when it cannot be opened.
bool add_file(const std::string& path, FileMode mode, int verbosity);
// Closes the sink opened on `path`; false when there is none.
bool remove_file(const std::string& path);

// Registers a callback under `id` (an existing one with that id is replaced).
void add_callback(const std::string& id, Callback callback, void* user_data, int verbosity,
                  CloseHandler on_close = nullptr, FlushHandler on_flush = nullptr);
// Removes the callback `id`, calling its close handler; false when there is none.
bool remove_callback(const std::string& id);

// Flushes standard error, every file and every callback's flush handler.
void flush();

// Removes every sink and callback (tests and shut-down).
void shutdown();

// The preamble text for a message of the calling thread, e.g.
// "2026-12-17 02:45:23.123 (   0.123s) [main thread     ]       Log.cpp:42      INFO| "
std::string preamble(int verbosity, const char* file, unsigned line);

// Logs one message. The printf form throws std::runtime_error("Error during formatting.") when
// the format cannot be expanded.
void log(int verbosity, const char* file, unsigned line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void vlog(int verbosity, const char* file, unsigned line, const char* format, va_list args);
void log_text(int verbosity, const char* file, unsigned line, const std::string& text);

// Collects a stream message and logs it when destroyed.
class StreamLogger
{
public:
    StreamLogger(int verbosity, const char* file, unsigned line)
        : m_verbosity(verbosity), m_file(file), m_line(line)
    {
    }
    ~StreamLogger() { log_text(m_verbosity, m_file, m_line, m_stream.str()); }
    template <typename T> StreamLogger& operator<<(const T& value)
    {
        m_stream << value;
        return *this;
    }

private:
    int m_verbosity;
    const char* m_file;
    unsigned m_line;
    std::ostringstream m_stream;
};

// Turns the stream expression of NOXA_LOG_S into void so that it can stand in a conditional.
// `&` binds more loosely than `<<`, so the whole chain of `<<` is its operand.
struct StreamVoidify
{
    void operator&(const StreamLogger&) const {}
};

} // namespace Log
} // namespace Noxa

#define NOXA_LOG_VERBOSITY(level) (::Noxa::Log::Verbosity_##level)

#define NOXA_LOG_F(level, ...)                                                                               \
    ((NOXA_LOG_VERBOSITY(level) > ::Noxa::Log::current_verbosity_cutoff())                                   \
         ? (void)0                                                                                           \
         : ::Noxa::Log::log(NOXA_LOG_VERBOSITY(level), __FILE__, __LINE__, __VA_ARGS__))

#define NOXA_VLOG_F(verbosity, ...)                                                                          \
    (((verbosity) > ::Noxa::Log::current_verbosity_cutoff())                                                 \
         ? (void)0                                                                                           \
         : ::Noxa::Log::log((verbosity), __FILE__, __LINE__, __VA_ARGS__))

// The level is checked first: when no sink wants it, neither the stream nor the values after `<<`
// are built or evaluated.
#define NOXA_LOG_S(level)                                                                                    \
    (NOXA_LOG_VERBOSITY(level) > ::Noxa::Log::current_verbosity_cutoff())                                    \
        ? (void)0                                                                                            \
        : ::Noxa::Log::StreamVoidify() &                                                                     \
              ::Noxa::Log::StreamLogger(NOXA_LOG_VERBOSITY(level), __FILE__, __LINE__)
