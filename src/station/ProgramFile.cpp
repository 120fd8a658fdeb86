#include "ProgramFile.h"

#include "config/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace norvane {

ProgramText ProgramFile::split(const QByteArray &bytes)
{
    ProgramText t;
    qsizetype crlf = 0, lf = 0;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r')
            continue;
        t.lines.append(QString::fromLatin1(bytes.constData() + start, i - start));
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') {
            ++crlf;
            ++i;
        } else if (c == '\n') {
            ++lf;
        }
        start = i + 1;
    }
    if (start < n)
        t.lines.append(QString::fromLatin1(bytes.constData() + start, n - start));
    t.lineEnd = lf > crlf ? QByteArray("\n") : QByteArray("\r\n");
    return t;
}

QByteArray ProgramFile::join(const QStringList &lines, const QByteArray &lineEnd)
{
    qsizetype size = 0;
    for (const QString &l : lines)
        size += l.size() + lineEnd.size();
    QByteArray out;
    out.reserve(size);
    for (const QString &l : lines) {
        out += l.toLatin1();
        out += lineEnd;
    }
    return out;
}

FileResult ProgramFile::load(const QString &path, ProgramText *out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {false, path + QStringLiteral(": ") + f.errorString()};
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return {false, path + QStringLiteral(": ") + f.errorString()};
    *out = split(bytes);
    return {};
}

FileResult ProgramFile::save(const QString &path, const QStringList &lines, const QByteArray &lineEnd)
{
    QString error;
    if (!writeFileAtomically(path, join(lines, lineEnd), &error))
        return {false, error};
    return {};
}

QString ProgramFile::machinePath(const QString &name)
{
    QString p = name;
    p.replace(u'\\', u'/');
    return p;
}

QString ProgramFile::fileNamePart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString ProgramFile::resolveCaseInsensitive(const QString &path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const bool absolute = path.startsWith(u'/');
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString resolved = absolute ? QStringLiteral("/") : QString();
    bool matching = true;
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        QString chosen = part;
        const QString dirPath = resolved.isEmpty() ? QStringLiteral(".") : resolved;
        if (matching && !QFileInfo::exists(resolved + part)) {
            const QStringList entries =
                QDir(dirPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            QString match;
            int count = 0;
            for (const QString &e : entries) {
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    match = e;
                    ++count;
                }
            }
            if (count == 1)
                chosen = match;
            else
                matching = false;
        }
        resolved += chosen;
        if (i + 1 < parts.size())
            resolved += u'/';
    }
    if (path.endsWith(u'/') && !resolved.endsWith(u'/'))
        resolved += u'/';
    return resolved;
}

} // namespace norvane
