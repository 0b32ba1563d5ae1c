#include "app/Data/AppProjectBroker.h"

#include "app/Data/AppData.h"
#include "platform/log/Log.h"

#include <QThread>

namespace Noxa {

AppProjectBroker::AppProjectBroker(AppData& data, QObject* parent)
    : QObject(parent), m_data(data), m_projectPath(data.projectPath())
{
}

ProjectBroker::Reply AppProjectBroker::appendScanPosition(ScanProjectData::ScanPosPtr position,
                                                          std::vector<ScanProjectData::CameraPtr> cameras)
{
    Reply reply;
    if (QThread::currentThread() == thread()) {
        reply = append(position, cameras);
    } else {
        QMetaObject::invokeMethod(
            this, [&]() { reply = append(position, cameras); }, Qt::BlockingQueuedConnection);
    }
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
    ScanProjectData& record = m_data.projectData;
    const int64_t firstCamera = int64_t(record.cameras.size());
    for (const ScanProjectData::ImagePtr& image : position->images) {
        int64_t camera = -1;
        if (!image || !image->header.getInt("cameraId", camera))
            continue;
        if (camera >= 0 && camera < int64_t(cameras.size())) {
            image->header.setInt("cameraId", firstCamera + camera);
        } else {
            // It would name another position's camera.
            NOXA_LOG_S(WARNING) << "Image names camera " << camera << " of " << cameras.size()
                                << "; its camera is dropped";
            image->header.remove("cameraId");
        }
    }
    record.cameras.insert(record.cameras.end(), cameras.begin(), cameras.end());
    record.scan_positions.push_back(position);
    reply.id = int(record.scanpos_count()) - 1;
    reply.saved = m_data.saveProject();
    return reply;
}

} // namespace Noxa
