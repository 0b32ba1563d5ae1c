#pragma once
// The files an import wrote for one scan position, removed again unless the position reached the
// project (keep()), so that a failed position leaves no orphans in the data directory.

#include <QFile>
#include <QString>
#include <QStringList>

#include <string>

namespace Noxa {

class WrittenFiles
{
public:
    WrittenFiles() = default;
    WrittenFiles(const WrittenFiles&) = delete;
    WrittenFiles& operator=(const WrittenFiles&) = delete;
    ~WrittenFiles()
    {
        if (!m_keep)
            for (const QString& f : m_files)
                QFile::remove(f);
    }
    void add(const std::string& path) { m_files << QString::fromStdString(path); }
    void keep() { m_keep = true; }

private:
    QStringList m_files;
    bool m_keep = false;
};

} // namespace Noxa
