#include "SavedFilesLog.h"

#include <QFileInfo>
#include <QLocale>

namespace norvane {

SavedFilesLog::SavedFilesLog(QString logPath)
    : m_path(std::move(logPath)), m_lines{QStringLiteral("%"), QStringLiteral("()"),
                                          QStringLiteral("(SAVED FILES LOG)"), QStringLiteral("M30"),
                                          QStringLiteral("%")}
{
}

QStringList SavedFilesLog::lines() const
{
    const QMutexLocker lock(&m_mutex);
    return m_lines;
}

QString SavedFilesLog::entry(const QString &path, qint64 size, const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    // Short date as the system writes it; the time with seconds, without a time zone (a zone
    // name would put letters and signs into an NC comment).
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    const QString time = when.time().toString(QStringLiteral("HH:mm:ss"));
    return u'(' + path.toUpper() + u' ' + date + u' ' + time + u' ' + QString::number(size) +
           QStringLiteral("CHARS)");
}

FileResult SavedFilesLog::log_saved_file(const QString &savedPath, const QString &logProgNumber, int maxLog,
                                         const QDateTime &when)
{
    const int limit = qMax(2, maxLog);
    const QString added = entry(savedPath, QFileInfo(savedPath).size(), when);
    // The file is written under the lock too: the last write always holds every entry.
    const QMutexLocker lock(&m_mutex);
    m_lines[1] = logProgNumber.isEmpty() ? QStringLiteral("()") : logProgNumber;
    m_lines.insert(3, added);
    // Machines sharing the log may have different limits: the saving machine's limit applies.
    while (m_lines.size() > limit + 4)
        m_lines.removeAt(limit + 2);
    return ProgramFile::save(m_path, m_lines);
}

std::shared_ptr<SavedFilesLog> SavedFilesLogs::forDirectory(const QString &userDir)
{
    const QMutexLocker lock(&m_mutex);
    std::shared_ptr<SavedFilesLog> &log = m_logs[userDir];
    if (!log)
        log = std::make_shared<SavedFilesLog>(userDir + QStringLiteral("log.nc"));
    return log;
}

} // namespace norvane
