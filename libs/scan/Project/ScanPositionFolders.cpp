/*
 * Compares the folders on disk with the names that scan positions give them. One part lists
 * folders that no position of a record names; the other redraws a position's hash until its folder
 * name is unused. Both go through every fixed sub-folder, because a position uses the same folder
 * name under each of them. Nothing on disk is created, renamed or removed here.
 */
#include "scan/Project/ScanPositionFolders.h"

#include "base/Utils/RandomString.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <set>

namespace Noxa {

namespace {

// Kinds run from 0 to PointCloudsProcessed inclusive; one numbered after it would be left out of
// both the listing and the check.
constexpr int kFolderKinds = ScanProjectData::PointCloudsProcessed + 1;
// Drawing a taken hash again is all but impossible (62^8 hashes); this bounds a name whose
// folder is taken whatever its hash (a name cut to the length limit, say).
constexpr int kHashDraws = 100;
constexpr size_t kHashLength = 8;

QString sub_folder(const std::string& data_directory, int kind)
{
    return QString::fromStdString(data_directory + "/" + ScanProjectData::folder_name(kind));
}

bool folder_taken(const std::string& data_directory, const std::string& folder)
{
    const QString name = QString::fromStdString(folder);
    for (int kind = 0; kind < kFolderKinds; ++kind) {
        const QFileInfo info(sub_folder(data_directory, kind) + "/" + name);
        // exists() follows links and is false for a link whose target is gone, yet such a link
        // still occupies the name. A plain file of that name counts as taken too.
        if (info.exists() || info.isSymLink())
            return true;
    }
    return false;
}

// The position's folder name as the project would make it.
std::string folder_of(const std::string& data_directory, const ScanProjectData::ScanPosPtr& position)
{
    // A temporary project with this one position lets scanpos_folder() make the name, so its rules
    // live in one place. The position is shared, not copied, so a hash just drawn shows in the
    // next name.
    ScanProjectData one;
    one.header.setString("projectFile", data_directory + "/ScanProject.json");
    one.scan_positions.push_back(position);
    return one.scanpos_folder(0);
}

} // namespace

std::vector<std::string> folders_without_scan_position(const ScanProjectData& record)
{
    std::vector<std::string> found;
    const std::string data_directory = record.data_directory();
    if (data_directory.empty())
        return found;
    std::set<QString> named;
    // Names are collected without their kind: a folder that a position names is accepted under any
    // sub-folder.
    for (uint64_t i = 0; i < record.scanpos_count(); ++i)
        named.insert(QString::fromStdString(record.scanpos_folder(i)));
    for (int kind = 0; kind < kFolderKinds; ++kind) {
        const QDir dir(sub_folder(data_directory, kind));
        // A sub-folder that does not exist gives an empty list, so it needs no check of its own.
        // Hidden folders are listed as well.
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            if (!named.count(entry.fileName()))
                found.push_back(entry.absoluteFilePath().toStdString());
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool take_free_position_folder(const std::string& data_directory, const ScanProjectData::ScanPosPtr& position)
{
    if (!position)
        return false;
    // without a data directory or a usable name there is no folder to take: writing refuses later
    const std::string first = data_directory.empty() ? std::string() : folder_of(data_directory, position);
    // A free name is kept with its hash; the drawing below starts only on a collision.
    if (first.empty() || !folder_taken(data_directory, first))
        return true;
    std::string hash;
    const bool had_hash = position->header.getString("hash", hash);
    for (int draw = 0; draw < kHashDraws; ++draw) {
        position->header.setString("hash", randomString(kHashLength));
        const std::string folder = folder_of(data_directory, position);
        if (!folder.empty() && !folder_taken(data_directory, folder)) {
            NOXA_LOG_F(WARNING, "Folder %s exists already: the new scan position's files go into %s",
                       first.c_str(), folder.c_str());
            return true;
        }
    }
    // Puts the position back as it came: a position that had no hash loses the key instead of
    // keeping the last one drawn.
    if (had_hash)
        position->header.setString("hash", hash);
    else
        position->header.remove("hash");
    NOXA_LOG_F(ERROR, "No free folder for the files of scan position %s", first.c_str());
    return false;
}

} // namespace Noxa
