#pragma once
// The files and folders an import wrote for one scan position, removed again unless the position
// reached the project (keep()), so that a failed position leaves the data folder as it was.
// Only what this object made is removed: a folder that was there before stays, and so does one
// that holds anything once the noted files are gone.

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
    // Unless kept: removes the noted files, then the folders made, the newest first, each only
    // when it is empty.
    ~WrittenFiles();

    // Makes the missing folders above `path`, noting each one made here, and notes `path` when no
    // file is there yet. False when a folder cannot be made (the ones made so far stay noted).
    bool prepare(const std::string& path);
    void keep() { m_keep = true; }

private:
    QStringList m_files;
    QStringList m_folders; // in the order they were made: a parent before its children
    bool m_keep = false;
};

} // namespace Noxa
