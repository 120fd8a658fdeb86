// Colour values of machine profiles as DNC.ini stores them: a colour name ("clBlack", "clRed",
// the system names such as "clBtnFace"), "$" followed by hexadecimal digits 00BBGGRR, or a
// decimal number. The value is blue-green-red: 0x0000FF is red. System colours carry 0xFF in
// the top byte and their index in the low byte.
#pragma once

#include <QString>

#include <optional>

namespace norvane {

namespace Colour {
// Parses a stored colour; nullopt for a text that is neither a name nor a number.
std::optional<qint32> parse(const QString &text);
// The stored notation: the name for a named colour, otherwise "$" and eight hex digits.
QString toString(qint32 value);
// Red, green and blue (0..255 each, packed 0x00RRGGBB) to paint with; system colours map to a
// fixed light palette.
quint32 toRgb(qint32 value);
} // namespace Colour

} // namespace norvane
