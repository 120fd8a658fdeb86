// RecoveryJournal: a received program never lives only in memory. Every completed line is
// appended to a journal file in the user files directory as it arrives, written through to the
// operating system at once (a crash of the program loses nothing) and synced to the disk at
// least every quarter second and when the reception ends (a power cut loses at most that).
// The journal is emptied when the next reception starts and removed once the program has been
// saved.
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

    // Starts a new journal (an old one of that name is emptied). Returns false with a reason.
    bool start(const QString &path, QString *error = nullptr);
    // Appends one line (Latin-1) with CR LF. A failure is remembered and reported once.
    bool append(const QString &line);
    // Syncs what was written to the disk.
    void sync();
    // Closes and removes the journal (the program is safe elsewhere).
    void discard();
    // Closes the journal and keeps it.
    void close();

    bool isOpen() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }
    const QString &error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_path;
    QString m_error;
    QElapsedTimer m_sinceSync;
};

} // namespace norvane
