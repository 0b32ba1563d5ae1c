#include "app/Data/AppProjectBroker.h"

#include "app/Data/AppData.h"
#include "app/Data/BlockingCall.h"
#include "platform/log/Log.h"
#include "scan/Project/ScanPositionAppend.h"

namespace Noxa {

AppProjectBroker::AppProjectBroker(AppData& data, QObject* parent, qint64 save_interval_ms)
    : QObject(parent), m_data(data), m_projectPath(data.projectPath()), m_saveIntervalMs(save_interval_ms)
{
    m_putOffSave.setSingleShot(true);
    connect(&m_putOffSave, &QTimer::timeout, this, &AppProjectBroker::savePutOff);
}

AppProjectBroker::~AppProjectBroker()
{
    savePutOff();
}

ProjectBroker::Reply AppProjectBroker::appendScanPosition(ScanProjectData::ScanPosPtr position,
                                                          std::vector<ScanProjectData::CameraPtr> cameras)
{
    Reply reply;
    // The job thread waits while the GUI thread works on its position and writes the reply.
    call_blocking(this, [&]() { reply = append(position, cameras); });
    return reply;
}

ProjectBroker::Reply AppProjectBroker::append(const ScanProjectData::ScanPosPtr& position,
                                              const std::vector<ScanProjectData::CameraPtr>& cameras)
{
    Reply reply;
    if (!position || !servesOpenProject()) {
        NOXA_LOG_S(ERROR) << "No scan position added: the project it was made for is not open";
        return reply;
    }
    // a camera the project has already (equal within 1e-8) is shared, not appended again
    reply.id = int(append_scan_position(m_data.projectData, position, cameras));
    m_savePending = true;
    const qint64 since = m_sinceSave.isValid() ? m_sinceSave.elapsed() : m_saveIntervalMs;
    if (since < m_saveIntervalMs) {
        // a crash before the next position must not lose this one: it is saved when the interval ends
        if (!m_putOffSave.isActive())
            m_putOffSave.start(int(m_saveIntervalMs - since));
        reply.saved = true;
        return reply;
    }
    reply.saved = save();
    return reply;
}

void AppProjectBroker::savePutOff()
{
    if (m_savePending && servesOpenProject() && !save())
        NOXA_LOG_S(ERROR) << "Could not save the project after its last imported scan positions";
}

bool AppProjectBroker::flush()
{
    bool ok = true;
    call_blocking(this, [&]() { ok = !m_savePending || !servesOpenProject() || save(); });
    return ok;
}

bool AppProjectBroker::servesOpenProject() const
{
    return !m_projectPath.isEmpty() && m_data.projectPath() == m_projectPath;
}

bool AppProjectBroker::save()
{
    m_putOffSave.stop();
    const bool ok = m_data.saveProject();
    if (ok)
        m_savePending = false;
    m_sinceSave.start();
    return ok;
}

} // namespace Noxa
