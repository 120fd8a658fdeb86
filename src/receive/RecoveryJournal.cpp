#include "RecoveryJournal.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace norvane {

namespace {
constexpr qint64 kSyncIntervalMs = 250;

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }
} // namespace

RecoveryJournal::~RecoveryJournal() { close(); }

QString RecoveryJournal::pathFor(const QString &userDir, const QString &machine)
{
    QString safe;
    for (const QChar c : machine)
        safe += (c.isLetterOrNumber() || c == u'-' || c == u'_') ? c : QChar(u'_');
    if (safe.isEmpty())
        safe = QStringLiteral("Default");
    return userDir + QStringLiteral("recovery-") + safe + QStringLiteral(".nc");
}

bool RecoveryJournal::start(const QString &path, QString *error)
{
    close();
    m_path = path;
    m_error.clear();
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

bool RecoveryJournal::append(const QString &line)
{
    if (m_fd < 0)
        return false;
    QByteArray bytes = line.toLatin1();
    bytes += "\r\n";
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (m_error.isEmpty())
                m_error = m_path + QStringLiteral(": ") + systemError();
            return false;
        }
        p += n;
        left -= n;
    }
    if (m_sinceSync.elapsed() >= kSyncIntervalMs)
        sync();
    return true;
}

void RecoveryJournal::sync()
{
    if (m_fd >= 0) {
        ::fdatasync(m_fd);
        m_sinceSync.restart();
    }
}

void RecoveryJournal::close()
{
    if (m_fd >= 0) {
        ::fdatasync(m_fd);
        ::close(m_fd);
        m_fd = -1;
    }
}

void RecoveryJournal::discard()
{
    close();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

} // namespace norvane
