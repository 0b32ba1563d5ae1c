// The Show and Move changes, coalesced into one signal each after a quiet spell.

#include "app/Data/ScanPtrVec.h"

#include "platform/log/Log.h"

namespace Noxa {

void ScanPtrVec::slotEmitMoveablesChangedSoon()
{
    m_moveTimer.start();
}

void ScanPtrVec::slotEmitMoveablesChanged()
{
    m_moveTimer.stop();
    const bool any = anyMoveable();
    for (const ScanPtr& scan : *this)
        if (scan)
            applySaturation(*scan, any);
    NOXA_LOG_S(INFO) << "emit signalMoveablesChanged";
    emit signalMoveablesChanged();
}

void ScanPtrVec::slotEmitShowChangedSoon()
{
    m_showTimer.start();
}

void ScanPtrVec::slotEmitShowChanged()
{
    m_showTimer.stop();
    NOXA_LOG_S(INFO) << "emit signalShowChanged";
    slotUpdateLODEnable();
    emit signalShowChanged();
}

} // namespace Noxa
