#pragma once
// The inputs of the main window's jobs, built on the GUI thread from the application data before
// the job's thread starts: copies of paths, ids, names, poses, marks and edits, and shared pointers
// to the registration clouds. A job never reads the scan list, the tree or the record itself.

#include "app/Processing/JobInput.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace Noxa {

class AppData;
class ScanPtrVec;

// A text or E57 import of `files` (in the order given) into the open project through `broker`.
ImportFilesJob import_files_job(const AppData& data, const QStringList& files, ProjectBroker* broker);

// Scanner imports of the panels' tasks into the open project through `broker`, with copies of the
// project's cameras (camera_copies).
ImportBlkJob import_blk_job(const AppData& data, ImportTasksBLKPtr tasks, ProjectBroker* broker);
ImportRtcJob import_rtc_job(const AppData& data, ImportTasksRTCPtr tasks, ProjectBroker* broker);

// The scan ids whose "Show" box is ticked, ascending.
std::vector<int> shown_scan_ids(const ScanPtrVec& scans);

// An export of the scan positions `ids` to `target` (a folder or a project file), each position as
// the record holds it now, with a copy of its scan's user edits. Ids outside the record are
// skipped.
ExportJob export_job(const AppData& data, const QString& target, const std::vector<int>& ids);

enum class RegistrationKind { Scans, Groups };

// A registration of the scan list: every scan in list order with its pose, "Show" and "Move"
// marks, its registration cloud (null when not loaded) and its outdated mark; the parameters from
// the list's registration values; for groups also the tree's copy with its "Move" states.
RegistrationJob registration_job(const ScanPtrVec& scans, RegistrationKind kind);

} // namespace Noxa
