#pragma once
// The cleanup files (".3dedit"): one JSON object {"Version": 1, "selections": [...]} stored as
// snappy-compressed CBOR, with one entry per scan holding the scan position's "scanposName",
// "scanposHash" and the scan's edit list. A file's entry finds its scan by name, and by hash when
// several entries carry the name.
//
// Nothing a file holds is dropped by a later save: when several entries of a scan's name cannot be
// told apart by the hash, the scan gets no edits and the entries are written back as they were;
// once the scan has edits of its own, they move to "unresolvedSelections", which is never read as
// edits and is carried from save to save.

#include "base/Selection/SelectionOpsList.h"

#include <QJsonArray>
#include <QString>

#include <vector>

namespace Noxa {

// One scan as the cleanup files see it. The future scan list builds these on the GUI thread from
// its scans (edit list) and the project record (name and hash of each scan position).
struct CleanupScanEdits
{
    QString name;                      // the scan position's "name"
    QString hash;                      // the scan position's "hash"
    SelectionOpsList* edits = nullptr; // the scan's user edits; not owned, never null
};

class CleanupFile
{
public:
    // Writes the file of all scans. With `onlyIfChanged`, nothing is written (true) unless some
    // scan's edits are marked changed. The changed marks are cleared only once the file stands
    // on disk; a failed write keeps them for the next save and returns false. With a `folder`,
    // the file must lie inside it (see FileReplace.h).
    bool save(const QString& path, const std::vector<CleanupScanEdits>& scans, bool onlyIfChanged,
              const QString& folder = QString());

    // Replaces every scan's edits by the file's entry for it (none: empty, marked changed). False,
    // with every scan unchanged, for an empty path, an unreadable file or one without a
    // "selections" array; `error` (when given) then receives the reason in words for the user.
    // Only a regular file is opened. `read` receives one flag per scan: its entry was read.
    bool load(const QString& path, const std::vector<CleanupScanEdits>& scans,
              std::vector<bool>* read = nullptr, QString* error = nullptr);

    // Forgets the entries kept from the last load (the edits were reset, or the project closed).
    void reset();

private:
    struct Kept
    {
        QString name, hash;
        QJsonArray entries; // the file's entries of that name, as they were
    };
    const Kept* kept(const CleanupScanEdits& scan) const;

    std::vector<Kept> m_kept;
    QJsonArray m_unresolved;
};

} // namespace Noxa
