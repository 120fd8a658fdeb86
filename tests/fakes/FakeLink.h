// FakeLink: a scripted serial link for tests. Input, CTS changes and line errors are scheduled
// by the number of bytes written so far or by the (virtual) time; when they fall due the link
// makes them readable and signals them through the event loop, as a real port does. Every write
// is logged with the bytes and the clock time. Writes can be made to fail after N bytes, and
// the open can be made to fail.
#pragma once

#include "serial/Link.h"
#include "station/Clock.h"

#include <QList>

#include <utility>
#include <vector>

#include <functional>

namespace norvane {

// A virtual clock that tells listeners when it moves, so scheduled events fall due while an
// engine sleeps.
class FakeClock : public VirtualClock
{
public:
    void advance(qint64 ns) override
    {
        VirtualClock::advance(ns);
        for (auto &l : m_listeners)
            l.second();
    }
    // `owner` (when given) removes its listener with removeListeners() before it goes away.
    void addListener(std::function<void()> l, const void *owner = nullptr)
    {
        m_listeners.emplace_back(owner, std::move(l));
    }
    void removeListeners(const void *owner)
    {
        std::erase_if(m_listeners, [owner](const auto &l) { return l.first == owner; });
    }

private:
    std::vector<std::pair<const void *, std::function<void()>>> m_listeners;
};

class FakeLink : public Link
{
    Q_OBJECT
public:
    struct Write
    {
        QByteArray bytes;
        qint64 timeNs;
    };
    struct Event
    {
        qint64 afterBytes = -1; // due once this many bytes were written (-1: not by bytes)
        qint64 atNs = -1;       // due at this clock time (-1: not by time)
        QByteArray input;
        int cts = -1; // 0/1 sets CTS
        int errors = 0;
    };

    FakeLink(QString device, FakeClock *clock, QObject *parent = nullptr);
    ~FakeLink() override;

    // Scripting.
    void inputAfterBytes(qint64 n, const QByteArray &bytes) { schedule({n, -1, bytes, -1, 0}); }
    void inputAt(qint64 ns, const QByteArray &bytes) { schedule({-1, ns, bytes, -1, 0}); }
    void ctsAfterBytes(qint64 n, bool level) { schedule({n, -1, {}, level, 0}); }
    void ctsAt(qint64 ns, bool level) { schedule({-1, ns, {}, level, 0}); }
    void errorsNow(int bits) { schedule({0, -1, {}, -1, bits}); }
    void inputNow(const QByteArray &bytes) { schedule({0, -1, bytes, -1, 0}); }
    void setCts(bool level) { m_cts = level; }
    void failWritesAfter(qint64 n) { m_failAfter = n; }
    void failOpen(bool fail) { m_failOpen = fail; }
    // The open is refused for want of permission.
    void denyOpen() { m_denyOpen = true; }
    // The next read fails as a device that has gone (its bytes still arrive).
    void failNextRead() { m_readError = true; }
    // The device goes away (a pulled adapter): writes fail and hungUp arrives, queued as a
    // real port delivers it.
    void hangUpNow(const QString &why)
    {
        m_error = why;
        m_failAfter = 0;
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT hungUp(); }, Qt::QueuedConnection);
    }
    // A driver whose queue takes at most n bytes per write (a partial write).
    void setMaxPerWrite(qint64 n) { m_maxPerWrite = n; }

    // What happened.
    const QList<Write> &writes() const { return m_writes; }
    QByteArray written() const;
    qint64 bytesWritten() const { return m_total; }
    int openCount() const { return m_openCount; }
    int purges() const { return m_purges; }
    bool dtr() const { return m_dtr; }
    bool rts() const { return m_rts; }

    bool open() override;
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool setFlowControl(const FlowControl &flow) override
    {
        m_flow = flow;
        return true;
    }
    qint64 write(const char *data, qint64 size) override;
    using Link::write;
    QByteArray readAll() override;
    void purgeRead() override { m_input.clear(); }
    void purgeReadWrite() override
    {
        m_input.clear();
        ++m_purges;
    }
    void setDTR(bool on) override { m_dtr = on; }
    void setRTS(bool on) override { m_rts = on; }
    void setXon() override {}
    bool cts() const override { return m_cts; }
    void resetDevice() override { m_input.clear(); }

private:
    void schedule(const Event &e);
    void fireDue();

    FakeClock *m_clock;
    QList<Event> m_pending;
    QList<Write> m_writes;
    QByteArray m_input;
    qint64 m_total = 0;
    qint64 m_failAfter = -1;
    qint64 m_maxPerWrite = -1;
    bool m_failOpen = false;
    bool m_denyOpen = false;
    bool m_open = false;
    bool m_cts = true;
    bool m_dtr = false, m_rts = false;
    int m_openCount = 0;
    int m_purges = 0;
};

} // namespace norvane
