/*
 * Turns a SiblingWalk into send lines. begin() reads the control kind and positions the walk at 0.
 * Each next() then advances past the line it gave before, checks for the end and takes the current
 * line, skipping lines that the sibling handles itself.
 */
#include "DripFeedLineSource.h"

#include "nctext/ControlString.h"
#include "station/Station.h"

namespace norvane {

DripFeedLineSource::DripFeedLineSource(Station &station, std::unique_ptr<SiblingWalk> walk)
    : m_station(station), m_walk(std::move(walk))
{
}

bool DripFeedLineSource::failed()
{
    // Keeps the walk's error, ends the feed and returns false, so "call || failed()" yields the
    // call's own success.
    m_error = m_walk->lastError();
    m_atEnd = true;
    return false;
}

bool DripFeedLineSource::beginWalk() { return m_walk->begin(QString()) || failed(); }

bool DripFeedLineSource::begin()
{
    m_hasTaken = false;
    m_atEnd = false;
    if (!m_walk->controlKind(&m_controlKind))
        return failed();
    return m_walk->position(0) || failed();
}

bool DripFeedLineSource::dropped(const QString &line, int controlKind)
{
    if (controlKind == 2)
        return line.contains(QLatin1StringView("CALL")) || line.contains(QLatin1StringView("RTS"));
    return line.contains(QLatin1StringView("M99")) || line.contains(QLatin1StringView("M98"));
}

LineSource::Line DripFeedLineSource::next()
{
    for (;;) {
        // The advance waits until the following call, so the walk stays on a line until that line
        // has been sent.
        if (m_hasTaken) {
            // The line taken last has gone out: it stays on the status line while the sibling
            // moves on.
            if (!m_taken.isEmpty())
                m_station.panel().note(m_taken);
            m_taken.clear();
            m_hasTaken = false;
            if (!m_walk->advance()) {
                failed();
                return Line::cancel();
            }
        }
        bool end = true;
        if (!m_walk->atEnd(&end)) {
            failed();
            return Line::cancel();
        }
        if (end) {
            m_atEnd = true;
            return {};
        }
        QString line;
        if (!m_walk->currentLine(&line)) {
            failed();
            return Line::cancel();
        }
        m_hasTaken = true;
        m_walk->prefetchNext();
        // Example: "M99" is dropped with control kind 0, while with kind 2 only lines holding CALL
        // or RTS are. Skipped lines still pump events and honour the cancel flag.
        if (line.isEmpty() || dropped(line, m_controlKind)) {
            // Every round of the walk gives events their turn, sent or not.
            m_station.pump();
            if (m_station.flags().cancel)
                return Line::cancel();
            continue;
        }
        m_taken = line;
        // The last-line flag is never set here; the end is known only from the walk.
        return Line::send(toWireText(line), false);
    }
}

} // namespace norvane
