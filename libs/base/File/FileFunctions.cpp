/*
 * Wraps path checks, directory creation, copying, removal and line reading for callers that hold a
 * QString path. The copy reads its source through a descriptor known to be a regular file and
 * hands the writing to replace_file_through_device(), so the target changes only once all bytes
 * have arrived.
 */
#include "base/File/FileFunctions.h"

#include "base/File/FileReplace.h"
#include "platform/log/Log.h"
#include "platform/system/RegularFile.h"
#include "platform/system/RegularFileStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iostream>
#include <unistd.h>

namespace Noxa {

bool pathExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo::exists(path);
}

bool createDirectoryPath(const QString& dir)
{
    const QFileInfo info(dir);
    if (info.isDir())
        return true;
    const QString absolute = info.absoluteFilePath();
    if (QDir().mkpath(absolute))
        return true;
    std::cout << "Unabel to create directory path: " << absolute.toUtf8().constData() << std::endl;
    return false;
}

bool createPathForFile(const QString& filePath)
{
    const QString dir = QFileInfo(filePath).absolutePath();
    if (!dir.isEmpty() && pathExists(dir))
        return true;
    if (createDirectoryPath(dir))
        return true;
    std::cerr << "Unable to create path: " << dir.toStdString() << std::endl;
    return false;
}

bool copyFile(const QString& from, const QString& to, bool overwrite, bool verbose, const QString& folder)
{
    if (from.isEmpty() || !pathExists(from))
        return false;
    if (verbose)
        std::cout << "copy: " << from.toStdString() << " to " << to.toStdString() << std::endl;
    // pathExists() follows links and is false for one that points nowhere, so links are asked for
    // separately.
    if (!overwrite && (pathExists(to) || QFileInfo(to).isSymLink()))
        return false;
    std::string why;
    const int fd = Platform::open_regular_file(QFile::encodeName(from).toStdString(), &why);
    if (fd < 0) {
        NOXA_LOG_S(ERROR) << "Could not copy " << from.toStdString() << ": " << why;
        return false;
    }
    QFile in;
    // Once opened, `in` owns the descriptor and closes it; after a failed open it must be closed
    // here.
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return replace_file_through_device(
        to.toStdString(),
        [&](QIODevice& out) {
            char block[1 << 16];
            for (;;) {
                // Reads up to 64 KiB at a time: 150000 bytes can go as 65536, 65536 and 18928,
                // then 0 ends the copy as complete. A negative count is a read error, and false
                // keeps the partial copy from replacing the target.
                const qint64 n = in.read(block, sizeof(block));
                if (n <= 0)
                    return n == 0;
                if (out.write(block, n) != n)
                    return false;
            }
        },
        folder.toStdString());
}

bool removeFile(const QString& path)
{
    return QFile::remove(path);
}

bool readTextLines(const QString& path, std::vector<std::string>& lines)
{
    Platform::RegularFileStream in(QFile::encodeName(path).toStdString());
    if (!in.is_open())
        return false;
    // Cleared only once the file is open: when that fails, the caller's lines stay as they were.
    lines.clear();
    if (in.peek() == std::istream::traits_type::eof()) {
        lines.emplace_back();
        return true;
    }
    // The line is stored before the end is tested: "a\nb\n" gives "a", "b" and "", while "a\nb"
    // gives "a" and "b".
    while (true) {
        std::string line;
        std::getline(in, line);
        lines.push_back(std::move(line));
        if (in.eof() || in.fail())
            break;
    }
    return true;
}

} // namespace Noxa
