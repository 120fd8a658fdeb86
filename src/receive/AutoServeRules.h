// The auto-serve command rules: how a program punched at the control is read as a request
// (Get a file, Save the next program, send the Log, Reset), how the file names are formed,
// the auto-save name taken from a program line, and the not-found program.
// Folders: names from the control may use "/" or "\"; a name without a folder gets the read
// folder (Get) or the save folder (Save, AutoSave) in front, or the user files directory when
// the profile names none. Get and Save names are upper-cased, as the control's operator typed
// them on a capitals-only keyboard; they are matched without regard to case on disk.
#pragma once

#include "config/Profile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace norvane {

enum AutoServeAction { WaitForCommand = 0, SendRequestFile = 1, ReceiveFileToSave = 2, ResetServer = 3 };

struct AutoServeRequest
{
    int action = WaitForCommand; // 0 no command found
    QString fileName;            // the request file name
    QString shownName;           // what the file-name box shows (Save: before the folder is added)
};

namespace AutoServeRules {
// The request evaluation over the first ten lines of a received program.
AutoServeRequest get_receive_or_send(const QStringList &lines, const Profile &profile, const QString &userDir);

// The auto-save name from a received line; nullopt when the line yields no name.
std::optional<QString> auto_save_file_name(const QString &line, const Profile &profile, const QString &userDir);

// The program sent back when a requested file does not exist.
QStringList notFoundProgram(const QString &requestName, const Profile &profile);

// The folder that names without a folder go to.
QString readFolder(const Profile &profile, const QString &userDir);
QString saveFolder(const Profile &profile, const QString &userDir);

// A request or save name as a path on disk: relative names (with a folder part of their own)
// are taken inside `folder`; the result is matched without regard to case.
QString diskPath(const QString &name, const QString &folder);
} // namespace AutoServeRules

} // namespace norvane
