/*
 * Recognises the names of temporary files left by interrupted saves and deletes such files from a
 * folder. The two name tests look only at text and do not touch the disk. The removal walks the
 * folder and asks the caller's predicate about each regular file, so the caller alone decides what
 * counts as stale.
 */
#include "base/File/TemporaryFiles.h"

#include "platform/log/Log.h"
#include "platform/system/ReplacingFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace Noxa {

bool isTemporaryFileName(const QString& name, const QString& target_name)
{
    // the rule the writer itself removes stale temporary files by
    return Platform::is_temporary_file_name(name.toStdString(), target_name.toStdString());
}

bool isOldJsonTemporaryFileName(const QString& name, const QString& base, const QString& suffix)
{
    // With an empty base, ".+" still demands at least one character before the time stamp. A given
    // base is escaped, so a dot or bracket in it matches only itself.
    const QString stem = base.isEmpty() ? QStringLiteral(".+") : QRegularExpression::escape(base);
    const QRegularExpression pattern(
        QStringLiteral("^") + stem +
        QStringLiteral("_\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{3}-[0-9A-Za-z]{4}\\.") +
        QRegularExpression::escape(suffix) + QStringLiteral("$"));
    return pattern.match(name).hasMatch();
}

QStringList removeStaleTemporaryFiles(const QString& folder, bool recursive,
                                      const std::function<bool(const QString&)>& is_stale)
{
    QStringList removed;
    const QDir dir(folder);
    // An empty path would make QDir stand for the current directory, and that would then be swept.
    if (folder.isEmpty() || !dir.exists())
        return removed;
    // QDirIterator does not descend through symbolic links unless told to.
    QDirIterator it(dir.absolutePath(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // isFile() follows links, so a link to a regular file has to be ruled out separately.
        if (info.isSymLink() || !info.isFile())
            continue;
        const QString relative = dir.relativeFilePath(info.absoluteFilePath());
        if (!is_stale(relative))
            continue;
        // A failure is logged and the walk goes on, so the returned list holds only files that are
        // gone.
        if (QFile::remove(info.absoluteFilePath())) {
            removed << relative;
            NOXA_LOG_S(INFO) << "Removed a temporary file left by an interrupted save: "
                             << info.absoluteFilePath().toStdString();
        } else {
            NOXA_LOG_S(WARNING) << "Could not remove a temporary file left by an interrupted save: "
                                << info.absoluteFilePath().toStdString();
        }
    }
    return removed;
}

} // namespace Noxa
