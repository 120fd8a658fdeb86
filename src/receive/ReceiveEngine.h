// ReceiveEngine: turns the bytes a machine punches out into program lines, and serves the
// machine in auto serve.
//
// Bytes arrive through Comm1RxChar: each chunk is read whole, converted from the tape code
// (EIA by the code table, ISO without its parity bit), filtered by the strip set and treated by
// the control-character table (NUL/ESC dropped; ETX, EOT, DC4 and a second "%" may end the
// program; LF and CR end a line; DC1/DC3 are the machine's XON/XOFF for a send; DC2 announces
// data). A chunk of more than 4096 bytes is bracketed by XOFF/XON to the machine. Lines are cut
// at 250 characters. Completed lines go to the document (or a Direct File), and to the recovery
// journal, so nothing that arrived lives only in memory.
//
// The end of a program starts the one-second finish timer; the idle timer ends a program after
// AutoReceiveSeconds without a completed line. The finishing step shows "Finished Receiving",
// or under auto serve evaluates the first ten lines for a request and answers it: sends the
// requested file (or the not-found program), receives a program to save, sends the log of saved
// files, or resets. Every path ends waiting for the next command.
//
// Decisions of our own:
//  - A program arrives line for line as it was punched, in every tape code and end-of-block
//    form: CR LF and LF CR CR are one line end (in ISO as in ASCII), LF alone and CR alone end
//    a line, and in EIA the code 0x0D is the "*" it stands for. So a program sent by Norvane
//    and punched back is received identical to what was sent.
//  - Received programs are saved with CR LF line ends, as a Direct File is written, so that the
//    files move between shop PCs of either platform unchanged.
//  - Names from the machine are confined: a Get (and the not-found check) is served only from
//    the read folder or a directory-shortcut folder, a save lands only in the save folder; a
//    leading "/" elsewhere, "..", hidden names and symbolic links leading out are refused. A
//    refused Get is answered with the not-found program; a refused save keeps the program as a
//    failed save does. A save never writes through a symbolic link. log.nc and notfound.nc are
//    the program's own files in the user files directory.
//  - A Get or Log request withdraws a pending save, so a program is only ever saved under the
//    name a Save or auto-save gave it.
//  - The saved-files log is the station's shared log of the user files directory.
//  - A save that fails is reported with the file name and the system's reason; the program is
//    kept: its journal is renamed to "unsaved-<machine>-<time>.nc" in the user files directory
//    so the next reception cannot overwrite it, and the server goes on.
//  - A Direct File that cannot be written stops the reception with the file name and reason.
//    It is written beside its target and replaces it when the reception ends (or is stopped),
//    so a failure never leaves a cut-short file under the chosen name.
//  - A program is only called saved, and its journal only removed, once the saved file is
//    known to be complete (every write checked, synced to the disk).
//  - A port that goes away during a reception (a USB adapter pulled, a device server restarted)
//    ends it: the lines received stay in the journal (under auto serve the journal is kept as
//    an unsaved program), the status line names the device, and the port is closed.
//  - Under auto serve the port is opened when it is not (a server with a closed port would never
//    hear a request).
//  - An idle time of 0 seconds never ends a program (the timer is not started).
#pragma once

#include "AutoServeRules.h"
#include "RecoveryJournal.h"

#include "config/AtomicFile.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

namespace norvane {

class Station;

class ReceiveEngine : public QObject
{
    Q_OBJECT
public:
    static constexpr int kLineCap = 250;
    static constexpr int kXoffChunk = 4096;

    explicit ReceiveEngine(Station &station);
    ~ReceiveEngine() override;

    // The Receive command (Receive button, auto serve, profile load with auto serve on).
    void ReceiveButtonClick();
    // "Receive Text": the next program goes straight into `path` (CR LF line ends).
    bool receiveToFile(const QString &path);
    // Bytes arrived on the port.
    void Comm1RxChar();

    // The Cancel/Clear button during a reception.
    void cancelReception();

