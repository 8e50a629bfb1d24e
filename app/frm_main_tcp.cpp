// The short TCP connection to a device's port 1001 that writes a new MAC
// address into its EEPROM (TMacWriter does the work, TMacFlow runs the flow).
#include "app/frm_main.h"

#include "app/core/DeviceExchanges.h"
#include "config/frm_setMAC.h"

namespace ardel {

void Tf_main::OpenTavoConnection()
{
    m_ex->MacWriter().Open(TavoRemoteAddress, m_dialogs.f_setMAC ? m_dialogs.f_setMAC->GetMAC() : QByteArray(6, '\0'));
}

void Tf_main::TAVOSocket1Connect()
{
    m_ex->MacWriter().Connected();
}

void Tf_main::TAVOSocket1ReadChunk(const QByteArray &chunk)
{
    m_ex->MacWriter().ReadChunk(chunk);
}

void Tf_main::HandleTavoFrame(const QByteArray &frame)
{
    m_ex->MacWriter().HandleFrame(frame);
}

} // namespace ardel
