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
// - General number text is always plain decimal, never exponent form: an NC control and the
//   address reader read "0.000001" and "10000000000000000." as the numbers they show, where
//   "1E-6." would read as 1 and a syntax error. Tiny and huge magnitudes therefore give long
//   texts (up to 15 significant digits, the rest zeros).
// - A value can be written into an NC line when it is finite and its text reads back as a
//   finite number (numberTextFits): 15 significant digits of a value within a hair of the
//   largest 64-bit float round beyond it. Writers that meet a value that cannot be written
//   leave the line as it is or fail with their error.
// - Infinite and NaN values are written as "INF", "-INF" and "NAN" (with the "." of general
//   number text) so that the text functions never fail; nothing puts them into an NC line.
#pragma once

#include <QString>

namespace norvane {

// The value in fixed notation rounded to `decimals` places (0 to 15), as described above.
QString fixedNumberText(double value, int decimals);

// The value rounded to `decimals` places (same rule as fixedNumberText), as a number.
double roundToDecimals(double value, int decimals);

// Up to 15 significant digits, no trailing zeros, plain decimal; a "." is appended when the
// text has none. 10 gives "10.", 2.5 gives "2.5", 0 gives "0.", 0.000001 gives "0.000001",
// 1.5e20 gives "150000000000000000000.".
QString generalNumberText(double value);

// True when `value` can be written into an NC line so that it reads back (see above).
bool numberTextFits(double value);

} // namespace norvane
