/*
 * Formats log messages and hands them to standard error, to open files and to registered
 * callbacks. A call to log passes through vlog, which builds the text, and log_text, which adds
 * the preamble and asks each sink whether it wants that verbosity. The sink lists are shared by
 * all threads under one recursive lock. A cached cutoff, the highest verbosity wanted by a sink,
 * lets log_text drop unwanted messages before taking the lock, so code that changes a sink or its
 * verbosity must call update_cutoff.
 */
#include "platform/log/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace Noxa {
namespace Log {

namespace {

// The sink owns the open file: remove_file and shutdown close it before they drop the entry.
struct FileSink
{
    std::string path;
    FILE* file = nullptr;
    int verbosity = Verbosity_INFO;
};

// The id is unique in the list, since add_callback replaces an entry with the same id.
struct CallbackSink
{
    std::string id;
    Callback callback = nullptr;
    void* user_data = nullptr;
    int verbosity = Verbosity_INFO;
    CloseHandler on_close = nullptr;
    FlushHandler on_flush = nullptr;
};

// A recursive lock: a callback may itself log (or remove sinks) without deadlocking. Sinks are
// called under the lock, so a removed callback is never called after remove_callback returns.
std::recursive_mutex& sink_mutex()
{
    // A local static is built on first use, so code that logs while other globals are still being
    // initialised finds a working lock; the two sink lists follow the same pattern.
    static std::recursive_mutex m;
    return m;
}

std::vector<FileSink>& file_sinks()
{
    static std::vector<FileSink> v;
    return v;
}

std::vector<CallbackSink>& callback_sinks()
{
    static std::vector<CallbackSink> v;
    return v;
}

// Both values are atomic because they are also read without the lock; they are changed under it.
std::atomic<int> g_stderr_verbosity{Verbosity_WARNING};
std::atomic<int> g_cutoff{Verbosity_WARNING};

// A steady clock keeps the uptime in the preamble unaffected by changes to the system time.
const std::chrono::steady_clock::time_point g_start_time = std::chrono::steady_clock::now();

thread_local std::string t_thread_name;

// Recomputes the highest verbosity any sink wants. Caller holds the lock.
void update_cutoff()
{
    // With standard error at 0, a file at 3 and a callback at 1, the cutoff becomes 3, and each
    // sink still applies its own limit afterwards.
    int c = g_stderr_verbosity.load();
    for (const FileSink& f : file_sinks())
        c = std::max(c, f.verbosity);
    for (const CallbackSink& cb : callback_sinks())
        c = std::max(c, cb.verbosity);
    g_cutoff = c;
}

const char* base_name(const char* path)
{
    if (!path)
        return "";
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // The later separator wins, so a path that mixes both kinds is cut at the last one; a kind
    // that is absent gives null and loses the comparison.
    const char* last = std::max(slash, backslash);
    return last ? last + 1 : path;
}

std::string level_name(int verbosity)
{
    switch (verbosity) {
    case Verbosity_FATAL:
        return "FATL";
    case Verbosity_ERROR:
        return "ERR";
    case Verbosity_WARNING:
        return "WARN";
    case Verbosity_INFO:
        return "INFO";
    default:
        return std::to_string(verbosity);
    }
}

std::string current_thread_label()
{
    if (!t_thread_name.empty())
        return t_thread_name;
    // Unnamed threads show a short id so their lines can still be told apart.
    char buf[32];
    // The mask keeps 24 bits, at most six hex digits, so two threads can in rare cases show the
    // same id.
    std::snprintf(buf, sizeof(buf), "%zx",
                  std::hash<std::thread::id>()(std::this_thread::get_id()) & 0xFFFFFF);
    return buf;
}

} // namespace

// Accepts an exact upper-case name or a whole decimal number, and leaves the output untouched on
// failure.
bool parse_verbosity(const char* text, int& verbosity)
{
    if (!text || !*text)
        return false;
    static const struct
    {
        const char* name;
        int value;
    } names[] = {
        {"OFF", Verbosity_OFF},         {"FATAL", Verbosity_FATAL}, {"ERROR", Verbosity_ERROR},
        {"WARNING", Verbosity_WARNING}, {"INFO", Verbosity_INFO},   {"MAX", Verbosity_MAX},
    };
    for (const auto& n : names) {
        if (std::strcmp(text, n.name) == 0) {
            verbosity = n.value;
            return true;
        }
    }
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Rejects text without digits, trailing characters and values out of range. The check is made
    // on the long before it is narrowed, so a huge number, which strtol clamps, is refused too.
    if (end == text || *end != '\0' || v < Verbosity_OFF || v > Verbosity_MAX)
        return false;
    verbosity = int(v);
    return true;
}

// Takes the verbosity flag out of the argument list and applies it. With the flag "-v", the
// arguments "app -v 2 x" become "app x" and argc becomes 2; "-v2" and "-v=2" work as well. A bad
// value makes the result false, but the scan goes on, so the remaining flags are still removed and
// the last valid value wins.
bool init(int& argc, char* argv[], const Options& options)
{
    if (options.main_thread_name)
        set_thread_name(options.main_thread_name);
    set_stderr_verbosity(Verbosity_INFO);
    if (!options.verbosity_flag || !argv)
        return true;

    const std::string flag = options.verbosity_flag;
    bool ok = true;
    int out = 0;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        // The program name is kept whatever it looks like. Matching is by prefix, so the flag must
        // not be the beginning of another option the program accepts.
        if (!arg || i == 0 || std::strncmp(arg, flag.c_str(), flag.size()) != 0) {
            argv[out++] = argv[i];
            continue;
        }
        const char* value = arg + flag.size();
        if (*value == '=')
            ++value;
        if (*value == '\0') {
            if (i + 1 < argc) {
                // The next argument is consumed as the value whatever it is, which also removes it
                // from the list.
                value = argv[++i];
            } else {
                std::fprintf(stderr, "Missing verbosity after %s\n", flag.c_str());
                ok = false;
                continue;
            }
        }
        int v = 0;
        if (parse_verbosity(value, v)) {
            set_stderr_verbosity(v);
        } else {
            std::fprintf(stderr, "Invalid verbosity '%s' after %s\n", value, flag.c_str());
            ok = false;
        }
    }
    argc = out;
    // The array keeps its closing null pointer. This needs a slot at argv[argc], which the
    // arguments of main have.
    if (out >= 0)
        argv[out] = nullptr;
    return ok;
}

