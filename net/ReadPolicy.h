// Who reads the endpoint sockets: the main thread itself while it waits in
// its event loop, or the reader thread while the main thread is busy during
// a burst. An answer to a request is mostly awaited with nothing else to do;
// read by the main thread it costs one wake-up instead of two (the reader's,
// then the main thread's), about a third of a TAVOW request's time on a
// two-core machine. A burst (the answers to a broadcast, or a backlog the
// reads find) must not wait for a busy main thread: the kernel's buffer
// holds only milliseconds of it. Knows nothing of any protocol: its signs
// are a broadcast sent and a read that found a full batch waiting.
// docs/receive-path.md draws the states.
#pragma once

#include <QtGlobal>

#include <functional>

namespace ardel {

class TReadPolicy {
public:
    // How long a sign of a burst keeps the reader thread standing by. Every
    // sign renews it; it ends well within the 250 ms from a TAVOW pass's last
    // broadcast to its first request, so the requests' answers are read by
    // the main thread.
    static constexpr qint64 kBurstGuardNs = 150'000'000;

    // watch(true): the reader thread reads the sockets; watch(false): it
    // leaves them alone. Called on changes only (each is a system call).
    explicit TReadPolicy(std::function<void(bool)> watch) : m_watch(std::move(watch)) {}

    // The main thread is about to wait in its loop: it reads by itself.
    void MainWaiting()
    {
        m_mainBusy = false;
        setWatching(false);
    }
    // The main thread has work: during a burst the reader reads meanwhile.
    void MainBusy(qint64 nowNs)
    {
        m_mainBusy = true;
        setWatching(nowNs < m_burstUntilNs);
    }
    // A broadcast went out, or a read found a full batch waiting (atNs: when).
    void BurstSign(qint64 atNs)
    {
        if (atNs + kBurstGuardNs <= m_burstUntilNs)
            return;
        m_burstUntilNs = atNs + kBurstGuardNs;
        if (m_mainBusy)
            setWatching(true);
    }
    bool ReaderWatching() const { return m_watching; }
    bool InBurst(qint64 nowNs) const { return nowNs < m_burstUntilNs; }

private:
    void setWatching(bool watching)
    {
        if (watching == m_watching)
            return;
        m_watching = watching;
        m_watch(watching);
    }

    std::function<void(bool)> m_watch;
    qint64 m_burstUntilNs = 0;
    // As at start: the main thread is busy and the reader reads, until the
    // event loop first says otherwise.
    bool m_mainBusy = true;
    bool m_watching = true;
};

} // namespace ardel
