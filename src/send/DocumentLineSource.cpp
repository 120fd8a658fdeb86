/*
 * Feeds the editor's lines to a send one at a time. begin() fixes the start line, the line count
 * and whether subprogram rules apply; next() then walks forward, letting ProgramFlow decide for
 * each line whether to send, jump, end or cancel.
 */
#include "DocumentLineSource.h"

#include "nctext/ControlString.h"
#include "station/Station.h"

namespace norvane {

DocumentLineSource::DocumentLineSource(Station &station) : m_station(station), m_flow(station) {}

bool DocumentLineSource::begin()
{
    const Profile &p = m_station.profile();
    NcDocument &doc = m_station.document();
    m_flow.reset();
    // A by-line send applies the loop rule only.
    m_subprograms = p.UseSubprograms && p.outputMethod() != OutputMethod::ByLine;
    m_current = p.SelectStart ? doc.caretLine() + 1 : 1;
    m_count = doc.lineCount();
    // Returns false for an empty editor, so no send starts.
    return m_count > 0;
}

LineSource::Line DocumentLineSource::next()
{
    const Profile &p = m_station.profile();
    NcDocument &doc = m_station.document();
    while (m_current <= m_count) {
        doc.setActiveLine(m_current - 1);
        const QString text = doc.line(m_current - 1);
        if (p.StripBlankLines && text.isEmpty()) {
            ++m_current;
            continue;
        }
        bool endAfter = false;
        switch (m_flow.apply(text, m_current, m_count, m_subprograms)) {
        // Jump goes round the loop again without advancing m_current here.
        case ProgramFlow::Action::Jump: continue;
        case ProgramFlow::Action::End: m_current = m_count + 1; return {};
        case ProgramFlow::Action::Cancel: m_current = m_count + 1; return Line::cancel();
        case ProgramFlow::Action::SendThenEnd: endAfter = true; break;
        case ProgramFlow::Action::Send: break;
        }
        Line line = Line::send(toWireText(text), m_current == m_count, endAfter);
        // After SendThenEnd the source is at its end, so the next call gives an empty line.
        m_current = endAfter ? m_count + 1 : m_current + 1;
        return line;
    }
    return {};
}

} // namespace norvane
