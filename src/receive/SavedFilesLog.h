// SavedFilesLog: the auto-serve log of saved programs, an NC program the control can ask for.
// It is kept in memory from start-up and written to log.nc after every auto-save:
//   %  /  program number line  /  (SAVED FILES LOG)  /  entries, newest first  /  M30  /  %
// Each entry is "(" + PATH + " " + date + " " + time + " " + size + "CHARS)". When the log
// holds MaxLog entries after an insertion, the oldest is dropped, so it keeps MaxLog - 1
// entries. MaxLog values below 2 are taken as 2 (the log always keeps the newest entry).
//
// There is one log per user files directory for the whole process: every station serving from
// that directory records its saves in the same log, so "(L*)" lists the saves of every machine.
// Stations get it from a SavedFilesLogs registry. Entries are added and log.nc is written under
// a mutex, so stations on their own threads never lose one another's entries.
#pragma once

#include "station/ProgramFile.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <memory>

namespace norvane {

class SavedFilesLog
{
public:
    // The log written to `logPath` (the user files directory + "log.nc").
    explicit SavedFilesLog(QString logPath);

    const QString &path() const { return m_path; }
    // The log program as it stands.
    QStringList lines() const;
    // Adds an entry for a saved file (its size read from disk) and writes the log.
    FileResult log_saved_file(const QString &savedPath, const QString &logProgNumber, int maxLog,
                              const QDateTime &when = QDateTime::currentDateTime());
    // The entry text for a path, size and moment.
    static QString entry(const QString &path, qint64 size, const QDateTime &when);

private:
    const QString m_path;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// The saved-files logs of a process, one per user files directory. Owned by whoever runs the
// stations (the window, the headless server) and handed to each station.
class SavedFilesLogs
{
public:
    std::shared_ptr<SavedFilesLog> forDirectory(const QString &userDir);

private:
    QMutex m_mutex;
    QHash<QString, std::shared_ptr<SavedFilesLog>> m_logs;
};

} // namespace norvane