void set_stderr_verbosity(int verbosity)
{
    std::lock_guard<std::recursive_mutex> lock(sink_mutex());
    g_stderr_verbosity = verbosity;
    update_cutoff();
}

int stderr_verbosity()
{
    return g_stderr_verbosity;
}

int current_verbosity_cutoff()
{
    return g_cutoff;
}

void set_thread_name(const std::string& name)
{
    // The preamble shows just the first 16 of these 31 characters.
    t_thread_name = name.substr(0, 31);
}

std::string thread_name()
{
    return t_thread_name;
}

bool add_file(const std::string& path, FileMode mode, int verbosity)
{
    // Never through a symbolic link (a link planted in the log folder must not redirect our
    // writes), readable by the user alone, not inherited by child processes.
    const int flags =
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (mode == FileMode::Truncate ? O_TRUNC : O_APPEND);
    const int fd = ::open(path.c_str(), flags, 0600);
    FILE* f = fd >= 0 ? ::fdopen(fd, mode == FileMode::Truncate ? "w" : "a") : nullptr;
    // Once fdopen succeeds the FILE owns the descriptor; if it fails, the descriptor must be
    // closed here or it would leak.
    if (!f && fd >= 0)
        ::close(fd);
    if (!f) {
        log(Verbosity_ERROR, __FILE__, __LINE__, "Failed to open log file '%s'", path.c_str());
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(sink_mutex());
        file_sinks().push_back(FileSink{path, f, verbosity});
        update_cutoff();
    }
    // Logged after the sink is registered, so the new file receives this line itself if its
    // verbosity admits it.
    log(Verbosity_INFO, __FILE__, __LINE__, "Logging to '%s', mode: '%s', verbosity: %d", path.c_str(),
        mode == FileMode::Truncate ? "w" : "a", verbosity);
    return true;
}

bool remove_file(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(sink_mutex());
    auto& v = file_sinks();
    // The path must be spelled as it was given to add_file. Closing under the lock keeps another
    // thread from writing to the file at that moment.
    auto it = std::find_if(v.begin(), v.end(), [&](const FileSink& s) { return s.path == path; });
    if (it == v.end())
        return false;
    std::fclose(it->file);
    v.erase(it);
    update_cutoff();
    return true;
}

void add_callback(const std::string& id, Callback callback, void* user_data, int verbosity,
                  CloseHandler on_close, FlushHandler on_flush)
{
    std::lock_guard<std::recursive_mutex> lock(sink_mutex());
    auto& v = callback_sinks();
    auto it = std::find_if(v.begin(), v.end(), [&](const CallbackSink& s) { return s.id == id; });
    CallbackSink sink{id, callback, user_data, verbosity, on_close, on_flush};
    // Replacing in place keeps the entry's position, and so the order in which callbacks are
    // called.
    if (it != v.end())
        *it = sink;
    else
        v.push_back(sink);
    update_cutoff();
}

