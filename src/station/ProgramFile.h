// ProgramFile: NC program files on disk. Programs are Latin-1 text, byte for byte: every byte
// maps to one character and back, so a file loaded and saved again is unchanged. Saving
// replaces the file atomically, so a failure never leaves a half-written program.
// Names that come from a machine control or from upper-casing rules resolve without regard to
// case against what exists on disk, so that "PART1.NC" finds part1.nc and a save never creates
// a second file that differs only in case.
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

namespace ProgramFile {
// Reads a program. Lines end at LF, CR LF or a lone CR; a last line without a line end counts.
FileResult load(const QString &path, ProgramText *out);
// Writes the lines, each followed by lineEnd, replacing the file atomically.
FileResult save(const QString &path, const QStringList &lines, const QByteArray &lineEnd = "\r\n");
// Splits Latin-1 bytes into lines as load() does; reports the dominant line end.
ProgramText split(const QByteArray &bytes);
QByteArray join(const QStringList &lines, const QByteArray &lineEnd);

// The path on disk that `path` names: exact when it exists, otherwise each folder and the file
// name matched without regard to case where a unique match exists. Parts that match nothing
// are kept as given (so a new file keeps the requested name).
QString resolveCaseInsensitive(const QString &path);
// A name typed at a control: both "/" and "\" separate folders.
QString machinePath(const QString &name);
// The file-name part of a path.
QString fileNamePart(const QString &path);
} // namespace ProgramFile

} // namespace norvane
