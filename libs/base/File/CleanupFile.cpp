/*
 * Saves and loads the edits of all scans as one JSON document, and carries along the entries it
 * cannot assign to a scan. Loading first works out which entry each scan takes, then reads the
 * edits and keeps the ambiguous leftovers in memory. Saving merges those leftovers back, so a load
 * and the saves after it should go through the same object, with a reset in between when the edits
 * no longer belong to that file. Both check for failure before they change the object or the
 * scans' changed marks.
 */
#include "base/File/CleanupFile.h"

#include "base/File/JsonStore.h"
#include "platform/log/Log.h"

#include <QFileInfo>
#include <QJsonObject>

#include <set>

namespace Noxa {

namespace {

const QLatin1String kSelections("selections");
const QLatin1String kUnresolved("unresolvedSelections");
const QLatin1String kName("scanposName");
const QLatin1String kHash("scanposHash");

// The entries of `selections` that carry the name, by index, and the entry a scan takes by the
// rule of read_scan_selections: the only one with the name, else the only one of them with the hash.
struct NameMatch
{
    std::vector<int> named;
    int taken = -1;
};

NameMatch match_entries(const QJsonArray& selections, const CleanupScanEdits& scan)
{
    NameMatch m;
    for (int i = 0; i < selections.size(); ++i) {
        const QJsonObject o = selections[i].toObject();
        // A missing name converts to an empty string, so without contains() such an entry would
        // match a scan whose name is empty.
        if (o.contains(kName) && o.value(kName).toString() == scan.name)
            m.named.push_back(i);
    }
    if (m.named.size() == 1) {
        m.taken = m.named.front();
        return m;
    }
    // With entries 1 and 4 of the name and the scan's hash only in 4, entry 4 is taken. If both or
    // neither carry the hash, `taken` stays -1.
    std::vector<int> hashed;
    for (int i : m.named) {
        const QJsonValue h = selections[i].toObject().value(kHash);
        if (h.isString() && h.toString() == scan.hash)
            hashed.push_back(i);
    }
    if (hashed.size() == 1)
        m.taken = hashed.front();
    return m;
}

// Why a cleanup file cannot be used, checked before anything is opened (a folder or a special
// file is never opened); empty when it is a regular file that may be read.
QString unusable_file(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("no file was given");
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("the file does not exist");
    if (info.isDir())
        return QStringLiteral("it is a folder, not a file");
    // Pipes, sockets and devices exist without being regular files, and merely opening a pipe can
    // block.
    if (!info.isFile())
        return QStringLiteral("it is not a regular file");
    if (!info.isReadable())
        return QStringLiteral("it may not be read (permissions)");
    if (info.size() == 0)
        return QStringLiteral("the file is empty");
    return QString();
}

} // namespace

// The result points into m_kept. save() uses such addresses to recognise an entry, so m_kept must
// stay untouched until they are no longer needed.
const CleanupFile::Kept* CleanupFile::kept(const CleanupScanEdits& scan) const
{
    for (const Kept& k : m_kept)
        if (k.name == scan.name && k.hash == scan.hash)
            return &k;
    return nullptr;
}

bool CleanupFile::save(const QString& path, const std::vector<CleanupScanEdits>& scans, bool onlyIfChanged,
                       const QString& folder)
{
    if (onlyIfChanged) {
        bool changed = false;
        for (const CleanupScanEdits& s : scans)
            changed = changed || s.edits->changed();
        if (!changed)
            return true;
    }
    QJsonArray selections;
    // A copy, so that a failed write leaves the member as it was and the next save starts from the
    // same state.
    QJsonArray unresolved = m_unresolved;
    std::set<const Kept*> written, displaced;
    size_t steps = 0;
    for (const CleanupScanEdits& s : scans) {
        const Kept* k = kept(s);
        if (k && s.edits->empty()) {
            // Still the file's entries: written back as they were (once, whoever shares the name).
            if (written.insert(k).second)
                for (const QJsonValue& e : k->entries)
                    selections.append(e);
            continue;
        }
        QJsonObject o;
        o.insert(kName, s.name);
        o.insert(kHash, s.hash);
        s.edits->to_json(o);
        steps += size_t(o.value(QLatin1String("selection_ops_list")).toArray().size());
        selections.append(o);
        // The scan now has an entry of its own, and the kept ones would compete with it at the
        // next load if they stayed under "selections". The set moves them once, even when two
        // scans share name and hash.
        if (k && displaced.insert(k).second)
            for (const QJsonValue& e : k->entries)
                unresolved.append(e);
    }
    QJsonObject root;
    root.insert(QLatin1String("Version"), 1);
    root.insert(kSelections, selections);
    if (!unresolved.isEmpty())
        root.insert(kUnresolved, unresolved);
    // Up to here only local data has changed, so returning on failure needs no undoing.
    if (!saveJsonRoot(path, root, json_option::compressed_binary, QString(), -1, folder)) {
        NOXA_LOG_S(ERROR) << "Could not save: " << path.toStdString();
        return false;
    }
    for (const CleanupScanEdits& s : scans)
        s.edits->set_changed(false);
    m_unresolved = unresolved;
    // Displaced entries now belong to m_unresolved and must leave m_kept, or a later save would
    // append them a second time. The set holds addresses inside m_kept, so the rest is copied out
    // before the swap.
    std::vector<Kept> still;
    for (const Kept& k : m_kept)
        if (!displaced.count(&k))
            still.push_back(k);
    m_kept.swap(still);
    NOXA_LOG_S(INFO) << "Cleanup with " << steps << " steps saved";
    return true;
}

bool CleanupFile::load(const QString& path, const std::vector<CleanupScanEdits>& scans,
                       std::vector<bool>* read, QString* error)
{
    // The checks run from cheap to costly and the first failure supplies the reason; the file is
    // parsed only when unusable_file() has no objection.
    QString reason = unusable_file(path);
    QJsonObject root;
    if (reason.isEmpty() && !loadJsonRoot(path, root))
        reason = QStringLiteral("it is not a cleanup file, or it is damaged or cut short");
    else if (reason.isEmpty() && !root.value(kSelections).isArray())
        reason = QStringLiteral("it holds no \"selections\" list");
    if (!reason.isEmpty()) {
        NOXA_LOG_S(ERROR) << "Cannot read cleanup file " << path.toStdString() << ": "
                          << reason.toStdString();
        if (error)
            *error = reason;
        return false;
    }
    const QJsonArray selections = root.value(kSelections).toArray();
    m_kept.clear();
    m_unresolved = root.value(kUnresolved).toArray();
    if (read)
        read->assign(scans.size(), false);

    // A pass of its own over all scans: every entry that some scan takes must be claimed before
    // the second pass collects leftovers, whatever the order of the scans.
    std::vector<NameMatch> matches;
    std::set<int> claimed;
    for (const CleanupScanEdits& s : scans) {
        matches.push_back(match_entries(selections, s));
        if (matches.back().taken >= 0)
            claimed.insert(matches.back().taken);
    }
    size_t total = 0;
    for (size_t i = 0; i < scans.size(); ++i) {
        const CleanupScanEdits& s = scans[i];
        if (read_scan_selections(selections, *s.edits, s.name, s.hash)) {
            total += s.edits->size();
            if (read)
                (*read)[i] = true;
            continue;
        }
        // Several entries of the name and no single one with the hash: keep the ones no other scan
        // took, to be written back unchanged, and leave the scan without edits.
        Kept k{s.name, s.hash, QJsonArray()};
        // Claiming while collecting gives each leftover to a single scan, otherwise it would be
        // written back twice. Say entries 0, 1 and 2 share a name and another scan took 0 by its
        // hash: this scan keeps 1 and 2, and a further unmatched scan of that name finds nothing
        // left.
        for (int e : matches[i].named)
            if (claimed.insert(e).second)
                k.entries.append(selections[e]);
        // Nothing to keep: the scan's changed mark stays as read_scan_selections() left it.
        if (k.entries.isEmpty())
            continue;
        NOXA_LOG_S(WARNING)
            << "Cleanup entries of " << s.name.toStdString() << " (" << k.entries.size()
            << ") cannot be told apart by the hash; the scan gets no edits and the entries are "
               "kept in the file";
        // The kept entries go back into the file as they are, so this scan alone gives no cause
        // for a save.
        s.edits->set_changed(false);
        m_kept.push_back(k);
    }
    NOXA_LOG_S(INFO) << "Cleanup with " << total << " steps loaded";
    return true;
}

void CleanupFile::reset()
{
    // Unresolved entries are written by every save that goes through, so without this those of one
    // file would end up in the next one saved.
    m_kept.clear();
    m_unresolved = QJsonArray();
}

} // namespace Noxa
