/*
 * Runs one blocking connect; a null import or a failure emits finished alone.
 */
#include "app/Widgets/BLKConnectThread.h"

namespace Noxa {

void BLKConnectThread::slotConnect(Blk360ImportPtr _blk_import)
{
    const Blk360ImportPtr keep = std::move(_blk_import);
    if (keep && keep->connect())
        emit connected();
    emit finished();
}

} // namespace Noxa
