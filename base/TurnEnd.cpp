/*
 * Wraps a single-shot zero-interval timer that runs the stored call; Request starts it only when
 * idle.
 */
#include "base/TurnEnd.h"

namespace ardel {

TTurnEndCall::TTurnEndCall(std::function<void()> call) : m_call(std::move(call))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { m_call(); });
}

void TTurnEndCall::Request()
{
    if (!m_timer.isActive())
        m_timer.start();
}

} // namespace ardel
