/*
 * Carries names, hashes, poses and group paths between the project and a JSON file. create() fills
 * the infos from the project, save() and load() convert header and infos to and from one JSON
 * root, and restore() looks up each scan position among the infos and writes into the position's
 * header. create() leaves the snapshot's header alone, so the caller sets it before save().
 */
#include "app/Data/RegistrationSnapshot.h"

#include "base/File/JsonStore.h"
#include "platform/log/Log.h"
#include "scan/Project/ScanProjectData.h"

#include <QJsonArray>
#include <QJsonObject>

#include <iostream>

namespace Noxa {

namespace {

const char* const kHeaderKey = "header";
const char* const kInfosKey = "scanposinfos";

} // namespace

void RegistrationSnapshot::create(const ScanProjectData& data)
{
    infos.clear();
    infos.reserve(data.scanpos_count());
    for (uint64_t i = 0; i < data.scanpos_count(); ++i) {
        VariantEntryMap info;
        info.setString("name", data.scanpos_name(i));
        info.setString("hash", data.scanpos_hash(i));
        info.setMatrix("sop", data.scanpos_sop(i));
        info.setStringVec("groupHierarchy", data.group_hierarchy(i));
        infos.push_back(std::move(info));
    }
}

bool RegistrationSnapshot::save(const QString& path, const QString& folder) const
{
    // Everything is converted before the file is touched, so an entry that fails to convert leaves
    // an existing file as it was.
    QJsonObject head;
    if (!header.toJson(head))
        return false;
    QJsonArray array;
    for (const VariantEntryMap& info : infos) {
        QJsonObject o;
        if (!info.toJson(o))
            return false;
        array.append(o);
    }
    QJsonObject root;
    root.insert(kHeaderKey, head);
    root.insert(kInfosKey, array);
    if (!saveJsonRoot(path, root, json_option::plain_json, QString(), -1, folder)) {
        NOXA_LOG_S(ERROR) << "Could not save file: " << path.toStdString();
        return false;
    }
    return true;
}

bool RegistrationSnapshot::load(const QString& path)
{
    // Cleared before reading, so a failed load never leaves the previous snapshot's data behind.
    header.clear();
    infos.clear();
    QJsonObject root;
    if (!loadJsonRoot(path, root))
        return false;
    // A missing key gives an undefined value, which is no object, so it fails here like a wrong
    // type does.
    if (!root.value(kHeaderKey).isObject() || !header.fromJson(root.value(kHeaderKey).toObject()))
        return false;
    if (!root.value(kInfosKey).isArray())
        return false;
    for (const QJsonValue& v : root.value(kInfosKey).toArray()) {
        VariantEntryMap info;
        if (!v.isObject() || !info.fromJson(v.toObject()))
            return false;
        infos.push_back(std::move(info));
    }
    return true;
}

int RegistrationSnapshot::restore(ScanProjectData& data) const
{
    int restored = 0;
    for (uint64_t i = 0; i < data.scanpos_count(); ++i) {
        const ScanProjectData::ScanPosPtr pos = data.get_scanpos(i);
        if (!pos)
            continue;
        const std::string name = data.scanpos_name(i);
        const std::string hash = data.scanpos_hash(i);
        std::vector<const VariantEntryMap*> matches;
        std::string s;
        // The text in s counts only when getString succeeds; otherwise it could still hold the
        // previous entry's name.
        for (const VariantEntryMap& info : infos)
            if (info.getString("name", s) && s == name)
                matches.push_back(&info);
        // The hash is asked only when a name is ambiguous; a single match by name is taken even if
        // its hash differs. With three entries "A" of hashes x, y and y, a position with hash x
        // finds one and is restored, while one with hash y still finds two and is skipped.
        if (matches.size() > 1) {
            std::cout << "Duplicates detected " << matches.size();
            std::vector<const VariantEntryMap*> same_hash;
            for (const VariantEntryMap* info : matches)
                if (info->getString("hash", s) && s == hash)
                    same_hash.push_back(info);
            matches.swap(same_hash);
            std::cout << " -> " << matches.size() << std::endl;
        }
        // None or several left: the position keeps its pose and groups and is not counted.
        if (matches.size() != 1)
            continue;
        Eigen::Matrix4d sop;
        // Pose and groups are read separately, so an entry lacking one leaves the position's own
        // value in place.
        if (matches[0]->getMatrix("sop", sop))
            pos->header.setMatrix("sop", sop);
        std::vector<std::string> groups;
        if (matches[0]->getStringVec("groupHierarchy", groups))
            pos->header.setStringVec("groupHierarchy", groups);
        ++restored;
    }
    NOXA_LOG_S(INFO) << "Registration: restored " << restored << " / " << data.scanpos_count()
                     << " snapshots restored";
    return restored;
}

} // namespace Noxa
