/*
 * Writes each received line straight to a file descriptor with POSIX calls, so lines outlive a
 * crash of the program. start() opens the journal, on its first call first renaming any non-empty
 * leftover; append() writes and syncs on a time basis; close() syncs and closes; discard() also
 * deletes the file. The first failure blocks appends until the next start().
 */
#include "RecoveryJournal.h"

#include "config/AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace norvane {

namespace {
// append() calls sync() only once this many milliseconds have passed since the last sync.
constexpr qint64 kSyncIntervalMs = 250;

// Reads errno as the last system call left it, so call it straight after the failing call.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }
} // namespace

RecoveryJournal::~RecoveryJournal() { close(); }

QString RecoveryJournal::pathFor(const QString &userDir, const QString &machine)
{
    // Any character but a letter, digit, "-" or "_" becomes "_": "Mill 2/A" gives
    // "recovery-Mill_2_A.nc", and an empty name gives "recovery-Default.nc".
    QString safe;
    for (const QChar c : machine)
        safe += (c.isLetterOrNumber() || c == u'-' || c == u'_') ? c : QChar(u'_');
    if (safe.isEmpty())
        safe = QStringLiteral("Default");
    return userDir + QStringLiteral("recovery-") + safe + QStringLiteral(".nc");
}

QString RecoveryJournal::keptPathFor(const QString &journalPath)
{
    const QFileInfo fi(journalPath);
    QString machine = fi.completeBaseName();
    if (machine.startsWith(QStringLiteral("recovery-")))
        machine = machine.mid(QStringLiteral("recovery-").size());
    // Milliseconds in the time keep two kept journals of one machine apart within the same second.
    return fi.path() + QStringLiteral("/unsaved-") + machine + u'-' +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
           QStringLiteral(".nc");
}

bool RecoveryJournal::start(const QString &path, QString *error)
{
    // m_path is set only past the rename, so after a failed rename the next start() again treats
    // the file as an earlier run's.
    const bool firstStart = m_path.isEmpty();
    close();
    m_leftover.clear();
    if (firstStart && QFileInfo(path).size() > 0) {
        // Lines an earlier run received and never saved: they are kept, not emptied.
        const QString kept = keptPathFor(path);
        if (!QFile::rename(path, kept)) {
            m_error =
                path + QStringLiteral(": cannot keep the program left by an earlier reception as ") + kept;
            if (error)
                *error = m_error;
            return false;
        }
        m_leftover = kept;
    }
    m_path = path;
    m_error.clear();
    m_errorReported = false;
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_error = path + QStringLiteral(": ") + systemError();
        if (error)
            *error = m_error;
        return false;
    }
    m_sinceSync.start();
    return true;
}

void RecoveryJournal::fail()
{
    if (m_error.isEmpty())
        m_error = m_path + QStringLiteral(": ") + systemError();
}

bool RecoveryJournal::append(const QString &line)
{
    // After a failure the journal may end in a part of a line: nothing more is added to it, so
    // what it holds is at least a true beginning of the program.
    if (m_fd < 0 || !m_error.isEmpty())
        return false;
    QByteArray bytes = line.toLatin1();
    bytes += "\r\n";
    if (!writeAllChecked(m_fd, bytes.constData(), bytes.size())) {
        fail();
        return false;
    }
    if (m_sinceSync.elapsed() >= kSyncIntervalMs)
        return sync();
    return true;
}

bool RecoveryJournal::sync()
{
    if (m_fd < 0)
        return m_error.isEmpty();
    if (::fdatasync(m_fd) != 0)
        fail();
    m_sinceSync.restart();
    return m_error.isEmpty();
}

bool RecoveryJournal::close()
{
    if (m_fd >= 0) {
        sync();
        ::close(m_fd);
        m_fd = -1;
    }
    return m_error.isEmpty();
}

void RecoveryJournal::discard()
{
    close();
    // m_path stays set, so a later start() does not take a new file of this name for a leftover.
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

QString RecoveryJournal::takeErrorToReport()
{
    if (m_error.isEmpty() || m_errorReported)
        return QString();
    m_errorReported = true;
    return m_error;
}

} // namespace norvane
