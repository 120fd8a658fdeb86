/*
 * Turns each program that finishes under auto serve into the station's next action.
 * program_received reads the first ten lines through AutoServeRules. A Get or Log is answered by
 * loading the file, or a not-found program, into the station's document; a Save request arms a
 * save, and the program after it is saved. set_receive_or_send then switches the station to
 * sending or receiving. The action, the pending-save flag and the request name persist between
 * calls, so a Save request and the program it announces arrive in two separate receptions. Every
 * name from the machine passes through confinedRead or confinedSave, where an empty path means
 * refused.
 */
#include "AutoServer.h"

#include "ReceiveEngine.h"
#include "SavedFilesLog.h"
#include "serial/Link.h"
#include "station/ProgramFile.h"
#include "station/Station.h"

#include <QFileInfo>

namespace norvane {

AutoServer::AutoServer(Station &station) : m_station(station) {}

AutoServer::~AutoServer() = default;

// ---- where names from the machine lead --------------------------------------------------------

ConfinedPath AutoServer::confinedRead(const QString &name) const
{
    const Station &s = m_station;
    // The read folder first (it takes names without a leading "/"), then the folders the
    // operator chose as directory shortcuts.
    QStringList folders{AutoServeRules::readFolder(s.profile(), s.store().userDir())};
    folders += AutoServeRules::shortcutFolders(s.store().iniPath());
    // Order matters: diskPath lets only the first folder take names without a leading "/", so the
    // read folder must precede the shortcut folders.
    const ConfinedPath r = AutoServeRules::diskPath(name, folders, false);
    // Checked on the resolved path, so Norvane's own files are refused even when reached through
    // an allowed folder, such as the read folder falling back to the user files directory.
    if (AutoServeRules::isOwnFile(r.path, s.store().userDir(), false))
        return {{}, NameRefusal::OwnFile};
    return r;
}

ConfinedPath AutoServer::confinedSave(const QString &name) const
{
    const Station &s = m_station;
    // Only the save folder is offered, so a save never lands in a shortcut folder; forWrite also
    // makes log.nc and notfound.nc count as own files.
    const ConfinedPath r =
        AutoServeRules::diskPath(name, {AutoServeRules::saveFolder(s.profile(), s.store().userDir())}, true);
    if (AutoServeRules::isOwnFile(r.path, s.store().userDir(), true))
        return {{}, NameRefusal::OwnFile};
    return r;
}

QString AutoServer::diskPathForRead(const QString &name) const { return confinedRead(name).path; }

QString AutoServer::diskPathForSave(const QString &name) const { return confinedSave(name).path; }

QString AutoServer::refusalText(NameRefusal refusal) const
{
    switch (refusal) {
    case NameRefusal::None: break;
    case NameRefusal::Outside: return m_station.tr(T_NAME_OUTSIDE_FOLDERS);
    case NameRefusal::Hidden: return m_station.tr(T_NAME_NOT_ALLOWED);
    case NameRefusal::Link: return m_station.tr(T_NAME_IS_LINK);
    case NameRefusal::CaseClash: return m_station.tr(T_NAME_CASE_CLASH);
    case NameRefusal::OwnFile: return m_station.tr(T_NAME_OWN_FILE);
    }
    return {};
}

// ---- a program received ------------------------------------------------------------------------

void AutoServer::program_received()
{
    Station &s = m_station;
    // mid(0, 10) simply yields fewer lines when the program is shorter than ten.
    const AutoServeRequest r = AutoServeRules::get_receive_or_send(s.document().lines().mid(0, 10),
                                                                   s.profile(), s.store().userDir());
    m_action = r.action;
    switch (r.action) {
    case AutoServeAction::ResetServer: s.document().clear(); break;
    case AutoServeAction::SendRequestFile:
        s.document().clear();
        // Withdrawn before m_requestFileName is overwritten, so the withdrawal note names the file
        // that was waiting.
        withdrawPendingSave();
        m_requestFileName = r.fileName;
        if (r.log)
            answerRequest(r.fileName, s.savedFilesLog().path());
        else
            get_file(m_requestFileName);
        break;
    case AutoServeAction::ReceiveFileToSave:
        s.document().clear();
        m_requestFileName = r.fileName;
        s.panel().show_file_name(r.shownName);
        m_savePending = true;
        break;
    // No command in this program: if a Save armed a save, this program is the one to save, and the
    // action becomes ResetServer so the server waits again afterwards. The flag is cleared first
    // so a failed save does not stay armed for the next program.
    default:
        if (m_savePending) {
            m_action = AutoServeAction::ResetServer;
            m_savePending = false;
            const QString saved = saveProgram(m_requestFileName);
            if (!saved.isEmpty()) {
                const FileResult logged =
                    s.savedFilesLog().log_saved_file(saved, s.profile().LogProgNumber, s.profile().MaxLog);
                if (!logged.ok)
                    s.panel().Mess(QString(), logged.error, Panel::MessKind::Error);
            }
        } else {
            // With no save pending, a program carrying no command is thrown away.
            s.document().clear();
        }
        break;
    }
    // Runs for every case, so after a Get the station starts sending at once.
    set_receive_or_send();
}

void AutoServer::auto_save_name(const QString &name)
{
    m_requestFileName = name;
    m_station.panel().show_file_name(name);
    // The name is recorded and shown even without auto serve; only the save itself depends on it.
    if (m_station.profile().AutoServe)
        m_savePending = true;
}

// ---- the dispatcher ----------------------------------------------------------------------------

void AutoServer::set_receive_or_send()
{
    Station &s = m_station;
    // Without auto serve m_action is still updated, but the station is not switched.
    if (!s.profile().AutoServe)
        return;
    switch (m_action) {
    case AutoServeAction::WaitForCommand:
        s.panel().show_file_name(QString());
        s.receive_command();
        s.panel().note(s.tr(T_WAITING_FOR_SERVER_COMMAND));
        break;
    case AutoServeAction::SendRequestFile:
        s.panel().show_file_name(m_requestFileName);
        s.send_command();
        break;
    case AutoServeAction::ReceiveFileToSave:
        s.panel().show_file_name(m_requestFileName);
        s.receive_command();
        break;
    case AutoServeAction::ResetServer:
        s.panel().show_file_name(QString());
        if (s.portOpen())
            s.link().resetDevice();
        s.receive_command();
        s.panel().note(s.tr(T_WAITING_FOR_SERVER_COMMAND));
        // After a save the received program stays in the document until this clear.
        s.document().clear();
        break;
    default: break;
    }
}

void AutoServer::reset_server()
{
    m_action = AutoServeAction::ResetServer;
    set_receive_or_send();
}

void AutoServer::reset_from_machine()
{
    // Cleared before reset_server so the program under way is never saved under the dropped name.
    m_savePending = false;
    reset_server();
}

void AutoServer::portLost()
{
    m_savePending = false;
    // Only state changes here; no port command is sent, since the port is gone.
    m_action = AutoServeAction::WaitForCommand;
}

// ---- answering a request -----------------------------------------------------------------------

bool AutoServer::loadIntoDocument(const QString &path)
{
    ProgramText text;
    if (!QFileInfo(path).isFile() || !ProgramFile::load(path, &text).ok)
        return false;
    m_station.document().setLines(text.lines);
    // Marked unmodified so the loaded request does not count as unsaved edits.
    m_station.document().setModified(false);
    return true;
}

void AutoServer::withdrawPendingSave()
{
    if (!m_savePending)
        return;
    m_savePending = false;
    m_station.panel().note(m_station.tr(T_SAVE_WITHDRAWN) + u' ' +
                           ProgramFile::fileNamePart(m_requestFileName));
}

void AutoServer::get_file(const QString &fileName) { answerRequest(fileName, diskPathForRead(fileName)); }

void AutoServer::answerRequest(const QString &fileName, const QString &path)
{
    Station &s = m_station;
    // A refused name is answered as a missing file: the control learns nothing of the disk.
    if (!path.isEmpty() && loadIntoDocument(path))
        return;
    // Missing or unreadable: the control gets a program that says so.
    const QString notFound = s.store().userDir() + QStringLiteral("notfound.nc");
    const QStringList program = AutoServeRules::notFoundProgram(fileName, s.profile());
    // Each save replaces notfound.nc whole.
    const FileResult written = ProgramFile::save(notFound, program);
    if (written.ok) {
        // The program just written, as the file holds it. Not read back: another machine of
        // the server may already have put its own not-found program there.
        s.document().setLines(program);
        s.document().setModified(false);
        return;
    }
    // The write failed: the request name and the file-name box switch to notfound.nc. If the older
    // file cannot be loaded either, the document keeps what it had (cleared for a Get).
    m_requestFileName = notFound;
    s.panel().show_file_name(notFound);
    s.panel().note(written.error);
    loadIntoDocument(notFound); // an older notfound.nc when this one could not be written
}

// ---- saving a program --------------------------------------------------------------------------

bool AutoServer::save_file(const QString &fileName) { return !saveProgram(fileName).isEmpty(); }

QString AutoServer::saveProgram(const QString &fileName)
{
    Station &s = m_station;
    const ConfinedPath target = confinedSave(fileName);
    if (target.path.isEmpty()) {
        // Reported as the name followed by the refusal text, and the received program is kept by
        // the reception.
        s.receiver().keepUnsavedProgram(fileName + QStringLiteral(": ") + refusalText(target.refusal));
        return {};
    }
    const QString &path = target.path;
    // Lines are written with CR LF ends.
    const FileResult r = ProgramFile::save(path, s.document().lines(), "\r\n");
    if (!r.ok) {
        s.receiver().keepUnsavedProgram(r.error);
        return {};
    }
    // The journal is discarded only once the save has succeeded; a failed save keeps it through
    // keepUnsavedProgram.
    s.receiver().discardJournal();
    s.document().setModified(false);
    s.panel().show_file_name(path);
    s.panel().note(s.tr(T_FILE_SAVED));
    Q_EMIT programSaved(path);
    return path;
}

} // namespace norvane
