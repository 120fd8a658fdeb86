/*
 * Turns text into single-byte wire text. toWireText maps each UTF-16 unit below 256 to that byte
 * and anything else to "?"; translate_control_string does the same while replacing each "<n>" with
 * byte n.
 */
#include "ControlString.h"

namespace norvane {

QByteArray toWireText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text)
        out.append(c.unicode() < 256 ? char(c.unicode()) : '?');
    return out;
}

ControlStringResult translate_control_string(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'<') {
            out.append(c.unicode() < 256 ? char(c.unicode()) : '?');
            continue;
        }
        // Example: "A<13><10>" gives 'A', 13, 10; "< 27 >" also works because the number is
        // trimmed, while "<x>" or "<12" fail the whole text.
        const qsizetype close = text.indexOf(u'>', i + 1);
        const QString number = close < 0 ? QString() : text.mid(i + 1, close - i - 1).trimmed();
        bool ok = false;
        const int code = number.toInt(&ok, 10);
        if (close < 0 || !ok) {
            return {std::nullopt,
                    QStringLiteral("'%1' is not a valid control string: \"<\" must be followed by a "
                                   "number and \">\"")
                        .arg(text)};
        }
        if (code < 0 || code > 255)
            return {std::nullopt,
                    QStringLiteral("'%1' is not a valid control string: code %2 is not a single "
                                   "character")
                        .arg(text)
                        .arg(code)};
        // The byte is taken as it is, so "<0>" puts a NUL into the output.
        out.append(char(code));
        // i moves to the ">", and the loop's ++i continues after it.
        i = close;
    }
    return {out, {}};
}

} // namespace norvane
