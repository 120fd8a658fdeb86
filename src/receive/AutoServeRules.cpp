/*
 * Turns the first lines of a program sent by a machine into a server request, and confines
 * requested names to allowed folders. get_receive_or_send and auto_save_file_name take the name
 * after one of the profile's command words with nameAfter, then add the default extension and
 * folder. diskPath maps such a name onto one of the shortcut folders read from the ini file, and
 * isOwnFile recognises the program's own files in the user folder. notFoundProgram builds a short
 * program that names the request and says "(FILE NOT FOUND)".
 */
#include "AutoServeRules.h"

#include "config/IniFile.h"
#include "config/UserFiles.h"
#include "nctext/Evaluator.h"
#include "station/ProgramFile.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace norvane {

namespace {

// Blanks and control characters at both ends are not part of a name.
QString trimControls(const QString &s)
{
    qsizetype a = 0, b = s.size();
    // Every character up to code 32 counts as blank, so spaces, tabs, CR and LF are all trimmed.
    while (a < b && s[a].unicode() <= 32)
        ++a;
    while (b > a && s[b - 1].unicode() <= 32)
        --b;
    return s.mid(a, b - a);
}

// The text after the first occurrence of `command`, its first ")" removed, trimmed, with
// both separators turned into "/".
QString nameAfter(const QString &line, const QString &command)
{
    // Callers first check that the command occurs. Only the first ")" after it is removed, so
    // "(GET PART1.NC)" with command "GET" gives "PART1.NC".
    const qsizetype at = line.indexOf(command);
    QString name = line.mid(at + command.size());
    const qsizetype close = name.indexOf(u')');
    if (close >= 0)
        name.remove(close, 1);
    return ProgramFile::machinePath(trimControls(name));
}

bool hasFolder(const QString &name) { return name.contains(u'/'); }

bool matches(const QString &line, const QString &command)
{
    // An empty command never matches, because every line contains the empty string.
    return !command.isEmpty() && line.contains(command);
}

} // namespace

QString AutoServeRules::readFolder(const Profile &profile, const QString &userDir)
{
    // An empty DefaultDir falls back to the user folder.
    return profile.DefaultDir.isEmpty() ? userDir : UserFiles::withSlash(profile.DefaultDir);
}

QString AutoServeRules::saveFolder(const Profile &profile, const QString &userDir)
{
    return profile.DefaultSaveDir.isEmpty() ? userDir : UserFiles::withSlash(profile.DefaultSaveDir);
}

QStringList AutoServeRules::shortcutFolders(const QString &iniPath)
{
    static const QString kDirs = QStringLiteral("Dirs");
    QStringList folders;
    const IniFile ini(iniPath);
    for (const QString &key : ini.keys(kDirs)) {
        const QString value = ini.readString(kDirs, key);
        // Each Dirs value is read as text before a comma and a folder after it; a value without a
        // comma or with an empty folder is skipped.
        const qsizetype comma = value.indexOf(u',');
        if (comma < 0)
            continue;
        const QString folder = value.mid(comma + 1).trimmed();
        if (!folder.isEmpty())
            folders.append(UserFiles::withSlash(folder));
    }
    return folders;
}

ConfinedPath AutoServeRules::diskPath(const QString &name, const QStringList &folders, bool forWrite)
{
    // With no folders every name is refused as outside.
    if (folders.isEmpty())
        return {{}, NameRefusal::Outside};
    // Folders as absolute, clean paths ending in "/", so that a prefix test means "inside".
    const auto clean = [](const QString &folder) {
        QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        if (!f.endsWith(u'/'))
            f += u'/';
        return f;
    };
    const QString path = ProgramFile::machinePath(name);
    // A relative name is resolved inside the first folder only.
    if (!path.startsWith(u'/'))
        return ProgramFile::resolveInside(clean(folders.first()), path, forWrite);
    // The longest folder that the name begins with: the tightest confinement that fits.
    QString best;
    for (const QString &folder : folders) {
        const QString f = clean(folder);
        // Folder prefixes are compared case-insensitively and the longest match wins. With /nc/
        // and /nc/jobs/, "/nc/jobs/a.nc" is resolved as "a.nc" inside /nc/jobs/.
        if (f.size() > best.size() && path.startsWith(f, Qt::CaseInsensitive))
            best = f;
    }
    if (best.isEmpty())
        return {{}, NameRefusal::Outside};
    return ProgramFile::resolveInside(best, path.mid(best.size()), forWrite);
}