    // ---- auto serve ----
    AutoServeAction autoServeAction() const { return m_action; }
    void setAutoServeAction(AutoServeAction action) { m_action = action; }
    bool savePending() const { return m_savePending; }
    void setSavePending(bool pending) { m_savePending = pending; }
    const QString &requestFileName() const { return m_requestFileName; }
    // The auto-serve dispatcher: carries out the current action (send the requested file,
    // receive the program to save, reset) and waits for the next command.
    void set_receive_or_send();
    void set_auto_serve(bool on);
    // The machine sent the reset command while a send was running.
    void resetFromMachine();

    // Where a request or save name lives on disk: the one place where names from the machine
    // are resolved. Each returns the absolute path inside the machine's folders (read folder
    // and directory shortcuts for a read, save folder for a save), or an empty string when the
    // name is refused.
    QString diskPathForRead(const QString &name) const;
    QString diskPathForSave(const QString &name) const;

    QTimer &endOfFileTimer() { return m_endOfFileTimer; }
    QTimer &finishedReceivingTimer() { return m_finishedTimer; }
    const QByteArray &lineBuffer() const { return m_line; }
    int lineCounter() const { return m_lineCounter; }
    const RecoveryJournal &journal() const { return m_journal; }
    // The program is safe elsewhere (written by the caller): the journal is removed.
    void discardJournal() { m_journal.discard(); }
    bool directFileOpen() const { return m_directFile.isOpen(); }
    // Ends a Direct File: what arrived replaces the chosen file. False (reported) on failure.
    bool closeDirectFile();
    // The port went away (`why` names the device): the reception ends, nothing received is lost.
    void portLost(const QString &why);

    // Input-script hook: replaces each received line before it is stored (scripts attach here).
    std::function<QString(const QString &)> inputFilter;

Q_SIGNALS:
    // A program has been received and finished (not under auto serve).
    void programReceived();
    // A program was saved by auto serve (request or auto-save name).
    void programSaved(const QString &path);

private:
    // Treats one chunk of received bytes (the part of Comm1RxChar after reading).
    void treatChunk(const QByteArray &bytes);
    void store_received_line(const QString &line);
    void start_receiving(const QString &status);
    void finished_receiving();
    void finished_receiving_action();
    void do_finished_receiving();
    void EndOfFileTimerTimer();
    void FinishedReceivingTimerTimer();
    void get_file(const QString &fileName);
    // Saves the document to a request or auto-save name; false (reported) on failure.
    bool save_file(const QString &fileName);

    void lineEnd();
    // Line-end characters and line characters; false when the rest of the chunk is dropped.
    bool endLine();
    bool carriageReturn();
    bool lineFeed();
    bool lineChar();
    void endOfProgram();
    // The end of the program by a character (ETX, EOT, DC4, the second "%").
    void endOfProgramMidLine();
    void storePartialLine();
    void receiveReady(bool portKeptOpen);
    void autoServeFinish();
    void keepUnsavedProgram(const QString &why);
    ConfinedPath confinedRead(const QString &name) const;
    ConfinedPath confinedSave(const QString &name) const;
    QString refusalText(NameRefusal refusal) const;
    // Writes the document to the confined save path; the path written, or empty (reported).
    QString saveProgram(const QString &fileName);
    // Loads `path` for the request `requestName`, or the not-found program naming it.
    void answerRequest(const QString &requestName, const QString &path);
    void withdrawPendingSave();
    bool commitDirectFile();
    // Loads a program file into the document; false when it is missing or unreadable.
    bool loadIntoDocument(const QString &path);
    bool machineXon();
    bool machineXoff();
    void sound(const QString &wave);

    Station &m_station;
    QTimer m_endOfFileTimer;
    QTimer m_finishedTimer;
    QByteArray m_line;
    int m_lineCounter = 1;
    bool m_xoffSent = false;
    bool m_awaitingFirstLine = true;
    bool m_percent = false;
    bool m_endString = false;
    bool m_stopChunk = false;
    char m_endPair = 0;    // what completes the last line end (LF after CR, CR after LF, or either)
    bool m_crHeld = false; // a second CR after a CR-ended line, not yet known as a line end
    bool m_finishing = false; // a program is being finished: its idle time is over

    AutoServeAction m_action = AutoServeAction::WaitForCommand;
    QString m_requestFileName;
    bool m_savePending = false;

    AtomicFileWriter m_directFile;
    qint64 m_directChars = 0;
    qint64 m_directShown = 0;
    RecoveryJournal m_journal;
};

} // namespace norvane
