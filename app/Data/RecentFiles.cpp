/*
 * Keeps one list of paths with the newest in front and builds the display texts for such paths. A
 * change finishes the list first and emits the signal last, so a slot that reads files() sees the
 * final state. The two text functions use no member and work on what the caller passes.
 */
#include "app/Data/RecentFiles.h"

#include "base/File/FileFunctions.h"

#include <QFileInfo>

namespace Noxa {

QString RecentFiles::mostRecent() const
{
    return m_files.isEmpty() ? QString("") : m_files.first();
}

void RecentFiles::setFiles(const QStringList& files)
{
    m_files.clear();
    for (const QString& file : files)
        if (pathExists(file))
            m_files.append(file);
    emit signalRecentFilesChanged();
}

void RecentFiles::addFile(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Removing before prepending moves a known path to the front instead of listing it twice: with
    // 8 entries, adding the third again still leaves 8 and drops none.
    m_files.removeOne(absolute);
    m_files.prepend(absolute);
    while (m_files.size() > kMaxFiles)
        m_files.removeLast();
    emit signalRecentFilesChanged();
}

QString recent_files_rich_text(const QStringList& files)
{
    if (files.isEmpty())
        return {};
    QString text = QStringLiteral("<hr><span style=\"font-size:16pt;\">Recent files</span><ul>");
    for (const QString& file : files) {
        const QFileInfo info(file);
        const QString path = info.absoluteFilePath().toHtmlEscaped();
        text +=
            QStringLiteral("<li style=\"margin: 0 0 5px 0;\"><span style=\"font-size:12pt;\"><a href=\"") +
            path + QStringLiteral("\">") + info.completeBaseName().toHtmlEscaped() +
            QStringLiteral("</a></span><br><span style=\"font-size:10pt;\">") + path +
            QStringLiteral("</span></li>");
    }
    return text + QStringLiteral("</ul>");
}

QString recent_file_menu_text(const QString& path)
{
    QString text = path;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace Noxa
