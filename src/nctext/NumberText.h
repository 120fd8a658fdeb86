// NumberText: how the NC word operations and the coordinate transforms write numbers into NC
// lines. The decimal mark is always ".", whatever the computer's regional settings.
//
// Decisions recorded here (they hold for every writer below):
// - Rounding to a fixed number of decimals works on the decimal value as a person would read it
//   (the number's 15 significant digits), and an exact tie goes away from zero: 1.00005 with four
//   decimals gives 1.0001, 2.5 with no decimals gives 3, -0.125 with two gives -0.13. Rounding the
//   binary value instead would turn a typed 1.00005 into 1.0000.
// - A value that rounds to zero is written without a minus sign (0.0, not -0.0): a turned or
//   offset coordinate that lands on zero reads the same as any other zero.
// - General number text writes magnitudes below 0.00001, and numbers whose integer part would
//   need more than 15 digits, in exponent form: up to 15 significant digits without trailing
//   zeros, "E", the exponent's sign ("+" or "-") and the exponent without leading zeros, so
//   0.000001 gives 1E-6 and 1.5e20 gives 1.5E+20. Like every general number text without a ".",
//   it then gets a "." appended (1E-6.). The expression evaluator reads the form back.
// - Infinite and NaN values are written as "INF", "-INF" and "NAN" (with the "." of general
//   number text) so that the writers never fail; nothing puts them into an NC line (the word
//   operations leave the line as it is, the transforms report an error).
#pragma once

#include <QString>

namespace norvane {

// The value in fixed notation rounded to `decimals` places (0 to 15), as described above.
QString fixedNumberText(double value, int decimals);

// The value rounded to `decimals` places (same rule as fixedNumberText), as a number.
double roundToDecimals(double value, int decimals);

// Up to 15 significant digits, no trailing zeros, fixed notation for magnitudes from 0.00001 up
// to 15 integer digits, otherwise exponent form; a "." is appended when the text has none.
// 10 gives "10.", 2.5 gives "2.5", 0 gives "0.".
QString generalNumberText(double value);

} // namespace norvane
