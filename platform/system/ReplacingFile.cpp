#include "platform/system/ReplacingFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace Noxa {
namespace Platform {

namespace {

// Tries before giving up on finding a free temporary name (each a fresh random one).
constexpr int kNameAttempts = 100;

constexpr const char* kLinkRefused =
    "it is a symbolic link; it is left as it is and nothing is written through it";

std::string reason()
{
    return std::strerror(errno);
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename itself is on the disk only once the folder is.
void sync_folder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::string random_characters(size_t n)
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    std::mt19937 engine(device());
    std::uniform_int_distribution<int> pick(0, 61);
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; ++i)
        s.push_back(alphabet[pick(engine)]);
    return s;
}

bool is_symbolic_link(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string temporary_file_name(const std::string& target)
{
    return target + "." + random_characters(6) + ".tmp";
}

ReplacingFile::ReplacingFile(std::string target) : m_target(std::move(target))
{
}

ReplacingFile::~ReplacingFile()
{
    cancel();
}

bool ReplacingFile::fail(const std::string& what, const std::string& cause)
{
    m_cause = cause;
    m_error = m_target + ": " + what + (cause.empty() ? std::string() : ": " + cause);
    return false;
}

bool ReplacingFile::open()
{
    if (m_fd >= 0 || m_committed)
        return fail("opened twice");
    m_error.clear();
    m_cause.clear();
    if (m_target.empty())
        return fail("no file name to write");
    if (is_symbolic_link(m_target))
        return fail("not written", kLinkRefused);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporary_file_name(m_target);
        // O_EXCL also refuses any link of that name, dangling or not
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = name;
            // a replaced file keeps its permissions (a private file stays private)
            struct stat st;
            if (::lstat(m_target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ::fchmod(fd, st.st_mode & 07777);
            return true;
        }
        if (errno != EEXIST)
            return fail("cannot create the temporary file " + name, reason());
    }
    return fail("no free temporary file name beside it");
}

bool ReplacingFile::write(const void* data, size_t size)
{
    if (m_fd < 0)
        return fail("not open for writing");
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string cause = n < 0 ? reason() : std::string("nothing written");
            const std::string name = m_temporary;
            cancel();
            return fail("cannot write " + name, cause);
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool ReplacingFile::commit()
{
    if (m_fd < 0)
        return fail("not open for writing");
    const std::string name = m_temporary;
    bool ok = ::fsync(m_fd) == 0 || fail("cannot put " + name + " on the disk", reason());
    ok = (::close(m_fd) == 0 || fail("cannot close " + name, reason())) && ok;
    m_fd = -1;
    // the target may have become a link since open()
    ok = ok && (!is_symbolic_link(m_target) || fail("not replaced", kLinkRefused));
    ok = ok && (std::rename(name.c_str(), m_target.c_str()) == 0 ||
                fail("cannot rename " + name + " over it", reason()));
    if (!ok) {
        ::unlink(name.c_str());
        m_temporary.clear();
        return false;
    }
    m_temporary.clear();
    m_committed = true;
    sync_folder(folder_of(m_target));
    return true;
}

void ReplacingFile::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

bool replace_file(const std::string& target, const void* data, size_t size, std::string* error)
{
    ReplacingFile file(target);
    const bool ok = file.open() && file.write(data, size) && file.commit();
    if (!ok && error)
        *error = file.error();
    return ok;
}

bool remove_regular_file(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

} // namespace Platform
} // namespace Noxa
