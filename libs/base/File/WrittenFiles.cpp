/*
 * Makes an import's disk output undoable: prepare() is called before a file is written and notes
 * what does not exist yet, and the destructor deletes what was noted unless keep() came first.
 */
#include "base/File/WrittenFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iostream>

namespace Noxa {

WrittenFiles::~WrittenFiles()
{
    if (m_keep)
        return;
    for (const QString& f : m_files)
        QFile::remove(f);
    // rmdir refuses a folder that is not empty, which is what keeps a folder someone else filled
    for (int i = m_folders.size() - 1; i >= 0; --i)
        QDir().rmdir(m_folders[i]);
}

bool WrittenFiles::prepare(const std::string& path)
{
    const QString file = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    QStringList missing; // the deepest first
    // Prepending puts a parent ahead of its child, since mkdir makes one level only: with just /a
    // present, /a/b/c/f gives /a/b, then /a/b/c.
    for (QString dir = QFileInfo(file).absolutePath(); !QFileInfo::exists(dir);) {
        missing.prepend(dir);
        const QString up = QFileInfo(dir).absolutePath();
        if (up == dir)
            break;
        dir = up;
    }
    for (const QString& dir : missing) {
        if (QDir().mkdir(dir)) {
            m_folders << dir;
        } else if (!QFileInfo(dir).isDir()) {
            std::cerr << "Unable to create path: " << dir.toStdString() << std::endl;
            return false;
        }
    }
    // Catches a parent that exists as a plain file, for which both loops above do nothing.
    if (!QFileInfo(QFileInfo(file).absolutePath()).isDir()) {
        std::cerr << "Unable to create path: " << QFileInfo(file).absolutePath().toStdString() << std::endl;
        return false;
    }
    if (!QFileInfo::exists(file))
        m_files << file;
    return true;
}

} // namespace Noxa
