#include "app/Data/AppProjectBroker.h"

#include "app/Data/AppData.h"
#include "app/Data/BlockingCall.h"
#include "platform/log/Log.h"
#include "scan/Project/ScanPositionAppend.h"

namespace Noxa {

AppProjectBroker::AppProjectBroker(AppData& data, QObject* parent)
    : QObject(parent), m_data(data), m_projectPath(data.projectPath())
{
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
    if (!position || m_projectPath.isEmpty() || m_data.projectPath() != m_projectPath) {
        NOXA_LOG_S(ERROR) << "No scan position added: the project it was made for is not open";
        return reply;
    }
    // a camera the project has already (equal within 1e-8) is shared, not appended again
    reply.id = int(append_scan_position(m_data.projectData, position, cameras));
    reply.saved = m_data.saveProject();
    return reply;
}

} // namespace Noxa
