/*
 * Reads the file one line per next() and counts the raw bytes taken. A read error becomes a single
 * error message and a Cancel line.
 */
#include "FileLineSource.h"

#include "station/Station.h"

namespace norvane {

FileLineSource::FileLineSource(Station &station, const QString &path) : m_station(station), m_file(path) {}

bool FileLineSource::open() { return m_file.open(QIODevice::ReadOnly); }

LineSource::Line FileLineSource::next()
{
    if (m_failed || m_file.atEnd())
        return {};
    const QByteArray text = m_file.readLine();
    if (m_file.error() != QFileDevice::NoError) {
        m_failed = true;
        m_station.panel().Mess(QStringLiteral("Norvane"), m_file.fileName() + u'\n' + m_file.errorString(),
                               Panel::MessKind::Error);
        return Line::cancel();
    }
    // The count includes each line's end bytes, since readLine keeps them.
    m_chars += text.size();
    // The last-line flag is set when this read reached the end of the file.
    return Line::send(text, m_file.atEnd());
}

} // namespace norvane
