// RecoveryJournal: a received program never lives only in memory. Every completed line is
// appended to a journal file in the user files directory as it arrives, written through to the
// operating system at once (a crash of the program loses nothing) and synced to the disk at
// least every quarter second and when the reception ends (a power cut loses at most that).
// The journal is emptied when the next reception of the same run starts and removed only once the
// program has been saved and the saved file is known to be complete. A journal left by an earlier
// run (a crash, Ctrl+C, a kill) is never emptied: the first start of a run keeps it as
// "unsaved-<machine>-<time>.nc" beside it. Every write and sync is checked: after
// a failure (a full disk) the journal is known to be incomplete, takes no more lines, and says
// why once.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

namespace norvane {

class RecoveryJournal
{
public:
    RecoveryJournal() = default;
    ~RecoveryJournal();
    RecoveryJournal(const RecoveryJournal &) = delete;
    RecoveryJournal &operator=(const RecoveryJournal &) = delete;

    // The journal of one machine: "<user files>/recovery-<machine>.nc".
    static QString pathFor(const QString &userDir, const QString &machine);

    // Where a journal's program is kept when it cannot be saved or was left by an earlier run:
    // "<user files>/unsaved-<machine>-<time>.nc".
    static QString keptPathFor(const QString &journalPath);

    // Starts a new journal. An old one of that name is emptied when this object wrote it; one
    // left by an earlier run is first kept under keptPathFor() (see leftover()). Returns false
    // with a reason.
    bool start(const QString &path, QString *error = nullptr);
    // The path under which the first start() kept an earlier run's journal; empty when there
    // was none (or it could not be renamed: then the journal was not started, see start()).
    const QString &leftover() const { return m_leftover; }
    // Appends one line (Latin-1) with CR LF. False when the line is not in the journal.
    bool append(const QString &line);
    // Syncs what was written to the disk; false when the sync failed.
    bool sync();
    // Closes and removes the journal (the program is safe elsewhere).
    void discard();
    // Closes the journal and keeps it; false when the last sync failed.
    bool close();
    // Every line appended since start() is in the journal on the disk, as far as anyone can tell.
    bool complete() const { return m_error.isEmpty(); }
    // The first failure, once ("path: reason"); empty when there is nothing new to report.
    QString takeErrorToReport();

    bool isOpen() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }
    const QString &error() const { return m_error; }

private:
    void fail();

    int m_fd = -1;
    QString m_path;
    QString m_leftover;
    QString m_error;
    bool m_errorReported = false;
    QElapsedTimer m_sinceSync;
};

} // namespace norvane