bool remove_callback(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(sink_mutex());
    auto& v = callback_sinks();
    auto it = std::find_if(v.begin(), v.end(), [&](const CallbackSink& s) { return s.id == id; });
    if (it == v.end())
        return false;
    // The entry is copied and erased before its close handler runs, so a handler that logs does
    // not reach the callback being removed.
    CallbackSink sink = *it;
    v.erase(it);
    update_cutoff();
    if (sink.on_close)
        sink.on_close(sink.user_data);
    return true;
}

void flush()
{
    std::lock_guard<std::recursive_mutex> lock(sink_mutex());
    std::fflush(stderr);
    for (FileSink& f : file_sinks())
        std::fflush(f.file);
    for (CallbackSink& cb : callback_sinks())
        if (cb.on_flush)
            cb.on_flush(cb.user_data);
}

void shutdown()
{
    std::lock_guard<std::recursive_mutex> lock(sink_mutex());
    std::vector<CallbackSink> callbacks;
    // Emptying the shared list first means that a close handler may log or remove callbacks
    // without disturbing this loop. The files are still open at that point, so what it logs can
    // still reach them.
    callbacks.swap(callback_sinks());
    for (const CallbackSink& cb : callbacks)
        if (cb.on_close)
            cb.on_close(cb.user_data);
    for (FileSink& f : file_sinks())
        std::fclose(f.file);
    file_sinks().clear();
    // With the lists empty, the cutoff falls back to the verbosity of standard error, which keeps
    // working after shutdown.
    update_cutoff();
}

std::string preamble(int verbosity, const char* file, unsigned line)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const int millis = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    const double uptime = duration<double>(steady_clock::now() - g_start_time).count();

    char date[32];
    std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", &local);
    char buf[256];
    // The fixed widths keep the columns aligned: thread labels are cut to 16 characters and file
    // names to their first 23, so a longer file name loses its ending. An uptime of 1.5 seconds
    // prints as 1.500 padded to eight places.
    std::snprintf(buf, sizeof(buf), "%s.%03d (%8.3fs) [%-16.16s]%23.23s:%-5u %5s| ", date, millis, uptime,
                  current_thread_label().c_str(), base_name(file), line, level_name(verbosity).c_str());
    return buf;
}

void log_text(int verbosity, const char* file, unsigned line, const std::string& text)
{
    // This test runs without the lock, so a message that no sink wants costs no waiting.
    if (verbosity > g_cutoff)
        return;
    const std::string pre = preamble(verbosity, file, line);
    const char* prefix =
        verbosity <= Verbosity_ERROR ? "error: " : (verbosity == Verbosity_WARNING ? "warning: " : "");
    Message msg{verbosity, base_name(file), line, pre.c_str(), "", prefix, text.c_str()};

    std::lock_guard<std::recursive_mutex> lock(sink_mutex());
    if (verbosity <= g_stderr_verbosity) {
        std::fprintf(stderr, "%s%s%s\n", pre.c_str(), prefix, text.c_str());
        std::fflush(stderr);
    }
    for (FileSink& f : file_sinks()) {
        if (verbosity <= f.verbosity) {
            std::fprintf(f.file, "%s%s%s\n", pre.c_str(), prefix, text.c_str());
            // Flushing after each line hands it to the system at once, so lines already logged
            // survive a crash of the process.
            std::fflush(f.file);
        }
    }
    // Index loop: a callback may add or remove callbacks while we iterate.
    auto& callbacks = callback_sinks();
    for (size_t i = 0; i < callbacks.size(); ++i) {
        // A copy is needed because a callback that adds or removes sinks can move the vector's
        // elements while this entry is in use.
        CallbackSink cb = callbacks[i];
        if (verbosity <= cb.verbosity && cb.callback)
            cb.callback(cb.user_data, msg);
    }
}

// Formats in two passes: the first measures, the second writes. For "x=%d" with 42 the first
// returns 4, the buffer gets 5 bytes for the closing null, and the text is then cut back to 4. The
// text is built before log_text checks the cutoff, so dropped messages pay for formatting too.
void vlog(int verbosity, const char* file, unsigned line, const char* format, va_list args)
{
    va_list copy;
    // A va_list can be walked once, so the measuring pass uses a copy and leaves the original for
    // the second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
        throw std::runtime_error("Error during formatting.");
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(size_t(n));
    log_text(verbosity, file, line, text);
}

void log(int verbosity, const char* file, unsigned line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // vlog can throw on a formatting error, and va_end has to run on that path as well before the
    // exception goes on to the caller.
    try {
        vlog(verbosity, file, line, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

} // namespace Log
} // namespace Noxa
