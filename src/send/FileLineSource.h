// FileLineSource: a text file streamed from disk line by line (Direct File), so that a program
// of any size goes out without being loaded into the editor. Lines go out as they are in the
// file (no blank-line, loop or subprogram rules); the line end is dropped by the encoder. A read
// failure part-way through stops the send as cancelled with the system's reason, never as a
// finished program.
#pragma once

#include "LineSource.h"

#include <QFile>

namespace norvane {

class Station;

class FileLineSource : public LineSource
{
public:
    FileLineSource(Station &station, const QString &path);

    // Opens the file; false when it cannot be read.
    bool open();
    bool begin() override { return true; }
    Line next() override;
    bool atEnd() const override { return m_failed || m_file.atEnd(); }
    qint64 charsTaken() const override { return m_chars; }

private:
    Station &m_station;
    QFile m_file;
    qint64 m_chars = 0;
    bool m_failed = false;
};

} // namespace norvane
