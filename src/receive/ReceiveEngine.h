// ReceiveEngine: turns the bytes a machine punches out into program lines; under auto serve it
// hands every finished program to the station's AutoServer.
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
// or under auto serve hands the program to the station's AutoServer, which answers it.
//
// Decisions of our own:
//  - A program arrives line for line as it was punched, in every tape code and end-of-block
//    form: CR LF and LF CR CR are one line end (in ISO as in ASCII), LF alone and CR alone end
//    a line, and in EIA the code 0x0D is the "*" it stands for. So a program sent by Norvane
//    and punched back is received identical to what was sent.
//  - Received programs are saved with CR LF line ends, as a Direct File is written, so that the
//    files move between shop PCs of either platform unchanged.
//  - A program that auto serve fails to save is kept: its journal is renamed to
//    "unsaved-<machine>-<time>.nc" in the user files directory so the next reception cannot
//    overwrite it.
//  - A Direct File that cannot be written stops the reception with the file name and reason.
//    It is written beside its target and replaces it when the reception ends (or is stopped),
//    so a failure never leaves a cut-short file under the chosen name.
//  - A port that goes away during a reception (a USB adapter pulled, a device server restarted)
//    ends it: the lines received stay in the journal (under auto serve the journal is kept as
//    an unsaved program), the status line names the device, and the port is closed.
//  - Under auto serve the port is opened when it is not (a server with a closed port would never
//    hear a request).
//  - An idle time of 0 seconds never ends a program (the timer is not started).
#pragma once

#include "RecoveryJournal.h"

#include "config/AtomicFile.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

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

    // Auto serve on or off in the active profile (on also turns WaitForSignal on).
    void set_auto_serve(bool on);

    QTimer &endOfFileTimer() { return m_endOfFileTimer; }
    QTimer &finishedReceivingTimer() { return m_finishedTimer; }
    const QByteArray &lineBuffer() const { return m_line; }
    int lineCounter() const { return m_lineCounter; }
    const RecoveryJournal &journal() const { return m_journal; }
    // The program is safe elsewhere (written by the caller): the journal is removed.
    void discardJournal() { m_journal.discard(); }
    // The program received could not be saved (`why`): its journal is kept under its own name,
    // and the reason shown.
    void keepUnsavedProgram(const QString &why);
    bool directFileOpen() const { return m_directFile.isOpen(); }
    // Ends a Direct File: what arrived replaces the chosen file. False (reported) on failure.
    bool closeDirectFile();
    // The port went away (`why` names the device): the reception ends, nothing received is lost.
    void portLost(const QString &why);

Q_SIGNALS:
    // A program has been received and finished (not under auto serve).
    void programReceived();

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
    bool commitDirectFile();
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
    char m_endPair = 0;       // what completes the last line end (LF after CR, CR after LF, or either)
    bool m_crHeld = false;    // a second CR after a CR-ended line, not yet known as a line end
    bool m_finishing = false; // a program is being finished: its idle time is over

    AtomicFileWriter m_directFile;
    qint64 m_directChars = 0;
    qint64 m_directShown = 0;
    RecoveryJournal m_journal;
};

} // namespace norvane
