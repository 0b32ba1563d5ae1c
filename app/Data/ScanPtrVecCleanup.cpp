// The scans' cleanup edits read from and written to the cleanup file, and reset.

#include "app/Data/ScanPtrVec.h"

#include "scan/Project/ScanProjectData.h"

namespace Noxa {

std::vector<CleanupScanEdits> ScanPtrVec::cleanupScans()
{
    std::vector<CleanupScanEdits> out;
    for (const ScanPtr& scan : *this) {
        if (!scan)
            continue;
        CleanupScanEdits e;
        const bool known = m_data && uint64_t(scan->id) < m_data->scanpos_count();
        e.name = known ? QString::fromStdString(m_data->scanpos_name(uint64_t(scan->id))) : scan->name;
        e.hash = known ? QString::fromStdString(m_data->scanpos_hash(uint64_t(scan->id))) : QString();
        e.edits = &scan->userEdits;
        out.push_back(e);
    }
    return out;
}

bool ScanPtrVec::saveCleanup(const QString& path, bool onlyIfChanged, const QString& folder)
{
    return m_cleanupFile.save(path, cleanupScans(), onlyIfChanged, folder);
}

bool ScanPtrVec::loadCleanup(const QString& path, QString* error)
{
    if (!m_cleanupFile.load(path, cleanupScans(), nullptr, error))
        return false;
    // Every loaded cloud shows its new edits, also a scan the file had no entry for.
    for (const ScanPtr& scan : *this)
        if (scan && scan->splatData())
            scan->reapplyEdits();
    return true;
}

void ScanPtrVec::resetEditings()
{
    m_cleanupFile.reset();
    for (const ScanPtr& scan : *this) {
        if (!scan)
            continue;
        scan->userEdits.clear();
        if (scan->splatData())
            scan->reapplyEdits();
    }
}

} // namespace Noxa
