#include "SavedFilesLog.h"

#include <QFileInfo>
#include <QLocale>

namespace norvane {

SavedFilesLog::SavedFilesLog()
    : m_lines{QStringLiteral("%"), QStringLiteral("()"), QStringLiteral("(SAVED FILES LOG)"), QStringLiteral("M30"),
              QStringLiteral("%")}
{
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
                                         const QString &logPath, const QDateTime &when)
{
    const int limit = qMax(2, maxLog);
    m_lines[1] = logProgNumber.isEmpty() ? QStringLiteral("()") : logProgNumber;
    m_lines.insert(3, entry(savedPath, QFileInfo(savedPath).size(), when));
    if (m_lines.size() > limit + 4)
        m_lines.removeAt(limit + 2);
    return ProgramFile::save(logPath, m_lines);
}

} // namespace norvane
