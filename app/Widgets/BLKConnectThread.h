#pragma once
// One connection attempt of the BLK360 import panel, run on a thread of its own: discovery and
// connection take seconds. It is moved to a new QThread per attempt and deletes itself when the
// attempt ends; it keeps the device import object alive for the length of the attempt.

#include "scan/Scanner/BLK/Blk360Import.h"

#include <QObject>

namespace Noxa {

class BLKConnectThread : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void finished();
    // The device import object is connected; emitted before finished.
    void connected();

public slots:
    void slotConnect(Noxa::Blk360ImportPtr _blk_import);
};

} // namespace Noxa
