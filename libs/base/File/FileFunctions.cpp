#include "base/File/FileFunctions.h"

#include "platform/system/RegularFileStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iostream>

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

bool copyFile(const QString& from, const QString& to, bool overwrite, bool verbose)
{
    if (from.isEmpty() || !pathExists(from))
        return false;
    if (verbose)
        std::cout << "copy: " << from.toStdString() << " to " << to.toStdString() << std::endl;
    if (overwrite && pathExists(to) && !QFile::remove(to))
        return false;
    return QFile::copy(from, to);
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
    lines.clear();
    if (in.peek() == std::istream::traits_type::eof()) {
        lines.emplace_back();
        return true;
    }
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
