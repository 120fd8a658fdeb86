// LineEncoder: turns one program line into the bytes a machine's tape reader expects. In order:
// the profile's strip set is removed, the first comment is cut out (SkipComments), eight NULs go
// in front of the rewind-stop "%" of a "$" line, trailing CR/LF are dropped, the text is put
// into the tape code (ASCII as is, EIA by the code table, ISO with even parity in bit 8) and the
// end-of-block bytes for EOB and PunchType are appended. A line that the comment rule empties is
// skipped: nothing at all goes out for it.
#pragma once

#include "config/Codes.h"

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
    // Tape-code conversion: ASCII unchanged, EIA by the table, ISO even parity; a code that
    // names no choice leaves the bytes unchanged.
    static QByteArray toTapeCode(const QByteArray &bytes, TapeCode code);
    // End-of-block bytes by form and tape code; empty when either names no choice.
    static QByteArray endOfBlock(EndOfBlock eob, TapeCode code);

    // The EIA code table as two parallel strings (character, code), in table order. The
    // receive side uses them in the opposite direction.
    static const QByteArray &eiaCharacters();
    static const QByteArray &eiaCodes();
    // Even parity in the eighth bit for bytes 0..127; bytes 128..255 stay.
    static char isoParity(char c);
};

} // namespace norvane
