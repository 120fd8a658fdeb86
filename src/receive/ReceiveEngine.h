// ReceiveEngine: turns the bytes a machine punches out into program lines, and serves the
// machine in auto serve.
//
// Bytes arrive through Comm1RxChar: each chunk is read whole, converted from the tape code
// (EIA by the code table, ISO without its parity bit), filtered by the strip set and treated by
// the control-character table (NUL/ESC dropped; ETX, EOT, DC4 and a second "%" may end the
// program; LF/CR end a line; DC1/DC3 are the machine's XON/XOFF for a send; DC2 announces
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
//  - Received programs are saved with CR LF line ends, as a Direct File is written, so that the
//    files move between shop PCs of either platform unchanged.
//  - A save that fails is reported with the file name and the system's reason; the program is
//    kept: its journal is renamed to "unsaved-<machine>-<time>.nc" in the user files directory
//    so the next reception cannot overwrite it, and the server goes on.
//  - A Direct File that cannot be written stops the reception with the file name and reason.
//  - Under auto serve the port is opened when it is not (a server with a closed port would never
//    hear a request).
//  - An idle time of 0 seconds never ends a program (the timer is not started).
#pragma once

#include "AutoServeRules.h"
#include "RecoveryJournal.h"
#include "SavedFilesLog.h"

#include <QByteArray>
#include <QFile>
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
    // Treats one chunk of received bytes (the part of Comm1RxChar after reading).
    void treatChunk(const QByteArray &bytes);

    void store_received_line(const QString &line);
    void start_receiving(const QString &status);
    void finished_receiving();
    void finished_receiving_action();
    void do_finished_receiving();
    void EndOfFileTimerTimer();
    void FinishedReceivingTimerTimer();

    // The Cancel/Clear button during a reception.
    void cancelReception();

    // ---- auto serve ----
    int autoServeAction() const { return m_action; }
    void setAutoServeAction(int action) { m_action = action; }
    bool savePending() const { return m_savePending; }
    void setSavePending(bool pending) { m_savePending = pending; }
    const QString &requestFileName() const { return m_requestFileName; }
    void set_receive_or_send();
    void get_file(const QString &fileName);
    // Saves the document to a request or auto-save name; false (reported) on failure.
    bool save_file(const QString &fileName);
    void set_auto_serve(bool on);
    // The machine sent the reset command while a send was running.
    void resetFromMachine();
    const SavedFilesLog &savedFilesLog() const { return m_log; }

    // Where a request or save name lives on disk.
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
    void closeDirectFile();

    // Input-script hook: replaces each received line before it is stored (scripts attach here).
    std::function<QString(const QString &)> inputFilter;

Q_SIGNALS:
    // A program has been received and finished (not under auto serve).
    void programReceived();
    // A program was saved by auto serve (request or auto-save name).
    void programSaved(const QString &path);

private:
    void lineEnd();
    void endOfProgram();
    void storePartialLine();
    void receiveReady(bool portKeptOpen);
    void autoServeFinish();
    void keepUnsavedProgram(const QString &why);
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
    bool m_finishing = false; // a program is being finished: its idle time is over

    int m_action = WaitForCommand;
    QString m_requestFileName;
    bool m_savePending = false;
    SavedFilesLog m_log;

    QFile m_directFile;
    qint64 m_directChars = 0;
    qint64 m_directShown = 0;
    RecoveryJournal m_journal;
};

} // namespace norvane
