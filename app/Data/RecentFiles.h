#pragma once
// The recently opened project files (newest first, at most 8 after addFile) for the "Load Recent"
// menu and the start screen, and the import folder kept in the settings. Paths come from the
// settings and the file system; the helpers below escape them before they become rich text or
// menu texts, so a name holding "<", "&" or quotes shows as it is and cannot change the markup.

#include <QObject>
#include <QString>
#include <QStringList>

namespace Noxa {

class RecentFiles : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxFiles = 8;

    RecentFiles() = default;

    const QStringList& files() const { return m_files; }
    // The first file, or an empty string.
    QString mostRecent() const;
    // Keeps the entries that name an existing file or directory, in order (duplicates stay, no
    // limit); emits signalRecentFilesChanged.
    void setFiles(const QStringList& files);
    // Puts the absolute path first (removing its earlier entry, compared exactly) and drops
    // entries beyond 8; emits signalRecentFilesChanged.
    void addFile(const QString& path);

    const QString& importDirectory() const { return m_import_directory; }
    void setImportDirectory(const QString& dir) { m_import_directory = dir; }

signals:
    void signalRecentFilesChanged();

private:
    QStringList m_files;
    QString m_import_directory;
};

// The start screen's list of recent projects: a rule, the heading "Recent files" and one entry
// per path (a link to the absolute path showing the name without its last suffix, the path
// below); empty for an empty list. Every path is escaped for HTML.
QString recent_files_rich_text(const QStringList& files);

// A path as the text of a menu entry: "&" doubled so that it shows and makes no shortcut.
QString recent_file_menu_text(const QString& path);

} // namespace Noxa
