/*
 * Writes a file by filling a temporary one and renaming it over the target, and removes files
 * under the same checks. The stream and device writers share one path: opened() checks the target
 * and starts the temporary file, the callback fills it, and finished() commits or cancels. The
 * version for ready bytes needs no callback and commits by itself. The reason of a failure goes
 * through a string that each thread has for itself: opened() clears it, failed() sets it and
 * last_write_failure() hands it out.
 */
#include "base/File/FileReplace.h"

#include "base/File/PathNames.h"
#include "platform/log/Log.h"
#include "platform/system/ReplacingFile.h"

#include <QFile>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Noxa {

namespace {

constexpr size_t kStreamBuffer = size_t(1) << 16;

thread_local std::string t_last_failure;

bool failed(const std::string& why)
{
    t_last_failure = why;
    return false;
}

// A link at the target is named as such; any other way out of the folder as leading out.
bool allowed(const std::string& target, const std::string& folder, const char* what)
{
    if (Platform::is_symbolic_link(target)) {
        NOXA_LOG_S(ERROR) << "Refused to " << what << " " << target
                          << ": it is a symbolic link; it is left as it is";
        return failed("it is a symbolic link");
    }
    if (folder.empty() || path_is_inside(QString::fromStdString(folder), QString::fromStdString(target)))
        return true;
    NOXA_LOG_S(ERROR) << "Refused to " << what << " " << target << ": it does not lie inside " << folder;
    return failed("it does not lie inside " + folder);
}

bool opened(Platform::ReplacingFile& file, const std::string& folder)
{
    // Cleared first, so that a write that succeeds leaves no reason from an earlier one. The check
    // comes before open(), so a refused target gets no temporary file.
    t_last_failure.clear();
    if (!allowed(file.target(), folder, "write"))
        return false;
    if (file.open())
        return true;
    NOXA_LOG_S(ERROR) << "Could not write " << file.error();
    return failed(file.cause());
}

// Commits after a write that went well; otherwise the temporary file goes. A writer that failed
// said why; a file that could not be completed after it is named here.
// `system_error`: errno after the writing (0 when the system reported nothing).
bool finished(Platform::ReplacingFile& file, bool written, bool completed, int system_error)
{
    const std::string reason = system_error ? std::strerror(system_error) : std::string();
    if (written && !completed)
        NOXA_LOG_S(ERROR) << "Could not write " << file.target() << ": the data did not reach the file"
                          << (reason.empty() ? "" : " (" + reason + ")");
    if (!written || !completed) {
        file.cancel();
        return failed(reason);
    }
    if (file.commit())
        return true;
    NOXA_LOG_S(ERROR) << "Could not write " << file.error();
    return failed(file.cause());
}

} // namespace

bool file_may_be_replaced(const std::string& target, const std::string& folder)
{
    return allowed(target, folder, "write");
}

bool replace_file_through_stream(const std::string& target, const std::function<bool(std::ostream&)>& write,
                                 const std::string& folder, Platform::Durability durability)
{
    Platform::ReplacingFile file(target, durability);
    if (!opened(file, folder))
        return false;
    // the stream closes its own copy of the descriptor
    const int fd = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        NOXA_LOG_S(ERROR) << "Could not write " << target << ": " << std::strerror(errno);
        return failed(std::strerror(errno));
    }
    bool written = false, completed = false;
    // Reset so that an error number read after the writing does not stem from an earlier call.
    errno = 0;
    {
        // The buffer is declared before the stream that uses it, and both are gone before
        // finished(), so the buffered bytes leave the process before the rename.
        __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in | std::ios::out | std::ios::binary,
                                              kStreamBuffer);
        std::ostream out(&buffer);
        written = write(out);
        out.flush();
        completed = out.good();
        // close() stands first so that it runs even when the stream has already failed; it returns
        // null when the last bytes could not be written.
        completed = buffer.close() != nullptr && completed;
    }
    // errno counts only after a failure: library calls may set it although the writing went well.
    return finished(file, written, completed, written && completed ? 0 : errno);
}

bool replace_file_through_device(const std::string& target, const std::function<bool(QIODevice&)>& write,
                                 const std::string& folder, Platform::Durability durability)
{
    Platform::ReplacingFile file(target, durability);
    if (!opened(file, folder))
        return false;
    bool written = false, completed = false;
    errno = 0;
    {
        QFile device;
        // The descriptor stays with `file`, so closing the device must not close it.
        if (device.open(file.descriptor(), QIODevice::ReadWrite, QFileDevice::DontCloseHandle)) {
            written = write(device);
            completed = device.flush() && device.error() == QFileDevice::NoError;
            device.close();
        }
    }
    return finished(file, written, completed, written && completed ? 0 : errno);
}

bool replace_file_with_bytes(const std::string& target, const QByteArray& bytes, const std::string& folder,
                             Platform::Durability durability)
{
    Platform::ReplacingFile file(target, durability);
    if (!opened(file, folder))
        return false;
    // A failed write skips commit(), so incomplete bytes never replace the target.
    if (file.write(bytes.constData(), size_t(bytes.size())) && file.commit())
        return true;
    NOXA_LOG_S(ERROR) << "Could not write " << file.error();
    return failed(file.cause());
}

const std::string& last_write_failure()
{
    // This is the thread's own string, not a copy: its next write changes the text, so a caller
    // that wants to keep it must copy it.
    return t_last_failure;
}

bool remove_written_file(const std::string& target, const std::string& folder)
{
    struct stat st;
    // lstat() looks at the entry itself, not at what a link points to. A missing file is a success
    // before the folder is even checked, as there is nothing to remove.
    if (::lstat(target.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!allowed(target, folder, "remove"))
        return false;
    // Directories, FIFOs and devices stop here; links were already refused by allowed().
    if (!S_ISREG(st.st_mode)) {
        NOXA_LOG_S(ERROR) << "Refused to remove " << target << ": it is not a regular file";
        return false;
    }
    // ENOENT means that the file vanished after lstat(), which is the wanted state too.
    if (::unlink(target.c_str()) == 0 || errno == ENOENT)
        return true;
    NOXA_LOG_S(ERROR) << "Could not remove " << target << ": " << std::strerror(errno);
    return false;
}

} // namespace Noxa
