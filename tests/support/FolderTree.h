#pragma once
// Everything below a folder, files and folders alike, for tests that check that a failed step
// left a folder as it found it.

#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>

#include <string>

namespace Noxa {
namespace Test {

// The paths below `root` relative to it, sorted, one a line; folders end with "/".
inline std::string folder_tree(const QString& root)
{
    QStringList out;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString path = base.relativeFilePath(it.filePath());
        out << (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? path + "/" : path);
    }
    out.sort();
    return out.join('\n').toStdString();
}

} // namespace Test
} // namespace Noxa
