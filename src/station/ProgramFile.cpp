/*
 * Loads, splits, joins and saves NC program files, and turns names from a control into paths on
 * disk. load() reads the bytes and hands them to split(), which also reports which line end
 * dominates; save() builds the bytes with join() and writes them through writeFileAtomically.
 * resolveCaseInsensitive() and resolveInside() walk a path one part at a time and match each
 * missing part against its folder's entries without regard to case. resolveInside() also checks
 * every part with checkPart() and measures every symbolic link against the folder's canonical path
 * through isWithin().
 */
#include "ProgramFile.h"

#include "config/AtomicFile.h"
#include "document/LineSplitter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace norvane {

ProgramText ProgramFile::split(const QByteArray &bytes)
{
    ProgramText t;
    LineSplitter lines(bytes, LineSplitter::Endings::Any, LineSplitter::Tail::File);
    // maxLines() sets the capacity in advance, so appending never reallocates.
    t.lines.reserve(lines.maxLines());
    qsizetype crlf = 0, lf = 0;
    for (LineSplitter::Line l; lines.next(l);) {
        t.lines.append(QString::fromLatin1(lines.text(l)));
        // A two-byte end counts as CR LF, and an end of "\n" as LF; a lone CR counts toward
        // neither.
        if (l.endLength == 2)
            ++crlf;
        else if (lines.ending(l) == "\n")
            ++lf;
    }
    // LF wins only with a strict majority: two LF and two CR LF lines give "\r\n", and so does a
    // file with no line ends.
    t.lineEnd = lf > crlf ? QByteArray("\n") : QByteArray("\r\n");
    return t;
}

QByteArray ProgramFile::join(const QStringList &lines, const QByteArray &lineEnd)
{
    // Each character is one Latin-1 byte, so this count is the exact output size.
    qsizetype size = 0;
    for (const QString &l : lines)
        size += l.size() + lineEnd.size();
    QByteArray out;
    out.reserve(size);
    for (const QString &l : lines) {
        // Every line, the last one included, gets lineEnd.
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
    // A read can fail after the open succeeded; in that case `out` is left untouched.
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
    // An existing path, or an empty one, is returned exactly as given.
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
        // Only a part missing as spelled is searched for. Once a part has no unique match (none or
        // several), matching stops and every later part is kept as given. A relative path is
        // listed from ".".
        if (matching && !QFileInfo::exists(resolved + part)) {
            const QStringList entries = QDir(dirPath).entryList(QDir::AllEntries | QDir::Hidden |
                                                                QDir::System | QDir::NoDotAndDotDot);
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
    // split() with SkipEmptyParts drops a trailing "/", so it is put back here.
    if (path.endsWith(u'/') && !resolved.endsWith(u'/'))
        resolved += u'/';
    return resolved;
}

namespace {

// Entries of `dir` equal to `part` when case is ignored.
QStringList caseInsensitiveMatches(const QString &dir, const QString &part)
{
    QStringList found;
    const QStringList entries =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &e : entries)
        if (e.compare(part, Qt::CaseInsensitive) == 0)
            found.append(e);
    return found;
}

NameRefusal checkPart(const QString &part)
{
    // "." and ".." would leave or stay in the folder rather than name a file in it.
    if (part == QLatin1StringView(".") || part == QLatin1StringView(".."))
        return NameRefusal::Outside;
    if (part.startsWith(u'.'))
        return NameRefusal::Hidden;
    for (const QChar c : part)
        if (c.unicode() < 32 || c.unicode() == 127)
            return NameRefusal::Hidden;
    return NameRefusal::None;
}

} // namespace

bool ProgramFile::isWithin(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // The root folder holds every absolute path.
    if (folder == QLatin1StringView("/"))
        return path.startsWith(u'/');
    // The character after the folder must be "/": "/data/ab" is not within "/data/a".
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

ConfinedPath ProgramFile::resolveInside(const QString &folder, const QString &relative, bool forWrite)
{
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    // No parts at all, or a folder that is not absolute or lacks its trailing "/", is refused as
    // Hidden (no name).
    if (parts.isEmpty() || !folder.startsWith(u'/') || !folder.endsWith(u'/'))
        return {{}, NameRefusal::Hidden};
    for (const QString &part : parts)
        if (const NameRefusal r = checkPart(part); r != NameRefusal::None)
            return {{}, r};

    // Links are judged by where they lead, against the folder as it really is on disk.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    QString resolved = folder;
    bool matching = true; // false once a part names nothing on disk: the rest is new
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        QString chosen = parts[i];
        if (matching) {
            const QFileInfo exact(resolved + chosen);
            // A link whose target is missing reads as not existing, yet it is kept as spelled so
            // that the link check below judges it.
            if (!exact.exists() && !exact.isSymLink()) {
                const QStringList found = caseInsensitiveMatches(resolved, chosen);
                // "Part.nc" and "PART.NC" both present: no choice is made.
                if (found.size() > 1)
                    return {{}, NameRefusal::CaseClash};
                if (found.size() == 1)
                    chosen = found.first();
                else
                    matching = false;
            }
        }
        resolved += chosen;
        const QFileInfo fi(resolved);
        // Links are checked at every part, not only the last. A link with a missing target has an
        // empty canonical path, so isWithin() refuses it as Outside.
        if (fi.isSymLink()) {
            if (forWrite && last)
                return {{}, NameRefusal::Link};
            if (!isWithin(fi.canonicalFilePath(), realFolder))
                return {{}, NameRefusal::Outside};
        }
        if (!last)
            resolved += u'/';
    }
    // The result is the folder plus the matched parts, with no trailing "/".
    return {resolved, NameRefusal::None};
}

} // namespace norvane
