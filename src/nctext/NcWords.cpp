/*
 * Reads and rewrites the words of one NC line: it finds the comment span, strips or re-spaces the
 * text around it, and reads or replaces the number run after an address. Most operations split the
 * line with commentSpan (through GetComment_S and StripComment_S), work on the part without the
 * comment, then append the comment at the end, so a comment in mid-line moves to the end. Values
 * are read through evaluate and written through the NumberText functions; numberTextFits decides
 * whether a value is written at all.
 */
#include "NcWords.h"

#include "Evaluator.h"
#include "NumberText.h"

#include <QLocale>

#include <cmath>

namespace norvane {

namespace {

// [start, end) of the line's comment; start < 0 when it has no usable comment.
struct Span
{
    qsizetype start = -1, end = -1;
};

// The comment runs from the first "(" to the first ")": "G1 (A) X1 (B)" gives [3, 6), so only
// "(A)" counts. "X) (A" gives no comment because its ")" comes first.
Span commentSpan(const QString &line)
{
    const qsizetype open = line.indexOf(u'(');
    if (open < 0)
        return {};
    const qsizetype close = line.indexOf(u')');
    if (close < 0)
        return {open, line.size()};
    if (close < open)
        return {};
    return {open, close + 1};
}

// First occurrence of a non-empty address, -1 otherwise.
qsizetype findAddress(const QString &line, const QString &address)
{
    return address.isEmpty() ? -1 : line.indexOf(address, 0, Qt::CaseSensitive);
}

// Leading and trailing characters up to code 32 removed.
QString trimControl(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 32)
        ++b;
    while (e > b && text[e - 1].unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

// The implied-decimal-point text of ChangeV_S.
QString impliedDecimalText(double value, int decimals)
{
    QString text = fixedNumberText(value, decimals);
    // The decimals case drops the point and a lone leading zero: 0.05 with two decimals goes
    // "0.05", ".05", "05". With no decimals the fixed text has no "." to remove.
    if (decimals > 0) {
        if (text.startsWith(QLatin1StringView("0.")))
            text.remove(0, 1);
        else if (text.startsWith(QLatin1StringView("-0.")))
            text.remove(1, 1);
        text.remove(text.indexOf(u'.'), 1);
    }
    return text.trimmed();
}

} // namespace

bool isNumberChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || u == u'\t' || u == u'*' || u == u'+' || u == u'-' || u == u'.' ||
           u == u'/';
}

qsizetype numberRunLength(const QString &text, qsizetype from)
{
    qsizetype n = from;
    while (n < text.size() && isNumberChar(text[n]))
        ++n;
    return n - from;
}

QString GetComment_S(const QString &Line)
{
    const Span s = commentSpan(Line);
    return s.start < 0 ? QString() : Line.mid(s.start, s.end - s.start);
}

QString StripComment_S(const QString &Line)
{
    const Span s = commentSpan(Line);
    if (s.start < 0)
        return Line;
    QString out = Line;
    out.remove(s.start, s.end - s.start);
    return out;
}

QString StripSpaces_S(const QString &Line)
{
    if (Line.isEmpty())
        return Line;
    // Blanks are removed only outside the comment, and the comment moves to the end: "G1 (A B) X
    // 1" gives "G1X1(A B)".
    QString rest = StripComment_S(Line);
    rest.remove(u' ');
    return rest + GetComment_S(Line);
}

QString spaceAddresses(const QString &text)
{
    QString spaced;
    spaced.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A blank goes before every capital that lacks one, then the second pass shortens blank
        // runs to one: "G1X10  Y5" gives "G1 X10 Y5". A capital at index 0 gets no blank.
        if (i > 0 && c >= u'A' && c <= u'Z' && text[i - 1] != u' ')
            spaced += u' ';
        spaced += c;
    }
    QString out;
    out.reserve(spaced.size());
    for (const QChar c : std::as_const(spaced))
        if (!(c == u' ' && out.endsWith(u' ')))
            out += c;
    return out;
}

QString AddSpaces_S(const QString &Line)
{
    if (Line.isEmpty())
        return Line;
    return spaceAddresses(StripComment_S(Line)) + GetComment_S(Line);
}

bool HasAddress_S(const QString &Address, const QString &Line)
{
    // The address is upper-cased with the default locale, but the line is searched without its
    // comment, so an address written only inside the comment is not found.
    return findAddress(StripComment_S(Line), QLocale().toUpper(Address)) >= 0;
}

