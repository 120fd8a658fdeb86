// ActivationFile: the session bus's activation file for Norvane, so that a client's call starts
// the program when it is not running. It lives in the user's own data folder
// ($XDG_DATA_HOME/dbus-1/services, by default ~/.local/share/dbus-1/services) and starts the
// given executable with --automation. Installed by the REGSERVER switch, removed by UNREGSERVER.
#pragma once

#include <QByteArray>
#include <QString>

namespace norvane::ActivationFile {

// Where the file is (or would be).
QString path();
// The file's text for `executable`.
QByteArray contents(const QString &executable);
// Writes the file (its folder is made when missing). False with the reason in `error`.
bool install(const QString &executable, QString *error);
// Removes the file; a file that is not there is no error.
bool remove(QString *error);

} // namespace norvane::ActivationFile
