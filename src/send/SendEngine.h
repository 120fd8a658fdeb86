// SendEngine: moves the program in the editor (or, in direct-file mode, a text file streamed
// from disk) to the machine over the station's link. It prepares the port by handshake, starts
// at once or waits for the machine's DC1 or CTS, writes the before string, every line through
// the loop/subprogram rules, the output-script hook and the line encoder, then DC4 and the after
// string, and finishes, is cancelled (cancel flag, Stop, Escape, the machine's reset command)
// or stops on a write error.
//
// Two output methods: by character (`punch`, one loop that processes events between bytes) and
// by line (`start_punch`, then one line per tick of the 1 ms LoopTimer, `end_punch`).
//
// Pacing: every write goes through a LinePacer at the line's character rate, so a by-character
// send keeps at most a few characters in flight (also bounded by the link's own output queue
// when it can tell), and a by-line send waits after each line until it has had time to leave.
// DC3 or CTS low therefore stops the flow within a few characters on any kind of link. Without a
// pause per character, a by-character send sleeps until a batch of characters fits and writes
// them in one write (seven of eight at 9600 baud, six at 38400), so it wakes up a few hundred times a
// second rather than once for every character.
//
// Decisions of our own:
//  - Handshakes 2 (driver XON/XOFF) and 3 (DTR) without WaitForSignal start at once, as 0 does;
//    with WaitForSignal they wait for DC1. With handshake 2 the port is opened for such a wait
//    without the driver's XON/XOFF, which would swallow the DC1; the driver takes over when the
//    send starts.
//  - Handshake 5 behaves as 4: without WaitForSignal the send starts at once and waits byte by
//    byte (or line by line) for CTS; with WaitForSignal it waits for CTS to rise, through the
//    CTS change event, without blocking.
//  - Handshake 6 honours DC1/DC3 while sending exactly as 0 does.
//  - A before or after string whose control notation cannot be translated stops the send before
//    anything is written: its error is shown and the send ends as cancelled.
//  - A hold by CTS leaves the strip set as it is (no character is taken out of it).
// Safeguards: any refused byte stops the send with the write error (not only the last byte of a
// line); a partial write is completed, never dropped; a direct-file send goes on to the end of
// the file however many lines it has; Stop while waiting for the start signal withdraws the
// wait; a cancelled by-line send clears the sending flag; after a write error neither DC1 nor
// CTS resumes the send; a send whose port cannot be opened ends at once with the port's failure
// instead of waiting for a start signal.
#pragma once

#include "LinePacer.h"
#include "ProgramFlow.h"
#include "config/Codes.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace norvane {

class Station;

class SendEngine : public QObject
{
    Q_OBJECT
public:
    explicit SendEngine(Station &station);
    ~SendEngine() override;

    // The Send command. False when a send loop is already running (a nested request).
    bool SendButtonClick();
    // The Send command for a text file streamed from disk; false when the file cannot be read.
    bool sendDirectFile(const QString &path);
    // The preparation that opening the port runs while a send is requested.
    void prepare_send();
    // The finish of a send: "Finished Sending" or "Send Cancelled", the buttons back, the
    // outcome reported, and under auto serve back to the dispatcher.
    void finished_sending();

    // Reads what the machine sent and takes the last DC1 or DC3 as the clear-to-send state
    // (unless the driver holds for CTS or the send is cancelled); returns the state.
    bool check_xon();
    // Bytes received while a send runs, whoever read them: kept for the reset command, which
    // cancels the send. True when it did.
    bool receivedDuringSend(const QByteArray &bytes);

    // Machine flow-control events from the receive side and the port.
    void machineXon();
    void machineXoff();
    void ctsChanged();

    // Writes bytes as they are (no encoding) and fails with -1 when the link refuses; a partial
    // write is completed (a short count only when the send is stopped meanwhile). Byte by byte paced to the
    // line, or `whole` in as few writes as the link takes (a by-line send). Used for lines, the before/after
    // strings, DC4, leader and readable punch.
    qint64 writeRaw(const QByteArray &bytes, bool whole = false);
    // Waits until the line has room for a batch of the `wanted` characters (all of them when
    // they are fewer); false when the send was stopped meanwhile.
    bool waitForRoom(qint64 wanted);
    // The pause after a character or a line: 2 ms for a USB converter, then PunchWait ms.
    void pause();
    // Escape pressed: raises the cancel flag.
    bool escapePressed();

    // Stop/Cancel: the send stops wherever it is and a pending start signal is withdrawn; a send
    // that was waiting or running by line reports its end (cancelled) here.
    void abort();
    // The send loop or a line tick is running right now.
    bool busy() const { return m_inPunch || m_inTick; }
    bool writeFailed() const { return m_writeFailed; }

    QTimer &loopTimer() { return m_loopTimer; }
    ProgramFlow &flow() { return m_flow; }
    int linesPrepared() const { return m_linesPrepared; }
    int currentLine() const { return m_currentLine; }

    // Output-script hook: replaces each line on its way out (scripts attach here). Lines that a
    // script sends from its own file set bypassOutputFilter.
    std::function<QByteArray(const QByteArray &)> outputFilter;
    bool bypassOutputFilter = false;

Q_SIGNALS:
    void sendEnded(norvane::SendOutcome outcome);

private:
    // How one line went out.
    enum class PunchResult { Sent, Cancelled, WriteError };

    void waiting_for_remote_start();
    void start_sending();

    // By character: the whole send in one loop that processes events between bytes.
    void punch();
    // By line: the first step, then one line per tick of the line timer, then the end step.
    void start_punch();
    void LoopTimerTimer();
    void end_punch();

    // One line through the output hook, then written by the output method.
    PunchResult punch_line_main(const QByteArray &line);
    PunchResult punch_line_chars(const QByteArray &line);
    PunchResult punch_line_line(const QByteArray &line);

    // The line encoded for the wire (nullopt: skipped); the second line prepared shows "Sending Data".
    std::optional<QByteArray> prepareLine(const QByteArray &line);
    // A line stopped by Cancel or Escape: "Send Cancelled", the buttons back, `result` returned.
    PunchResult lineCancelled(PunchResult result);
    bool cancelled() const;
    Handshake handshake() const;
    bool byLine() const;
    void setClearToSend(bool on);
    void startTransfer();
    // The port could not be opened for the send: it ends with the port's failure.
    void portUnavailable();
    bool beginTransfer(); // common start of both methods; false when it already finished
    void endStep();
    void lineSendCancelled();
    void writeError();

    // Processes events at most once every 5 ms of the station's clock: between characters,
    // and between short lines on a fast line, a pump each time would cost more than the sending
    // itself (a dry run, whose clock stands still, never waits for events at all). The port
    // itself is read for DC1/DC3 before every write regardless, and Escape is tested there.
    void pumpSoon();
    void waitDrained();
    bool nextDirectLine(QByteArray &line, int threshold);
    QString directSuffix() const;
    void sound(const QString &wave);

    Station &m_station;
    ProgramFlow m_flow;
    LinePacer m_pacer;
    QTimer m_loopTimer;
    QFile m_directFile;
    QByteArray m_rxText;
    std::optional<QByteArray> m_after;
    int m_currentLine = 1;
    int m_lineCount = 0;
    int m_linesPrepared = 0;
    qint64 m_chars = 0;
    qint64 m_lastShown = 0;
    qint64 m_lastPump = 0;
    bool m_inPunch = false;
    bool m_inTick = false;
    bool m_aborted = false;
    bool m_writeFailed = false;
};

} // namespace norvane
