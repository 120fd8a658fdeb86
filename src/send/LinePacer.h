// LinePacer: keeps a send from getting ahead of the serial line. It models when the line will
// have shifted out everything written so far (from the character time of the line's frame) and
// says how many characters may be written now so that no more than a couple of characters are
// on their way at any moment. A control that sends DC3 then receives only those few characters,
// however much buffering the kernel, a USB adapter or a device server would allow.
//
// "A couple" is two characters, or one millisecond of line time when that is more (from 38400
// baud up): waking up for every single character at 115200 baud would cost a large share of a
// processor for nothing, while a millisecond of characters (four at 38400 baud) stays well below
// the ten characters a control tolerates after its DC3 at every rate up to 38400 baud.
#pragma once

#include <QtGlobal>

#include <algorithm>

namespace norvane {

class LinePacer
{
public:
    static constexpr int kInFlight = 2;
    static constexpr qint64 kMinInFlightNs = 1000000;

    // characterNs 0 disables pacing.
    void start(qint64 characterNs)
    {
        m_charNs = characterNs;
        m_freeAt = 0;
        m_inFlightNs = std::max(kInFlight * characterNs, kMinInFlightNs);
        m_inFlightNs -= m_inFlightNs % std::max<qint64>(characterNs, 1);
    }
    qint64 characterNs() const { return m_charNs; }
    // Characters that may be in flight at once.
    int inFlight() const { return m_charNs ? int(m_inFlightNs / m_charNs) : 0; }
    // Characters that may be written now (a large number when pacing is off).
    int room(qint64 now) const
    {
        if (!m_charNs)
            return 1 << 20;
        const qint64 backlog = std::max<qint64>(0, m_freeAt - now);
        return int(std::max<qint64>(0, (m_inFlightNs - backlog) / m_charNs));
    }
    // Nanoseconds to wait before one more character may be written (<= 0: now).
    qint64 roomInNs(qint64 now) const { return m_charNs ? m_freeAt - now - (m_inFlightNs - m_charNs) : 0; }
    // Nanoseconds to wait before a batch may be written: one character at low rates, half the
    // in-flight window when that is more, so a fast line is fed in a few writes per millisecond.
    qint64 batchInNs(qint64 now) const
    {
        if (!m_charNs)
            return 0;
        const qint64 batch = std::max(m_charNs, ((inFlight() + 1) / 2) * m_charNs);
        return m_freeAt - now - (m_inFlightNs - batch);
    }
    // Nanoseconds until everything written has left (<= 0: it has).
    qint64 drainedInNs(qint64 now) const { return m_charNs ? m_freeAt - now : 0; }
    void written(qint64 now, qint64 count)
    {
        if (m_charNs)
            m_freeAt = std::max(now, m_freeAt) + count * m_charNs;
    }

private:
    qint64 m_charNs = 0;
    qint64 m_freeAt = 0;
    qint64 m_inFlightNs = 0;
};

} // namespace norvane
