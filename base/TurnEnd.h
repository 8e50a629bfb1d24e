// A call made once at the end of the event loop's current pass: after the
// socket notifications of the pass, before the loop waits again. It rides on
// a zero-interval timer of the thread's dispatcher, not on a posted event:
// posting wakes the loop through its wake-up descriptor (a write, a read and
// one more poll for every pass), which a TAVOW pass pays thousands of times a
// second. Loops that only process what is pending (QCoreApplication::
// processEvents) run it too, unlike the dispatcher's aboutToBlock.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace ardel {

class TTurnEndCall {
public:
    // Lives in the calling thread; call must not throw.
    explicit TTurnEndCall(std::function<void()> call);

    // Asks for the call; asking again before it ran changes nothing.
    void Request();
    bool Pending() const { return m_timer.isActive(); }
    void Cancel() { m_timer.stop(); }
    // The thread whose loop makes the call.
    QThread *Thread() const { return m_timer.thread(); }

private:
    QTimer m_timer;
    std::function<void()> m_call;
};

} // namespace ardel
