// Where the registration snapshots of the open project lie.
#include "app/Data/AppData.h"
#include "app/Data/RegistrationSnapshot.h"
#include "base/File/PathNames.h"
#include "base/File/TemporaryFiles.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QDir>

namespace Noxa {

QString AppData::registrationSnapshotFolder() const
{
    const QString dir = dataDirectory();
    return dir.isEmpty() ? QString() : dir + "/RegistrationSnapshots";
}

QString AppData::registrationSnapshotFileName(const RegistrationSnapshot& snapshot) const
{
    int64_t timestamp = 0;
    std::string name;
    const QString folder = registrationSnapshotFolder();
    if (folder.isEmpty() || !snapshot.header.getInt("timestamp", timestamp) ||
        !snapshot.header.getString("name", name))
        return QString();
    // The typed name stays in the header; the file takes a copy that cannot leave the folder.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(timestamp).toString("yyyy-MM-dd_hh-mm-ss-zzz_");
    const QString path =
        folder + "/" + stamp + sanitize_path_component(QString::fromStdString(name)) + ".json";
    // Checked against the data folder itself: a linked snapshot folder resolves elsewhere.
    if (path_is_inside(dataDirectory(), path))
        return path;
    NOXA_LOG_S(ERROR) << "Refused snapshot file outside the project's data folder: " << path.toStdString();
    return QString();
}

QStringList AppData::registrationSnapshotFiles() const
{
    const QString folder = registrationSnapshotFolder();
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    QStringList files;
    for (const QString& name : dir.entryList({"*.json"}, QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (!isTemporaryFileName(name) &&
            !isOldJsonTemporaryFileName(name, QString(), QStringLiteral("json")))
            files.push_back(dir.absolutePath() + "/" + name);
    NOXA_LOG_S(INFO) << "Number of registration snapshots: " << files.size();
    return files;
}

} // namespace Noxa
