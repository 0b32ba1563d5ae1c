/*
 * Locates the user's data folder, makes it private, and names, lists and opens the run logs kept
 * there. The file names begin with the start time in zero-padded fields, largest unit first, and
 * runLogFiles() relies on this to sort by age.
 */
#include "app/Startup/LogFolder.h"

#include "platform/log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace Noxa {

QString logFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

bool ensurePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QDir(path).absolutePath();
    const QByteArray native = QFile::encodeName(absolute);
    // Only the parents are made here, with default permissions. The last folder is left to mkdir,
    // so that it has mode 0700 from the moment it exists.
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    // EEXIST says only that something has this name, perhaps a plain file or another user's
    // folder; the stat check below decides.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        NOXA_LOG_F(WARNING, "Could not create the folder %s", native.constData());
        return false;
    }
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        NOXA_LOG_F(WARNING, "Not a folder of this user: %s", native.constData());
        return false;
    }
    // An existing folder is made private as well: logs and crash reports name the user's files.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        NOXA_LOG_F(WARNING, "Could not make the folder private: %s", native.constData());
        return false;
    }
    return true;
}

QString runLogFileName(const QDateTime& start, const QString& program)
{
    return start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss_")) + program + QStringLiteral(".log");
}

QStringList runLogFiles(const QString& folder, const QString& program)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("*") + program + QStringLiteral(".log")},
                                               QDir::Files | QDir::NoSymLinks, QDir::NoSort);
    // Plain character comparison is enough, since month "09" sorts before "10".
    names.sort(Qt::CaseSensitive);
    return names;
}

bool openRunLogFile(const QString& path)
{
    return Log::add_file(QFile::encodeName(path).toStdString(), Log::FileMode::Truncate, Log::Verbosity_INFO);
}

} // namespace Noxa
