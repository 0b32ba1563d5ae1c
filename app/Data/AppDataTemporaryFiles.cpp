// Temporary files that saves killed between writing and renaming left in the project's folders.
#include "app/Data/AppData.h"
#include "base/File/TemporaryFiles.h"

#include <QFileInfo>

namespace Noxa {

void AppData::removeStaleTemporaryFiles() const
{
    if (m_projectPath.isEmpty())
        return;
    // Beside the project file lie other files of the user's: only the project file's own go.
    const QFileInfo project(m_projectPath);
    Noxa::removeStaleTemporaryFiles(project.absolutePath(), false, [&project](const QString& name) {
        return isTemporaryFileName(name, project.fileName()) ||
               isOldJsonTemporaryFileName(name, project.completeBaseName(), project.suffix());
    });
    // The data folder is the program's own; the older JSON form is recognised where its target is
    // known: the record, the cleanup files and the snapshots.
    Noxa::removeStaleTemporaryFiles(dataDirectory(), true, [](const QString& relative) {
        const QString name = QFileInfo(relative).fileName();
        if (isTemporaryFileName(name))
            return true;
        if (relative == name)
            return isOldJsonTemporaryFileName(name, QStringLiteral("ScanProject"), QStringLiteral("json"));
        const QString folder = QFileInfo(relative).path();
        if (folder == QLatin1String("Cleanups"))
            return isOldJsonTemporaryFileName(name, QString(), QStringLiteral("3dedit"));
        if (folder == QLatin1String("RegistrationSnapshots"))
            return isOldJsonTemporaryFileName(name, QString(), QStringLiteral("json"));
        return false;
    });
}

} // namespace Noxa
