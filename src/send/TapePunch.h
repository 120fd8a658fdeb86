// TapePunch: blank leader and a title a person can read on punched tape. The leader is NUL
// frames, ten to the inch, and only for tape codes other than ASCII. Readable punch writes each
// character as dot columns across the tape's eight channels (bit 0x80 at the top of the letter),
// then one blank frame, then the character pause; no parity and no flow control are applied.
// Glyphs exist for A-Z, 0-9, blank, # $ - . / : and backslash; anything else (lower case too)
// is only the blank frame. The zero is drawn slashed so that it cannot be read as the letter O.
// Scripts reach these through PunchLeader and PunchManRead.
#pragma once

#include <QByteArray>

namespace norvane {

class Station;

class TapePunch
{
public:
    explicit TapePunch(Station &station) : m_station(station) {}

    // Leader of `Inches_Leader` inches; false when the link refused a write.
    bool punch_leader_proc(int Inches_Leader);
    // The text punched readably; stops before the next character on Escape (and runs the
    // send's finish). False when the link refused a write.
    bool punch_man_readable(const QByteArray &instring);

    // The column bytes of a character's glyph; empty when it has none.
    static QByteArray glyph(char c);

private:
    Station &m_station;
};

} // namespace norvane
