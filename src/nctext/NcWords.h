// NcWords: the line forms of the NC word operations that scripts use to read and rewrite one NC
// line: its comment, its spacing, and the value written after an address. Every function is
// pure: it takes the line and returns a number, a Boolean or the rewritten line.
//
// The rules they share:
// - An address is found by plain text search for its first occurrence, anywhere in the line
//   (inside other words too). Only GetValue_S and HasAddress_S upper-case the address first;
//   the line itself is never case-converted. An empty address is never found.
// - The value text is the run of number characters right after the address: TAB, "*", "+",
//   "-", ".", "/" and the digits. It may be empty, and may hold an expression (10/4).
// - The comment is always "(" to the first ")" (to the end of the line when there is none),
//   whatever comment characters the machine uses for sending; only the first comment counts,
//   and when the first ")" comes before the first "(" the line has no usable comment. A line
//   "has a comment" for the operations below when it contains a "(" anywhere.
// - Numbers are written with "." as the decimal mark; see NumberText.h for rounding.
//
// ReplaceValue_S and ChangeV_S write values as plain decimal text and never write a value that
// cannot be read back (infinite, NaN, or beyond the largest number once rounded to 15 digits):
// the line is left as it is (the script layer reports such an argument as an error before
// calling).
//
// ChangeV_S with decimals (the implied-decimal-point form) writes the fixed-point text without
// its "." and without a lone leading zero of the integer part: with three decimals 1.5 gives
// 1500, -0.25 gives -250, 0 gives 000; with no decimals 0 gives 0.
#pragma once

#include <QString>

namespace norvane {

// What GetValue_S returns when the address is absent or has no value text.
inline constexpr double kNoValue = -9999.9999;

bool isNumberChar(QChar c);
// Length of the run of number characters in `text` from `from` on.
qsizetype numberRunLength(const QString &text, qsizetype from);

QString GetComment_S(const QString &Line);
QString StripComment_S(const QString &Line);
QString StripSpaces_S(const QString &Line);
// A blank before every capital letter that lacks one, then runs of blanks shortened to one.
QString spaceAddresses(const QString &text);
QString AddSpaces_S(const QString &Line);

bool HasAddress_S(const QString &Address, const QString &Line);
double GetValue_S(const QString &Address, const QString &S);

// Four decimals, trailing zeros removed, at least one decimal kept: 12 gives "12.0".
QString FormatNumber(double Value);
QString ReplaceValue_S(const QString &Address, double Value, const QString &Line);

QString Remove_S(const QString &Address, const QString &Line);
QString Front_S(const QString &S, const QString &Line);
QString Rear_S(const QString &S, const QString &Line);

// NumFormat: hundreds select the decimals of the implied-decimal-point form (1xx: 1, 2xx: 2,
// 3xx: 3, 4xx-8xx: 4, 9xx and up: 0; below 100 general number text), the rest is the mode:
// 0 change when equal to OldValue, 1 always, 2 when less, 3 when greater, 4 always and inside
// comments too, 5 rewrite the old value in the new format; any other mode changes nothing.
QString ChangeV_S(const QString &Address, double OldValue, double NewValue, int NumFormat, const QString &S);

} // namespace norvane
