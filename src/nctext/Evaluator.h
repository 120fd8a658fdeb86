// Evaluator: the small arithmetic evaluator that reads every number a person or a machine wrote
// (settings fields, the value after an NC address, script word operations). It accepts numbers,
// + - * / ^, parentheses, one unary minus and the functions ABS ATAN TAN COTAN COS EXP LN ROUND
// SIN SQRT SQR TRUNC (angles in degrees). It is a table-driven LR parser with a parse stack of
// 20 entries, so the nesting limits are fixed. It never throws: failures give 0 and a status.
// Any result that is not a finite number (1E300*1E300, COTAN(0)) is a math error.
#pragma once

#include <QString>

namespace norvane {

struct Evaluation
{
    enum Status { SyntaxError = 0, Valid = 1, MathError = 5 };
    double value = 0;
    int status = Valid; // an empty text gives 0 with status Valid (no status is set)
};

// Degrees per radian, exactly as the evaluator has always used it.
inline constexpr double kDegreesPerRadian = 57.2957795131;

Evaluation evaluateWithStatus(const QString &text);
double evaluate(const QString &text);

// The value written after the address letter `address` in `line` (first occurrence,
// case-sensitive, comments included): N10 G1 gives 10 for "N"; 0 when absent or unreadable.
double addressValue(QChar address, const QString &line);

// Rounding to the nearest integer with halves going to the even neighbour.
double roundHalfEven(double x);

} // namespace norvane