double GetValue_S(const QString &Address, const QString &S)
{
    if (Address.isEmpty())
        return kNoValue;
    const QString withoutComment = StripComment_S(S);
    if (withoutComment.isEmpty())
        return kNoValue;
    const QString address = QLocale().toUpper(Address);
    // Blanks are removed before the search so that "X 10" reads as 10, and the run may be an
    // expression: "X10/4" gives 2.5.
    const QString line = StripSpaces_S(withoutComment);
    const qsizetype at = findAddress(line, address);
    if (at < 0)
        return kNoValue;
    const qsizetype from = at + address.size();
    const qsizetype run = numberRunLength(line, from);
    if (run == 0)
        return kNoValue;
    // A run that does not parse (such as "10*") gives the evaluator's 0, not kNoValue.
    return evaluate(line.mid(from, run));
}

QString FormatNumber(double Value)
{
    QString text = fixedNumberText(Value, 4);
    // Trailing zeros go after rounding to four places: -0.00004 becomes "0.0000" (no minus sign
    // for a zero), then "0.", then "0.0".
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text += u'0';
    return text;
}

QString ReplaceValue_S(const QString &Address, double Value, const QString &Line)
{
    // Unlike the other operations, the comment is not split off here, so an address that first
    // occurs inside the comment is the one rewritten.
    const qsizetype at = findAddress(Line, Address);
    if (at < 0 || !numberTextFits(Value))
        return Line;
    // The value text is taken to begin one character after the position where the address was
    // found.
    const qsizetype valueAt = at + 1;
    const qsizetype tailAt = valueAt + numberRunLength(Line, valueAt);
    return Line.left(valueAt) + FormatNumber(Value) + Line.mid(tailAt);
}

QString Remove_S(const QString &Address, const QString &Line)
{
    QString rest = Line;
    QString comment;
    if (Line.contains(u'(')) {
        comment = GetComment_S(Line);
        rest = StripComment_S(Line);
        // An address of "(" removes just the comment. A line with a "(" but no usable comment
        // keeps rest equal to the whole line and an empty comment.
        if (Address == QLatin1StringView("("))
            return rest;
    }
    const qsizetype at = findAddress(rest, Address);
    if (at < 0)
        return Line;
    // The character just before the address goes too: in "G1 X10 Y5", removing "X" keeps "G1" and
    // " Y5", which gives "G1 Y5".
    const QString front = rest.left(qMax<qsizetype>(0, at - 1));
    const qsizetype tailAt = at + 1 + numberRunLength(rest, at + 1);
    return trimControl(front + rest.mid(tailAt) + comment);
}

QString Front_S(const QString &S, const QString &Line) { return S + Line; }

QString Rear_S(const QString &S, const QString &Line) { return Line + S; }

QString ChangeV_S(const QString &Address, double OldValue, double NewValue, int NumFormat, const QString &S)
{
    int decimals = -1; // general number text
    int mode = NumFormat;
    // Example: 203 gives two decimals and mode 3, and 905 gives no decimals and mode 5.
    if (NumFormat >= 900) {
        decimals = 0;
        mode = NumFormat - 900;
    } else if (NumFormat >= 400) {
        decimals = 4;
        mode = NumFormat - 400;
    } else if (NumFormat >= 100) {
        decimals = NumFormat / 100;
        mode = NumFormat % 100;
    }

    QString line = S;
    QString comment;
    // Mode 4 keeps the comment in place, so an address inside it can be found and rewritten.
    if (mode != 4 && S.contains(u'(')) {
        comment = GetComment_S(S);
        line = StripComment_S(S);
    }

    const qsizetype at = findAddress(line, Address);
    // Outside mode 4, a "(" left after the first comment is removed (a second comment, or a ")"
    // before the first "(") blocks any change.
    if (at >= 0 && (mode == 4 || !line.contains(u'('))) {
        const qsizetype valueAt = at + Address.size();
        const qsizetype run = numberRunLength(line, valueAt);
        // An address with no value text evaluates the empty run as 0, so mode 0 with OldValue 0
        // matches it.
        const double old = evaluate(line.mid(valueAt, run));
        bool change = false;
        double value = NewValue;
        switch (mode) {
        case 0: change = old == OldValue; break;
        case 1:
        case 4: change = true; break;
        case 2: change = old < OldValue; break;
        case 3: change = old > OldValue; break;
        case 5:
            change = true;
            // Mode 5 writes the old value back, so only its format changes.
            value = old;
            break;
        default: break;
        }
        // The implied-decimal text is the value times 10^decimals written as an integer.
        const double written = decimals < 0 ? value : value * std::pow(10.0, decimals);
        // The check uses the scaled value because that is the number the implied-decimal text
        // shows. Nothing is written when it would not read back.
        if (change && numberTextFits(written)) {
            const QString text =
                decimals < 0 ? generalNumberText(value) : impliedDecimalText(value, decimals);
            line = line.left(valueAt) + text + line.mid(valueAt + run);
        }
    }
    // The comment split off earlier is appended at the end whether or not the value changed.
    return line + comment;
}

} // namespace norvane
