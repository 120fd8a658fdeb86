// LinePacer: keeps a send from getting ahead of the serial line. It models when the line will
// have shifted out everything written so far (from the character time of the line's frame) and
// says how many characters may be written now so that only a few characters are on their way at
// any moment. A control that sends DC3 then receives only those few characters, however much
// buffering the kernel, a USB adapter or a device server would allow.
//
// How many: about 10 ms of line time, so that a late wake-up on a busy PC does not leave the line
// idle, but never fewer than two characters and, up to 38400 baud, never more than eight (a
// control tolerates about ten characters after its DC3). Above 38400 baud the window is 2 ms
// (23 characters at 115200): waking up for every few characters there would cost a large share
// of a processor, and the line would idle at every late wake-up.
//
// When: a sender waits until a batch fits (the window less a reserve still on its way) and then
// writes the batch in one go. So it wakes up once for several characters (seven of eight at
// 9600 baud, six at 38400) instead of once for every character or two. The reserve keeps the
// line busy while the sender wakes up late: half a millisecond of line time (at least one
// character) on a quiet PC; a write that finds the line already idle adds a character to it (up
// to half the window), and a long run of writes in time takes one away again. So a busy server
// wakes a little more often and keeps its lines going. The window itself never grows.
//
// A sleep may end up to half the smallest reserve late (at most half a millisecond): the kernel
// then wakes the senders of many lines at once instead of one by one, which costs a server with
// many lines a good deal less, and the reserve still covers the lateness.
#pragma once

#include <QtGlobal>

#include <algorithm>

namespace norvane {

class LinePacer
{
public:
    static constexpr int kMinInFlight = 2;
    static constexpr int kMaxInFlight = 8;             // up to 38400 baud
    static constexpr qint64 kWindowNs = 10000000;      // line time kept in flight
    static constexpr qint64 kFastCharacterNs = 200000; // shorter characters: above 38400 baud
    static constexpr qint64 kFastWindowNs = 2000000;
    static constexpr qint64 kReserveNs = 500000; // line time left when the next batch goes
    static constexpr qint64 kMaxSlackNs = 500000;
    static constexpr qint64 kMinSlackNs = 1000;

    // characterNs 0 disables pacing.
    void start(qint64 characterNs)
    {
        m_charNs = characterNs;
        m_freeAt = 0;
        if (characterNs <= 0) {
            m_inFlightNs = 0;
            m_minReserve = m_maxReserve = m_reserve = 0;
            return;
        }
        const qint64 n = characterNs >= kFastCharacterNs
                             ? std::clamp<qint64>(kWindowNs / characterNs, kMinInFlight, kMaxInFlight)
                             : std::max<qint64>(kFastWindowNs / characterNs, kMinInFlight);
        m_inFlightNs = n * characterNs;
        m_minReserve = int(std::clamp<qint64>((kReserveNs + characterNs - 1) / characterNs, 1, n - 1));
        m_maxReserve = std::max(m_minReserve, int(n / 2));
        m_reserve = m_minReserve;
        m_inTime = 0;
    }
    qint64 characterNs() const { return m_charNs; }
    // How late a sleep of the sender may end.
    qint64 sleepSlackNs() const
    {
        if (!m_charNs)
            return kMinSlackNs;
        return std::clamp<qint64>(m_minReserve * m_charNs / 2, kMinSlackNs, kMaxSlackNs);
    }
    // Characters that may be in flight at once.
    int inFlight() const { return m_charNs ? int(m_inFlightNs / m_charNs) : 0; }
    // Characters written in one go once there is room for them.
    int batch() const { return std::max(1, inFlight() - m_reserve); }
    // Characters that may be written now (a large number when pacing is off).
    int room(qint64 now) const
    {
        if (!m_charNs)
            return 1 << 20;
        const qint64 backlog = std::max<qint64>(0, m_freeAt - now);
        return int(std::max<qint64>(0, (m_inFlightNs - backlog) / m_charNs));
    }
    // Nanoseconds to wait (<= 0: none) before a sender with `wanted` characters to write writes:
    // until a batch fits, or all of them when they are fewer.
    qint64 waitNs(qint64 now, qint64 wanted) const
    {
        if (!m_charNs)
            return 0;
        const qint64 k = std::clamp<qint64>(wanted, 1, batch());
        return m_freeAt - now - (m_inFlightNs - k * m_charNs);
    }
    // Nanoseconds until everything written has left (<= 0: it has).
    qint64 drainedInNs(qint64 now) const { return m_charNs ? m_freeAt - now : 0; }
    void written(qint64 now, qint64 count)
    {
        if (!m_charNs)
            return;
        if (m_freeAt > 0)
            adaptReserve(now);
        m_freeAt = std::max(now, m_freeAt) + count * m_charNs;
    }

private:
    // Writes in time before the reserve shrinks by a character again.
    static constexpr int kInTimeToShrink = 200;

    void adaptReserve(qint64 now)
    {
        if (now > m_freeAt) { // the line ran dry before this write: the sender woke up late
            m_reserve = std::min(m_reserve + 1, m_maxReserve);
            m_inTime = 0;
        } else if (m_reserve > m_minReserve && ++m_inTime >= kInTimeToShrink) {
            --m_reserve;
            m_inTime = 0;
        }
    }

    qint64 m_charNs = 0;
    qint64 m_freeAt = 0;
    qint64 m_inFlightNs = 0;
    int m_minReserve = 0;
    int m_maxReserve = 0;
    int m_reserve = 0;
    int m_inTime = 0;
};

} // namespace norvane
