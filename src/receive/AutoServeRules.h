// The auto-serve command rules: how a program punched at the control is read as a request
// (Get a file, Save the next program, send the Log, Reset), how the file names are formed,
// the auto-save name taken from a program line, and the not-found program.
// Folders: names from the control may use "/" or "\"; a name without a folder gets the read
// folder (Get) or the save folder (Save, AutoSave) in front, or the user files directory when
// the profile names none. Get and Save names are upper-cased, as the control's operator typed
// them on a capitals-only keyboard; they are matched without regard to case on disk.
// Confinement: whatever the control sends, a Get is only served from the read folder or a
// directory-shortcut folder, and a save only lands in the save folder (see diskPath()).
#pragma once

#include "config/Codes.h"
#include "config/Profile.h"
#include "station/ProgramFile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace norvane {

struct AutoServeRequest
{
    AutoServeAction action = AutoServeAction::WaitForCommand; // no command found
    QString fileName;                                         // the request file name
    QString shownName; // what the file-name box shows (Save: before the folder is added)
    bool log = false;  // a Log request: the answer is the program's own log.nc
};

namespace AutoServeRules {
// The request evaluation over the first ten lines of a received program.
AutoServeRequest get_receive_or_send(const QStringList &lines, const Profile &profile,
                                     const QString &userDir);

// The auto-save name from a received line; nullopt when the line yields no name.
std::optional<QString> auto_save_file_name(const QString &line, const Profile &profile,
                                           const QString &userDir);

// The program sent back when a requested file does not exist.
QStringList notFoundProgram(const QString &requestName, const Profile &profile);

// The folder that names without a folder go to.
QString readFolder(const Profile &profile, const QString &userDir);
QString saveFolder(const Profile &profile, const QString &userDir);

// The folders of the directory shortcuts (section Dirs of DNC.ini at `iniPath`), each ending
// in "/"; entries without a comma or without a path are skipped.
QStringList shortcutFolders(const QString &iniPath);

// A request or save name as a path on disk, confined to `folders` (absolute; the first one takes
// names without a leading "/"). A name beginning with "/" is accepted only when it begins with
// one of the folders, compared without regard to case (requests carry their folder in upper
// case); the rest is resolved inside that folder by ProgramFile::resolveInside(). "\" and "/"
// both separate folders.
ConfinedPath diskPath(const QString &name, const QStringList &folders, bool forWrite);

// True when `path` is one of Norvane's own files in the user files directory, which a machine
// may neither overwrite nor read: the settings (*.ini), language files, scripts (*.pcu), the
// recovery journals and kept programs, and, for a write, log.nc and notfound.nc (a program
// saved there would be replaced by the next log entry or not-found answer).
bool isOwnFile(const QString &path, const QString &userDir, bool forWrite);
} // namespace AutoServeRules

} // namespace norvane
