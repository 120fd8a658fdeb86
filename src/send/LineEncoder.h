// LineEncoder: turns one program line into the bytes a machine's tape reader expects. In order:
// the profile's strip set is removed, the first comment is cut out (SkipComments), eight NULs go
// in front of the rewind-stop "%" of a "$" line, trailing CR/LF are dropped, the text is put
// into the tape code (ASCII as is, EIA by the code table, ISO with even parity in bit 8) and the
// end-of-block bytes for EOB and PunchType are appended. A line that the comment rule empties is
// skipped: nothing at all goes out for it.
#pragma once

#include <QByteArray>

#include <optional>

namespace norvane {

struct Profile;

class LineEncoder
{
public:
    // The whole encoding; nullopt when the line is skipped.
    static std::optional<QByteArray> encode(const QByteArray &line, const Profile &profile);

    // Steps 1-4 (strip set, comment, "$...%" pause, trailing line ends); nullopt when skipped.
    static std::optional<QByteArray> prepare(QByteArray line, const Profile &profile);
    // Tape-code conversion: 1 ASCII unchanged, 2 EIA, 3 ISO even parity, other values unchanged.
    static QByteArray toTapeCode(const QByteArray &bytes, int punchType);
    // End-of-block bytes by EOB (0..3) and PunchType (1..3); empty for other values.
    static QByteArray endOfBlock(int eob, int punchType);

    // The EIA code table as two parallel strings (character, code), in table order. The
    // receive side uses them in the opposite direction.
    static const QByteArray &eiaCharacters();
    static const QByteArray &eiaCodes();
    // Even parity in the eighth bit for bytes 0..127; bytes 128..255 stay.
    static char isoParity(char c);
};

} // namespace norvane
