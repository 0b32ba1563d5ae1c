#pragma once
// Makes a folder unwritable for the length of a test and restores it afterwards. Permission bits
// do not stop root (CI runs as root), so there the folder is also marked immutable, which does.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace Noxa {
namespace Test {

class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const std::string& path) : m_path(path)
    {
        ::chmod(m_path.c_str(), 0555);
        if (::access(m_path.c_str(), W_OK) != 0) {
            m_active = true;
            return;
        }
        m_immutable = set_immutable(true);
        m_active = m_immutable;
    }

    ~ReadOnlyFolder()
    {
        if (m_immutable)
            set_immutable(false);
        ::chmod(m_path.c_str(), 0755);
    }

    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False when the folder could not be made unwritable here; the test should then skip.
    bool active() const { return m_active; }

private:
    bool set_immutable(bool on)
    {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    std::string m_path;
    bool m_active = false;
    bool m_immutable = false;
};

} // namespace Test
} // namespace Noxa
