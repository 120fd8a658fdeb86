/*
 * Decides, line by line, how a send walks the editor's program: a loop line jumps back to a
 * numbered block, and with subprograms on, M98 and M99 jump to a label line and back while M30
 * ends the send. Loop progress and a five-entry return stack persist between calls, so reset must
 * run before each send. Failures show a warning naming the line, then end or cancel.
 */
#include "ProgramFlow.h"

#include "nctext/Evaluator.h"
#include "station/Station.h"

#include <cmath>

namespace norvane {

namespace {

// The leading number of a loop field: optional sign and digits; 0 when there is none.
int leadingNumber(const QString &field)
{
    qsizetype n = 0;
    if (n < field.size() && (field[n] == u'-' || field[n] == u'+'))
        ++n;
    while (n < field.size() && field[n].isDigit())
        ++n;
    bool ok = false;
    // A bare sign does not parse, so "-" yields 0, as no digits do.
    const int v = field.left(n).toInt(&ok);
    return ok ? v : 0;
}

} // namespace

void ProgramFlow::reset()
{
    m_pass = -1;
    m_repeat = 0;
    m_depth = 0;
    m_lastCalled = 0;
}

QString ProgramFlow::lineText(int oneBased) const { return m_station.document().line(oneBased - 1); }

void ProgramFlow::message(const QString &first, const QString &line)
{
    m_station.panel().Mess(QStringLiteral("Norvane"), first + u'\n' + m_station.tr(T_IN) + u' ' + line,
                           Panel::MessKind::Warning);
}

ProgramFlow::Action ProgramFlow::apply(const QString &text, int &current, int count, bool subprograms)
{
    // Loop lines are handled before the subprogram switch, so loops work without UseSubprograms.
    if (text.startsWith(QLatin1StringView("(LOOP ")))
        return loopLine(text, current, count);
    if (!subprograms)
        return Action::Send;
    // Tested before M98 and M99, so a line also holding either is sent and ends the send.
    if (text.contains(QLatin1StringView("M30")))
        return Action::SendThenEnd;
    if (text.contains(QLatin1StringView("M98"))) {
        const Action a = callSubprogram(text, current, count);
        // A Send from the call (no positive P, or labels whose last one is nonzero) falls through,
        // so the line is still tested for M99.
        if (a != Action::Send)
            return a;
    }
    if (text.contains(QLatin1StringView("M99")))
        return returnFromSubprogram(text, current);
    return Action::Send;
}

ProgramFlow::Action ProgramFlow::loopLine(const QString &text, int &current, int count)
{
    // Count 2: the first meeting parses and jumps (pass -1), the second raises pass to 0 and
    // jumps, and the third finds 0 >= 0 and steps past, so the range went out three times. Count 0
    // never ends; -1 ends at the second meeting.
    if (m_repeat != 0 && m_pass >= m_repeat - 2) {
        m_pass = -1;
        m_repeat = 0;
        ++current;
        return Action::Jump;
    }
    if (m_repeat > 0)
        ++m_pass;
    QString body = text;
    const qsizetype close = body.indexOf(u')');
    if (close >= 0)
        body.remove(close, 1);
    // With the first ")" removed, this drops "(LOOP ", so "(LOOP 10,2)" leaves "10,2".
    body = body.mid(6);
    QString fields = body;
    fields.remove(u' ');
    const QStringList parts = fields.split(u',');
    int block = 0;
    m_repeat = 0;
    if (parts.size() < 23) { // 22 or more commas make both 0
        block = leadingNumber(parts.value(0));
        m_repeat = leadingNumber(parts.value(1));
    }
    const std::optional<int> line = findBlock(block, count);
    if (!line) {
        message(m_station.tr(T_BLOCK) + u' ' + body + u' ' + m_station.tr(T_NOT_FOUND), text);
        return Action::End;
    }
    current = *line;
    return Action::Jump;
}

std::optional<int> ProgramFlow::findBlock(int number, int count) const
{
    for (int i = 1; i < count; ++i) {
        const QString l = lineText(i);
        // Only a line with N as its first or second character is matched, by its N value rounded.
        if (l.size() >= 2 && (l[0] == u'N' || l[1] == u'N')) {
            if (int(std::lround(addressValue(u'N', l))) == number)
                return i;
        }
        // The M99 or M30 line is itself still checked before the search stops.
        if (l.contains(QLatin1StringView("M99")) || l.contains(QLatin1StringView("M30")))
            break;
    }
    return std::nullopt;
}

ProgramFlow::Action ProgramFlow::callSubprogram(const QString &text, int &current, int count)
{
    const int number = int(std::trunc(addressValue(u'P', text)));
    if (number <= 0)
        return Action::Send;
    bool anyLabel = false;
    int lastLabel = 0;
    for (int i = 1; i <= count; ++i) {
        QString l = lineText(i);
        qsizetype lead = 0;
        while (lead < l.size() && l[lead] == u' ')
            ++lead;
        l = l.mid(lead);
        // Blank and parenthesised lines are neither matched nor counted as labels.
        if (l.isEmpty() || l.startsWith(u'('))
            continue;
        int label;
        if (l.startsWith(u'O'))
            label = int(std::trunc(addressValue(u'O', l)));
        else if (l.startsWith(u':'))
            label = int(std::trunc(addressValue(u':', l)));
        else
            continue;
        anyLabel = true;
        lastLabel = label;
        if (label != number)
            continue;
        m_lastCalled = number;
        if (m_depth >= 5) {
            message(m_station.tr(T_SUBPROGRAM) + u' ' + QString::number(number) + u' ' +
                        m_station.tr(T_NESTED_TOO_DEEP),
                    text);
            return Action::Cancel;
        }
        m_stack[m_depth++] = current;
        // The stored return point is the M98 line; the send resumes after the label.
        current = i + 1;
        return Action::Jump;
    }
    // Here labels exist and the last one is nonzero, so the call goes out unchanged.
    if (!anyLabel || lastLabel == 0) {
        message(m_station.tr(T_SUBPROGRAM) + u' ' + QString::number(number) + u' ' +
                    m_station.tr(T_NOT_FOUND),
                text);
        return Action::Cancel;
    }
    return Action::Send; // the control may hold the subprogram itself
}

ProgramFlow::Action ProgramFlow::returnFromSubprogram(const QString &text, int &current)
{
    if (m_depth >= 1 && m_depth <= 5) {
        // Resumes on the line after the stored M98 line.
        current = m_stack[--m_depth] + 1;
        return Action::Jump;
    }
    message(m_station.tr(T_CANT_RETURN_FROM_SUBPROGRAM) + u' ' + QString::number(m_lastCalled), text);
    return Action::End;
}

} // namespace norvane