bool AutoServeRules::isOwnFile(const QString &path, const QString &userDir, bool forWrite)
{
    const QFileInfo fi(path);
    // Only files lying directly in the user folder can count as own; a file in a subfolder or
    // elsewhere never does.
    if (QDir::cleanPath(fi.absolutePath()) != QDir::cleanPath(QFileInfo(userDir).absoluteFilePath()))
        return false;
    const QString name = fi.fileName().toLower();
    static const QStringList ownSuffixes{QStringLiteral(".ini"), QStringLiteral(".lang"),
                                         QStringLiteral(".pcu")};
    static const QStringList ownPrefixes{QStringLiteral("recovery-"), QStringLiteral("unsaved-")};
    for (const QString &suffix : ownSuffixes)
        if (name.endsWith(suffix))
            return true;
    for (const QString &prefix : ownPrefixes)
        if (name.startsWith(prefix))
            return true;
    // log.nc and notfound.nc count as own only when forWrite is set; for reading they give false.
    return forWrite && (name == QLatin1StringView("log.nc") || name == QLatin1StringView("notfound.nc"));
}

AutoServeRequest AutoServeRules::get_receive_or_send(const QStringList &lines, const Profile &profile,
                                                     const QString &userDir)
{
    AutoServeRequest r;
    // Only the first ten lines are scanned. On each line the commands are tried in the order get,
    // save, log, reset, and the first match ends the scan, so a line holding both a get and a save
    // command becomes a send request.
    const int count = int(qMin<qsizetype>(10, lines.size()));
    for (int i = 0; i < count; ++i) {
        const QString &line = lines[i];
        if (matches(line, profile.GetCommand)) {
            QString name = nameAfter(line, profile.GetCommand);
            // A name without any "." gets DefaultExt, and a name without "/" is placed in the read
            // folder; the whole path is then upper-cased.
            if (!name.contains(u'.'))
                name += profile.DefaultExt;
            if (!hasFolder(name))
                name = readFolder(profile, userDir) + name;
            r.fileName = name.toUpper();
            r.shownName = r.fileName;
            r.action = AutoServeAction::SendRequestFile;
            return r;
        }
        if (matches(line, profile.SaveCommand)) {
            QString name = nameAfter(line, profile.SaveCommand);
            // An empty save name becomes temp.nc; shownName is only the upper-cased file part,
            // taken before the folder is added.
            if (name.isEmpty())
                name = QStringLiteral("temp.nc");
            if (!name.contains(u'.'))
                name += profile.DefaultExt;
            r.shownName = ProgramFile::fileNamePart(name).toUpper();
            if (!hasFolder(name))
                name = saveFolder(profile, userDir) + name;
            r.fileName = name.toUpper();
            r.action = AutoServeAction::ReceiveFileToSave;
            return r;
        }
        if (matches(line, profile.LogCommand)) {
            r.fileName = (userDir + QStringLiteral("log.nc")).toUpper();
            r.shownName = r.fileName;
            r.action = AutoServeAction::SendRequestFile;
            r.log = true;
            return r;
        }
        if (matches(line, profile.ResetCommand)) {
            r.action = AutoServeAction::ResetServer;
            return r;
        }
    }
    // With no matching line, r is returned as default-constructed.
    return r;
}

std::optional<QString> AutoServeRules::auto_save_file_name(const QString &line, const Profile &profile,
                                                           const QString &userDir)
{
    const QString folder = saveFolder(profile, userDir);
    // An empty line always gives temp.nc in the save folder, even when no AutoSaveCommand is set.
    if (line.isEmpty())
        return folder + QStringLiteral("temp.nc");
    const QString &command = profile.AutoSaveCommand;
    if (command.isEmpty())
        return std::nullopt;
    QString text = line;
    // For ":" and "O" the command must begin the line. Its number is read before any comment,
    // truncated and rewritten with at least four digits, so "O12 (X)" becomes "O0012" and the name
    // "0012".
    if (command == QLatin1StringView(":") || command == QLatin1StringView("O")) {
        if (!text.startsWith(command))
            return std::nullopt;
        const qsizetype paren = text.indexOf(u'(');
        if (paren >= 0)
            text.truncate(paren);
        text = text.trimmed();
        const double v = std::trunc(addressValue(command[0], text));
        // A value too large for the integer conversion is written as 0.
        const long long n = std::fabs(v) < 1e15 ? static_cast<long long>(v) : 0;
        text = command + QString::asprintf("%.4lld", n);
    }
    if (!text.contains(command))
        return std::nullopt;
    QString name = nameAfter(text, command);
    // A command with nothing after it saves as AutoSave in the save folder, with no extension
    // added.
    if (name.isEmpty())
        return folder + QStringLiteral("AutoSave");
    // The extension is added only when the file part has no "." and DefaultExt contains no "*".
    if (!ProgramFile::fileNamePart(name).contains(u'.') && !profile.DefaultExt.contains(u'*'))
        name += profile.DefaultExt;
    if (!hasFolder(name))
        name = folder + name;
    return name;
}

QStringList AutoServeRules::notFoundProgram(const QString &requestName, const Profile &profile)
{
    // LogProgNumber becomes the second line exactly as the profile gives it.
    return {QStringLiteral("%"),       profile.LogProgNumber,
            u'(' + requestName + u')', QStringLiteral("(FILE NOT FOUND)"),
            QStringLiteral("M30"),     QStringLiteral("%")};
}

} // namespace norvane
