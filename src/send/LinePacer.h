// LinePacer: keeps a send from getting ahead of the serial line. It models when the line will
// have shifted out everything written so far (from the character time of the line's frame) and
// tells how long to wait before the next character so that at most `inFlight` characters are
// on their way at any moment. A control that sends DC3 then receives only those few
// characters, however much buffering the kernel, a USB adapter or a device server would allow.
#pragma once

#include <QtGlobal>

#include <algorithm>

namespace norvane {

class LinePacer
{
public:
    static constexpr int kInFlight = 2;

    // characterNs 0 disables pacing.
    void start(qint64 characterNs)
    {
        m_charNs = characterNs;
        m_freeAt = 0;
    }
    qint64 characterNs() const { return m_charNs; }
    // Nanoseconds to wait before one more character may be written (<= 0: now).
    qint64 roomInNs(qint64 now) const { return m_charNs ? m_freeAt - now - (kInFlight - 1) * m_charNs : 0; }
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
};

} // namespace norvane
