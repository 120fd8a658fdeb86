// ProgramFile: NC program files on disk. Programs are Latin-1 text, byte for byte: every byte
// maps to one character and back, so a file loaded and saved again is unchanged. Saving
// replaces the file atomically, so a failure never leaves a half-written program.
// Names that come from a machine control or from upper-casing rules resolve without regard to
// case against what exists on disk, so that "PART1.NC" finds part1.nc and a save never creates
// a second file that differs only in case. resolveInside() keeps such a name inside one folder:
// a name from a machine can never reach a file the operator did not put in a machine's folders.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace norvane {

struct ProgramText
{
    QStringList lines;
    QByteArray lineEnd = "\r\n"; // the file's own line end ("\r\n" or "\n")
};

struct FileResult
{
    bool ok = true;
    QString error; // "path: reason" when !ok
};

// Why resolveInside() refused a name.
enum class NameRefusal {
    None,
    Outside,   // "..", ".", a leading "/" outside the folder, a link whose target is elsewhere
    Hidden,    // a part beginning with "." or holding control characters, or no name at all
    Link,      // a save onto a symbolic link (it would write the link's target)
    CaseClash, // several files match the name when case is ignored
    OwnFile    // one of Norvane's own files in the user files directory (settings, scripts, journals)
};

struct ConfinedPath
{
    QString path; // empty when refused
    NameRefusal refusal = NameRefusal::None;
};

namespace ProgramFile {
// Reads a program. Lines end at LF, CR LF or a lone CR; a last line without a line end counts.
FileResult load(const QString &path, ProgramText *out);
// Writes the lines, each followed by lineEnd, replacing the file atomically.
FileResult save(const QString &path, const QStringList &lines, const QByteArray &lineEnd = "\r\n");
// Splits Latin-1 bytes into lines as load() does (LineSplitter's Endings::Any and Tail::File);
// reports the dominant line end.
ProgramText split(const QByteArray &bytes);
QByteArray join(const QStringList &lines, const QByteArray &lineEnd);

// The path on disk that `path` names: exact when it exists, otherwise each folder and the file
// name matched without regard to case where a unique match exists. Parts that match nothing
// are kept as given (so a new file keeps the requested name).
QString resolveCaseInsensitive(const QString &path);
// `relative` (parts separated by "/") as a path inside `folder`, which is absolute and ends in
// "/". Each part is matched without regard to case as resolveCaseInsensitive() does, but a part
// matching several entries is refused instead of kept. Refused as well: "." and "..", any other
// part beginning with "." (hidden files are no programs, and an upper-cased name must never find
// one), control characters, an empty name, and a symbolic link whose target is missing or lies
// outside the folder. With `forWrite` the name itself must not be a symbolic link. The result is
// `folder` followed by the matched parts.
ConfinedPath resolveInside(const QString &folder, const QString &relative, bool forWrite);
// True when `path` is `folder` or lies below it (both canonical, without a trailing "/").
bool isWithin(const QString &path, const QString &folder);
// A name typed at a control: both "/" and "\" separate folders.
QString machinePath(const QString &name);
// The file-name part of a path.
QString fileNamePart(const QString &path);
} // namespace ProgramFile

} // namespace norvane
