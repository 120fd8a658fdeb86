/*
 * Implements the scripted link: scheduled events wait in a pending list, and fireDue checks them
 * whenever one is scheduled, the clock advances, a write lands or a read happens. A due event adds
 * input or changes CTS or line errors, and the matching signal is posted through the queued event
 * loop, so receivers see it only after the current call returns. Writes are logged with the clock
 * time and counted in m_total, which drives both the byte-timed events and the write-failure cap.
 */
#include "FakeLink.h"

#include <QMetaObject>

namespace norvane {

FakeLink::FakeLink(QString device, FakeClock *clock, QObject *parent)
    : Link(std::move(device), parent), m_clock(clock)
{
    // The link registers itself as owner so that the destructor can unhook it, and the clock never
    // calls a destroyed link.
    if (m_clock)
        m_clock->addListener([this] { fireDue(); }, this);
}

FakeLink::~FakeLink()
{
    if (m_clock)
        m_clock->removeListeners(this);
}

bool FakeLink::open()
{
    ++m_openCount;
    if (m_denyOpen) {
        m_accessDenied = true;
        m_error = QStringLiteral("Permission denied (join the group dialout)");
        return false;
    }
    if (m_failOpen) {
        m_error = QStringLiteral("No such device");
        return false;
    }
    m_open = true;
    return true;
}

QByteArray FakeLink::written() const
{
    QByteArray all;
    for (const Write &w : m_writes)
        all += w.bytes;
    return all;
}

void FakeLink::schedule(const Event &e)
{
    m_pending.append(e);
    fireDue();
}

void FakeLink::fireDue()
{
    const qint64 now = m_clock ? m_clock->nowNs() : 0;
    for (qsizetype i = 0; i < m_pending.size();) {
        const Event e = m_pending[i];
        // -1 turns off either trigger. For example, an event with afterBytes 0 is due at once,
        // since m_total is at least 0.
        const bool due = (e.afterBytes >= 0 && m_total >= e.afterBytes) || (e.atNs >= 0 && now >= e.atNs);
        if (!due) {
            ++i;
            continue;
        }
        // The index is not advanced after a removal, so the next event, which slides into slot i,
        // is still checked.
        m_pending.removeAt(i);
        if (!e.input.isEmpty()) {
            m_input += e.input;
            QMetaObject::invokeMethod(this, &FakeLink::bytesReceived, Qt::QueuedConnection);
        }
        // The signal is sent only on a real change of level.
        if (e.cts >= 0 && bool(e.cts) != m_cts) {
            m_cts = e.cts;
            const bool level = m_cts;
            QMetaObject::invokeMethod(
                this, [this, level] { Q_EMIT ctsChanged(level); }, Qt::QueuedConnection);
        }
        if (e.errors) {
            const int bits = e.errors;
            QMetaObject::invokeMethod(
                this, [this, bits] { Q_EMIT lineError(bits); }, Qt::QueuedConnection);
        }
    }
}

qint64 FakeLink::write(const char *data, qint64 size)
{
    if (!m_open)
        return -1;
    qint64 n = m_maxPerWrite > 0 ? std::min(size, m_maxPerWrite) : size;
    // With the cap at 6 and 4 bytes already written, a 4-byte write is cut to 2; the next write
    // has n of 0 or less and returns -1.
    if (m_failAfter >= 0 && m_total + n > m_failAfter) {
        n = m_failAfter - m_total;
        if (n <= 0)
            return -1;
    }
    m_writes.append({QByteArray(data, n), m_clock ? m_clock->nowNs() : 0});
    m_total += n;
    fireDue();
    return n;
}

QByteArray FakeLink::readAll()
{
    fireDue();
    // Taking the buffer empties it, so each input byte is read only once.
    return std::exchange(m_input, {});
}

} // namespace norvane
