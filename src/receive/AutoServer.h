// AutoServer: a station's auto serve. The reception hands it every program that finishes while
// auto serve is on (program_received); it reads the first ten lines for a request, saves a
// program that a Save or auto-save command announced, and carries out the next action
// (set_receive_or_send): send the requested file (or the log, or the not-found program),
// receive the program to save, or reset, and in every case wait for the next command.
//
// The action is held between programs: a Save request makes the next program the one to save;
// a finished send, Clear, Stop, a profile store and the machine's reset command come back here
// as a reset (reset_server, reset_from_machine).
//
// Decisions of our own:
//  - Names from the machine are confined: a Get (and the not-found check) is served only from
//    the read folder or a directory-shortcut folder, a save lands only in the save folder; a
//    leading "/" elsewhere, "..", hidden names and symbolic links leading out are refused. A
//    refused Get is answered with the not-found program; a refused save keeps the program as a
//    failed save does. A save never writes through a symbolic link. log.nc and notfound.nc are
//    the program's own files in the user files directory.
//  - The not-found program goes to the control as it was written to notfound.nc, so machines
//    served at once never get one another's (each replacement of the file is whole).
//  - A Get or Log request withdraws a pending save, so a program is only ever saved under the
//    name a Save or auto-save gave it.
//  - The saved-files log is the station's shared log of the user files directory.
//  - A save that fails is reported with the file name and the system's reason; the program is
//    kept by the reception (its journal becomes "unsaved-<machine>-<time>.nc") and the server
//    goes on.
//  - A program is only called saved, and its journal only removed, once the saved file is
//    known to be complete (every write checked, synced to the disk).
#pragma once

#include "AutoServeRules.h"

#include "config/Codes.h"

#include <QObject>
#include <QString>

namespace norvane {

class Station;

class AutoServer : public QObject
{
    Q_OBJECT
public:
    explicit AutoServer(Station &station);
    ~AutoServer() override;

    // A program finished under auto serve: a request is evaluated and answered, or the program
    // a Save announced is saved; then the next action runs.
    void program_received();
    // Carries out the current action and waits for the next command.
    void set_receive_or_send();
    // Back to waiting for a command (the port is reset, the editor emptied).
    void reset_server();
    // The machine's reset command: a pending save is dropped, then reset_server().
    void reset_from_machine();
    // A program line named the program (the auto-save command): under auto serve it is saved
    // under that name when it ends.
    void auto_save_name(const QString &name);
    // The port went away: the server forgets the request and waits for a command.
    void portLost();

    AutoServeAction action() const { return m_action; }
    void setAction(AutoServeAction action) { m_action = action; }
    bool savePending() const { return m_savePending; }
    void setSavePending(bool pending) { m_savePending = pending; }
    const QString &requestFileName() const { return m_requestFileName; }
    void setRequestFileName(const QString &name) { m_requestFileName = name; }

    // Where a request or save name lives on disk: the one place where names from the machine
    // are resolved. Each returns the absolute path inside the machine's folders (read folder
    // and directory shortcuts for a read, save folder for a save), or an empty string when the
    // name is refused.
    QString diskPathForRead(const QString &name) const;
    QString diskPathForSave(const QString &name) const;

Q_SIGNALS:
    // A program was saved (request or auto-save name).
    void programSaved(const QString &path);

private:
    void get_file(const QString &fileName);
    // Saves the document to a request or auto-save name; false (reported) on failure.
    bool save_file(const QString &fileName);
    ConfinedPath confinedRead(const QString &name) const;
    ConfinedPath confinedSave(const QString &name) const;
    QString refusalText(NameRefusal refusal) const;
    // Writes the document to the confined save path; the path written, or empty (reported).
    QString saveProgram(const QString &fileName);
    // Loads `path` for the request `requestName`, or the not-found program naming it.
    void answerRequest(const QString &requestName, const QString &path);
    void withdrawPendingSave();
    // Loads a program file into the document; false when it is missing or unreadable.
    bool loadIntoDocument(const QString &path);

    Station &m_station;
    AutoServeAction m_action = AutoServeAction::WaitForCommand;
    QString m_requestFileName;
    bool m_savePending = false;
};

} // namespace norvane
