// SavedFilesLog: the auto-serve log of saved programs, an NC program the control can ask for.
// It is kept in memory from start-up and written to log.nc after every auto-save:
//   %  /  program number line  /  (SAVED FILES LOG)  /  entries, newest first  /  M30  /  %
// Each entry is "(" + PATH + " " + date + " " + time + " " + size + "CHARS)". When the log
// holds MaxLog entries after an insertion, the oldest is dropped, so it keeps MaxLog - 1
// entries. MaxLog values below 2 are taken as 2 (the log always keeps the newest entry).
#pragma once

#include "station/ProgramFile.h"

#include <QDateTime>
#include <QStringList>

namespace norvane {

class SavedFilesLog
{
public:
    SavedFilesLog();

    const QStringList &lines() const { return m_lines; }
    // Adds an entry for a saved file (its size read from disk) and writes the log to `logPath`.
    FileResult log_saved_file(const QString &savedPath, const QString &logProgNumber, int maxLog,
                              const QString &logPath, const QDateTime &when = QDateTime::currentDateTime());
    // The entry text for a path, size and moment.
    static QString entry(const QString &path, qint64 size, const QDateTime &when);

private:
    QStringList m_lines;
};

} // namespace norvane
