#pragma once
// A named registration of the project: the pose ("sop") and the group path ("groupHierarchy") of
// every scan position, kept as a JSON file in the data directory's "RegistrationSnapshots" folder
// so that the user can return to it later.
//
//   RegistrationSnapshot snapshot;
//   snapshot.header.setInt("timestamp", QDateTime::currentMSecsSinceEpoch());
//   snapshot.header.setString("name", typedName);       // shown as typed; the file name is safe
//   snapshot.create(app.projectData);
//   snapshot.save(app.registrationSnapshotFileName(snapshot));
//   ...
//   if (snapshot.load(file)) snapshot.restore(app.projectData);
//
// A scan position finds its entry by name; when several entries share the name, the one with the
// position's hash wins.

#include "base/Utils/VariantEntryMap.h"

#include <QString>

#include <vector>

namespace Noxa {

class ScanProjectData;

class RegistrationSnapshot
{
public:
    // One info per scan position of the project, in its order (the header is the caller's).
    void create(const ScanProjectData& data);
    // Written through a temporary file and a rename; with a `folder` (the data folder), only
    // inside it (see FileReplace.h).
    bool save(const QString& path, const QString& folder = QString()) const;
    // Reads a file (any JSON-store encoding). False when it is not a snapshot or an info cannot be
    // read; the infos before the bad one stay.
    bool load(const QString& path);
    // Writes the matching infos' poses and group paths into the scan positions; returns how many
    // positions were restored.
    int restore(ScanProjectData& data) const;

    VariantEntryMap header;             // "timestamp" (ms since the epoch), "name"
    std::vector<VariantEntryMap> infos; // "name", "hash", "sop", "groupHierarchy"
};

} // namespace Noxa
