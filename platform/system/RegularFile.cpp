/*
 * Opens and reads files only after checking what kind of file is behind the name.
 * open_regular_file() checks the opened descriptor, read_regular_file() builds on it and adds a
 * size limit, and is_regular_file() checks a name without opening it. Failures go through
 * refuse(), which fills in the reason when the caller wants one.
 */
#include "platform/system/RegularFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace Noxa {
namespace Platform {

namespace {

const char* kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// The result is always false, so a caller can set the reason and fail in one statement.
bool refuse(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

int open_regular_file(const std::string& path, std::string* error)
{
    // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, O_NOCTTY keeps a
    // terminal from becoming the controlling one, and O_CLOEXEC closes the descriptor on exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        refuse(error, std::string("cannot open: ") + std::strerror(errno));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // The reason is built before close(), which may overwrite errno.
        refuse(error, std::string("cannot read the file's status: ") + std::strerror(errno));
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        refuse(error, std::string("not a regular file (") + kind_of(st.st_mode) + ")");
        ::close(fd);
        return -1;
    }
    // Clears O_NONBLOCK alone and keeps the other status flags.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        refuse(error, std::string("cannot set the file to blocking reads: ") + std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

bool read_regular_file(const std::string& path, size_t max_bytes, std::string& bytes, std::string* error)
{
    const int fd = open_regular_file(path, error);
    if (fd < 0)
        return false;
    // Zeroed so that a failed fstat() below leaves a size of 0 to reserve.
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && uint64_t(st.st_size) > max_bytes) {
        ::close(fd);
        return refuse(error, "larger than " + std::to_string(max_bytes) + " bytes");
    }
    // Collected locally, so that the caller's bytes stay unchanged when reading fails.
    std::string read;
    read.reserve(size_t(st.st_size)); // grows past it when the file grows
    char block[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof(block));
        // A signal interrupted the call before it read anything, so it is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = refuse(error, std::string("read error: ") + std::strerror(errno));
            break;
        }
        if (got == 0)
            break;
        // The subtraction cannot wrap, as read never grows beyond max_bytes. With a limit of 100
        // and 90 bytes held, a block of 11 is refused. The size is checked again here because the
        // file may have grown since fstat().
        if (size_t(got) > max_bytes - read.size()) {
            ok = refuse(error, "larger than " + std::to_string(max_bytes) + " bytes");
            break;
        }
        read.append(block, size_t(got));
    }
    ::close(fd);
    if (ok)
        bytes = std::move(read);
    return ok;
}

bool is_regular_file(const std::string& path, std::string* error)
{
    struct stat st;
    // Nothing is opened here, so a FIFO cannot block the check.
    if (::stat(path.c_str(), &st) != 0)
        return refuse(error, std::string("cannot open: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(error, std::string("not a regular file (") + kind_of(st.st_mode) + ")");
    return true;
}

} // namespace Platform
} // namespace Noxa
