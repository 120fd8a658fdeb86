// Transforms: the coordinate transforms that scripts apply to one NC line at a time: Offset_S
// adds a constant to the value after an address, Scale_S multiplies it, Rotate_S turns the X/Y
// end point and the I/J arc-centre offset about the origin. They know nothing of modal values:
// an address the line does not carry is absent (Offset_S, Scale_S) or 0 (Rotate_S). Comments
// are always "(" to ")" and move to the end of a rewritten line; a line with a second comment is
// never touched. New values are written as general number text (Offset_S, Scale_S) or by
// FormatNumber (Rotate_S).
//
// Failures are results, never exceptions: a failed call returns ok == false, the line unchanged
// and an error text that the script layer raises as a run-time error of the script.
// - Offset_S and Scale_S fail when the value text after the address is not a plain decimal
//   number (optional sign, digits, at most one "."; so empty text, "*", "/" or a TAB fail), and
//   when the new value cannot be written into the line so that it reads back (not finite, or
//   beyond the largest number once rounded to 15 digits).
// - Rotate_S fails when an X, Y, I or J that the line carries is not followed directly by value
//   text ("X" alone, "X 10", or the X of a word such as MAX[...]): turning the line would write
//   the absent-value mark -9999.9999 as a coordinate, or leave the old value behind as a stray
//   number beside the new one.
//
// Rotation uses the polar method: distance and direction of the point from the centre, the
// angle added, the point written back. The conversion factor is 57.29577951 degrees per radian;
// a point more than 200000 units from the centre in X or Y counts as lying on the centre, and an
// angle of exactly 0 leaves the point where it is (its values are still rewritten).
#pragma once

#include <QString>

namespace norvane {

struct LineResult
{
    QString line;
    bool ok = true;
    QString error; // set when !ok
};

inline constexpr double kRotationDegreesPerRadian = 57.29577951;
inline constexpr double kRotationDistanceLimit = 200000;

struct PlanePoint
{
    double x = 0, y = 0;
};

// The point turned about `centre` by `angle` degrees (counter-clockwise for a positive angle).
PlanePoint rotatePoint(PlanePoint p, PlanePoint centre, double angle);

LineResult Offset_S(const QString &Address, double Value, const QString &Line);
LineResult Scale_S(const QString &Address, double Value, const QString &Line);
LineResult Rotate_S(double Angle, const QString &Line);

} // namespace norvane
