#include "Transforms.h"

#include "NcWords.h"
#include "NumberText.h"

#include <cmath>
#include <optional>

namespace norvane {

namespace {

// Optional sign, digits, at most one "."; at least one digit.
std::optional<double> plainDecimal(const QString &text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    int digits = 0, points = 0;
    for (; i < text.size(); ++i) {
        if (text[i] >= u'0' && text[i] <= u'9')
            ++digits;
        else if (text[i] == u'.' && points == 0)
            ++points;
        else
            return std::nullopt;
    }
    // A lone sign or "." passes the character scan but has no digit, so it is refused here.
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

LineResult failed(const QString &line, const QString &error) { return {line, false, error}; }

QString notANumber(const QString &valueText)
{
    return QStringLiteral("\"%1\" is not a valid number").arg(valueText);
}

// The steps Offset_S and Scale_S share: find the address outside the comment, read its value.
struct Word
{
    QString front, tail, comment;
    double value = 0;
};

enum class Prepared { Unchanged, Ready, Failed };

Prepared prepareWord(const QString &address, double factor, const QString &line, Word &word,
                     LineResult &result)
{
    // The result starts as the unchanged line marked ok, so every Unchanged return already hands
    // the caller a valid no-op result; only Failed overwrites it with an error.
    result = {line, true, {}};
    if (address.isEmpty())
        return Prepared::Unchanged;
    QString rest = line;
    // Only a line with "(" is split; one comment is taken off, and a "(" still left in the rest
    // means a second comment, so the line is left unchanged.
    if (line.contains(u'(')) {
        word.comment = GetComment_S(line);
        rest = StripComment_S(line);
    }
    if (rest.contains(u'('))
        return Prepared::Unchanged;
    // Only the first occurrence of the address is used, matched case-sensitively. A factor of 0 is
    // a no-op for both callers: an offset of 0 changes nothing, and a scale of 0 is skipped rather
    // than zeroing the value.
    const qsizetype at = rest.indexOf(address, 0, Qt::CaseSensitive);
    if (at < 0 || factor == 0)
        return Prepared::Unchanged;
    // The value is taken to begin right after the single address character; front keeps everything
    // up to and including that character, and tail keeps everything after the run that
    // numberRunLength measures.
    const qsizetype valueAt = at + 1;
    const qsizetype run = numberRunLength(rest, valueAt);
    const QString valueText = rest.mid(valueAt, run);
    const std::optional<double> value = plainDecimal(valueText);
    if (!value) {
        result = failed(line, notANumber(valueText));
        return Prepared::Failed;
    }
    word.front = rest.left(valueAt);
    word.tail = rest.mid(valueAt + run);
    word.value = *value;
    return Prepared::Ready;
}

LineResult finish(const Word &word, double newValue, const QString &line)
{
    if (!numberTextFits(newValue))
        return failed(line, QStringLiteral("the new value is out of range"));
    // The comment taken off in prepareWord is appended at the very end, so a comment that stood
    // mid-line moves behind the words.
    return {word.front + generalNumberText(newValue) + word.tail + word.comment, true, {}};
}

} // namespace

PlanePoint rotatePoint(PlanePoint p, PlanePoint centre, double angle)
{
    // The point is returned as given, which skips the polar round trip and its rounding.
    if (angle == 0)
        return p;
    const double k = kRotationDegreesPerRadian;
    double dx = std::fabs(p.x - centre.x);
    double dy = std::fabs(p.y - centre.y);
    double r = 0;
    // Beyond the limit on either axis r stays 0, so the point comes out on the centre.
    if (dx <= kRotationDistanceLimit && dy <= kRotationDistanceLimit) {
        const double sum = dx * dx + dy * dy;
        r = sum > 0 ? std::sqrt(sum) : 0;
    }

    double theta = 0;
    // A point on the centre keeps theta 0 and r 0, so it stays on the centre.
    if (!(p.x == centre.x && p.y == centre.y)) {
        // A point level with or plumb above the centre: nudge the centre by a hair for the
        // quadrant tests so that the direction comes out as 0, 90, 180 or 270 degrees.
        double cx = centre.x, cy = centre.y;
        if (dy == 0) {
            dy = 0.0000001;
            cy += 0.0000001;
        }
        if (dx == 0) {
            dx = 0.0000001;
            cx += 0.0000001;
        }
        // g is the acute angle in degrees from the X axis, and the quadrant tests map it to 0 to
        // 360. For example, a point at (-1, 1) from the centre gives g = 45 and theta = 180 - 45 =
        // 135.
        const double g = std::atan(dy / dx) * k;
        if (cx > p.x && p.y > cy)
            theta = 180 - g;
        else if (cx > p.x && cy > p.y)
            theta = g + 180;
        else if (p.x > cx && cy > p.y)
            theta = 360 - g;
        else
            theta = g;
        for (int i = 0; i < 2 && theta > 360; ++i)
            theta -= 360;
        for (int i = 0; i < 2 && theta < 0; ++i)
            theta += 360;
    }
    // The angle is added in degrees, then the sum is converted back to radians with the same
    // factor for cos and sin.
    const double turned = (theta + angle) / k;
    return {centre.x + r * std::cos(turned), centre.y + r * std::sin(turned)};
}

LineResult Offset_S(const QString &Address, double Value, const QString &Line)
{
    Word word;
    LineResult result;
    if (prepareWord(Address, Value, Line, word, result) != Prepared::Ready)
        return result;
    return finish(word, word.value + Value, Line);
}

LineResult Scale_S(const QString &Address, double Value, const QString &Line)
{
    Word word;
    LineResult result;
    if (prepareWord(Address, Value, Line, word, result) != Prepared::Ready)
        return result;
    // A zero value stays as written, so "X0" keeps its original text instead of being rewritten.
    if (word.value == 0)
        return {Line, true, {}};
    // The product is rounded to four decimals before it is written, e.g. 1.23456 × 2 gives 2.4691.
    return finish(word, roundToDecimals(word.value * Value, 4), Line);
}

LineResult Rotate_S(double Angle, const QString &Line)
{
    if (Line.isEmpty())
        return {Line, true, {}};
    QString rest = Line;
    QString comment;
    if (Line.contains(u'(')) {
        comment = GetComment_S(Line);
        rest = StripComment_S(Line);
        if (rest.contains(u'('))
            return {Line, true, {}};
    }

    const QString letters[4] = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("I"),
                                QStringLiteral("J")};
    bool present[4] = {};
    double values[4] = {};
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        // Each letter is found by its first occurrence anywhere in the rest, so an X inside
        // another word counts; the number-run check turns that case into a failure.
        const qsizetype at = rest.indexOf(letters[i]);
        present[i] = at >= 0;
        if (!present[i])
            continue;
        any = true;
        if (numberRunLength(rest, at + 1) == 0)
            return failed(Line, QStringLiteral("%1 has no value to rotate").arg(letters[i]));
        values[i] = GetValue_S(letters[i], rest);
    }
    if (!any)
        return {Line, true, {}};

    // Absent letters keep the value 0, so a line carrying only X10 rotates the point (10, 0) and
    // gains a Y word.
    const PlanePoint end = rotatePoint({values[0], values[1]}, {0, 0}, Angle);
    const PlanePoint centre = rotatePoint({values[2], values[3]}, {0, 0}, Angle);
    if (!std::isfinite(end.x) || !std::isfinite(end.y) || !std::isfinite(centre.x) ||
        !std::isfinite(centre.y))
        return failed(Line, QStringLiteral("the rotated values are out of range"));

    if (present[0])
        rest = ReplaceValue_S(letters[0], end.x, rest);
    if (present[1])
        rest = ReplaceValue_S(letters[1], end.y, rest);
    if (!present[0])
        rest += letters[0] + FormatNumber(end.x);
    if (!present[1])
        rest += letters[1] + FormatNumber(end.y);
    if (present[2])
        rest = ReplaceValue_S(letters[2], centre.x, rest);
    if (present[3])
        rest = ReplaceValue_S(letters[3], centre.y, rest);
    return {rest + comment, true, {}};
}

} // namespace norvane
