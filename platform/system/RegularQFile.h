#pragma once
// A QFile opened for reading through open_regular_file(): a FIFO, a device or a folder is refused
// at the open, which never blocks. Header-only, so that the system library needs no Qt.

#include "platform/system/RegularFile.h"

#include <QFile>

#include <string>
#include <unistd.h>

namespace Noxa {
namespace Platform {

// Opens `file` read-only on the regular file at `path`; false with the reason in `error` (when
// given). The file owns the descriptor from then on.
inline bool open_regular_qfile(QFile& file, const std::string& path, std::string* error = nullptr)
{
    const int fd = open_regular_file(path, error);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (error)
            *error = file.errorString().toStdString();
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace Platform
} // namespace Noxa
