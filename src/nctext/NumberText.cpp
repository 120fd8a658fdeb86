/*
 * Writes doubles as decimal text by first taking 15 significant digits from printf's "%.14e" form
 * (decompose), then doing all rounding and point placement on that digit string. fixedNumberText
 * pads or cuts the digits at the requested place and rounds on the first dropped digit;
 * generalNumberText trims trailing zeros and places the point. roundToDecimals parses fixed text
 * back, and numberTextFits parses general text back. Infinite and NaN values are caught first in
 * every entry point.
 */
#include "NumberText.h"

#include <QByteArray>

#include <cmath>
#include <cstdio>

namespace norvane {

namespace {

// A finite value as its 15 significant decimal digits and the power of ten of the first one:
// value = d1.d2d3...d15 x 10^exponent.
struct Decimal
{
    QByteArray digits; // exactly 15 digits
    int exponent = 0;
    bool negative = false;
};

Decimal decompose(double value)
{
    char buf[64];
    // The magnitude is formatted and the sign kept apart: 2.5 gives "2.50000000000000e+00", so the
    // digits are "250000000000000" with exponent 0. signbit marks -0.0 as negative too.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    Decimal d;
    d.negative = std::signbit(value);
    const QByteArray text(buf);
    const qsizetype e = text.indexOf('e');
    d.digits = text.left(e);
    d.digits.remove(1, 1); // the "." after the first digit
    d.exponent = text.mid(e + 1).toInt();
    return d;
}

QString nonFinite(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

} // namespace

QString fixedNumberText(double value, int decimals)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    decimals = qBound(0, decimals, 20);
    const Decimal d = decompose(value);

    // All digits with the decimal point after `point` of them.
    QByteArray all = d.digits;
    // point counts the digits before the decimal point: 0.0123 has exponent -2, so point -1; two
    // zeros are prepended, giving "00123…" with point 1.
    int point = d.exponent + 1;
    if (point <= 0) {
        all.prepend(QByteArray(1 - point, '0'));
        point = 1;
    } else if (point > all.size()) {
        all.append(QByteArray(point - all.size(), '0'));
    }

    const qsizetype keep = point + decimals;
    // The sign is kept apart, so rounding up the magnitude on a dropped digit of 5 or more is a
    // tie going away from zero.
    const bool roundUp = keep < all.size() && all[keep] >= '5';
    if (keep < all.size())
        all.truncate(keep);
    else
        all.append(QByteArray(keep - all.size(), '0'));
    if (roundUp) {
        // A carry runs through trailing 9s: 9.996 with two decimals cuts to "999", becomes "000",
        // gets a leading "1" and a point one place later, giving "10.00".
        qsizetype i = all.size() - 1;
        while (i >= 0 && all[i] == '9') {
            all[i] = '0';
            --i;
        }
        if (i >= 0) {
            all[i] = char(all[i] + 1);
        } else {
            all.prepend('1');
            ++point;
        }
    }

    QByteArray integer = all.left(point);
    while (integer.size() > 1 && integer[0] == '0')
        integer.remove(0, 1);
    const QByteArray fraction = all.mid(point);
    // The minus sign is dropped when every kept digit is zero, so -0.001 with two decimals gives
    // "0.00".
    const bool zero = all.count('0') == all.size();

    QString out;
    if (d.negative && !zero)
        out += u'-';
    out += QString::fromLatin1(integer);
    if (decimals > 0)
        out += u'.' + QString::fromLatin1(fraction);
    return out;
}

double roundToDecimals(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    return fixedNumberText(value, decimals).toDouble();
}

QString generalNumberText(double value)
{
    QString out;
    if (!std::isfinite(value)) {
        out = nonFinite(value);
    } else if (value == 0) {
        out = QStringLiteral("0");
    } else {
        const Decimal d = decompose(value);
        QByteArray digits = d.digits;
        while (digits.size() > 1 && digits.endsWith('0'))
            digits.chop(1);
        QByteArray text;
        const int point = d.exponent + 1;
        // Example: -0.05 has digits "5" and point -1, so it gives "0." plus one zero plus "5",
        // then "-0.05".
        if (point <= 0)
            text = "0." + QByteArray(-point, '0') + digits;
        else if (point >= digits.size())
            text = digits + QByteArray(point - digits.size(), '0');
        else
            text = digits.left(point) + '.' + digits.mid(point);
        if (d.negative)
            text.prepend('-');
        out = QString::fromLatin1(text);
    }
    if (!out.contains(u'.'))
        out += u'.';
    return out;
}

bool numberTextFits(double value)
{
    if (!std::isfinite(value))
        return false;
    bool ok = false;
    // Fits only when the written text parses and the parsed value is finite.
    const double back = generalNumberText(value).toDouble(&ok);
    return ok && std::isfinite(back);
}

} // namespace norvane
