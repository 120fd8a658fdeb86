// SendEngine: moves a program to the machine over the station's link. The program comes from
// a line source (LineSource.h): the editor through the loop and subprogram rules, a text file
// streamed from disk (Direct File), a single line, or the sibling program's drip feed. The engine prepares
// the port by handshake, starts at once or waits for the machine's DC1 or CTS, writes the before string,
// takes line after line from the source through the one "next line" step, hands each to the output step (the
// station's TransferFilter) and the line encoder, then DC4 and the after string, and finishes, is cancelled
// (cancel flag, Stop, Escape, the machine's reset command) or stops on a write error.
//
// Two output methods: by character (`punch`, one loop that processes events between bytes) and
// by line (`start_punch`, then one line per tick of the 1 ms LoopTimer, `end_punch`).
//
// A drip feed (DNC From Vistaro, `dripFeed`) is prepared by its own handshake table without
// reopening the port, and then runs one loop (`do_dnc_from_vistaro`) in either output method:
// every line through punch_line_main, no before string and no DC4; the after string goes out as
// it is after the last line or a cancel, and only the program's end gets the finish step. Our
// own rules there: handshakes 2, 3 and 5 act as in a send (see below); a write the port refuses
// stops the feed with the write error (the machine must not run a program with lines missing);
// a sibling call that fails ends the feed with its error shown and the buttons back; a sibling
// that cannot be reached withdraws the wait for the start signal and gives the buttons back.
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
#include "LineSource.h"
#include "config/Codes.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

#include <memory>
#include <optional>

namespace norvane {

class Station;

class SendEngine : public QObject
{
    Q_OBJECT
public:
    explicit SendEngine(Station &station);
    ~SendEngine() override;

    // The Send command for the editor's program. False when a send is already running (a
    // nested request).
    bool SendButtonClick();
    // The Send command for a text file streamed from disk; false when the file cannot be read.
    bool sendDirectFile(const QString &path);
    // The Send command for any line source; false when a send is already running.
    bool send(std::unique_ptr<LineSource> source);
    // DNC From Vistaro: the drip feed's preparation, then `makeSource` reaches the sibling and
    // begins its walk (null when it could not; it has told why); the feed runs at once or at
    // the machine's DC1 or CTS. False when a send or feed is already running.
    bool dripFeed(const std::function<std::unique_ptr<LineSource>()> &makeSource);
    // The drip feed's loop (also started by the machine's DC1 or CTS).
    void do_dnc_from_vistaro();
    // Why the last drip feed stopped, when the sibling failed (empty otherwise).
    const QString &dripFeedFailure() const { return m_dripFailure; }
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

    // The script function Punch: the editor's whole program with the by-character loop, the
    // start signal not awaited (the cancel, waiting and send-requested flags cleared, clear to
    // send raised); returns when the loop ends. False while another send loop runs.
    bool punch_program();
    // The script function SendFile: each line of `source` through the line-send step by
    // character, past the output step, without the before and after strings; outside a send
    // (a utility script) it starts at once with clear to send raised. Stops at a cancel
    // or a write error (which cancels the send in progress too); false then, or while another
    // send loop runs.
    bool punch_lines(LineSource &source);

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
    int linesPrepared() const { return m_linesPrepared; }
    // Lines of the running (or last) send that have gone out.
    int linesSent() const { return m_linesSent; }

Q_SIGNALS:
    void sendEnded(norvane::SendOutcome outcome);

private:
    // How one line went out.
    enum class PunchResult { Sent, Cancelled, WriteError };

    void waiting_for_remote_start();
    void start_sending();

    // The one "next line" step of both methods: the source's next line, with the last-line flag
    // raised for the program's last line and the progress of a streamed file shown every
    // `progressStep` characters.
    LineSource::Line nextLine(int progressStep);
    // A line through punch_line_main; a write error is reported here.
    PunchResult punchNext(const LineSource::Line &line);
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
    // The drip feed's preparation by handshake (the port stays as it is).
    void prepareDripFeed();
    // The drip feed ends on a failed sibling call: the error shown, the buttons back.
    void dripFeedFailed(const QString &why);
    // Hands XON/XOFF to the port driver (handshake 2) once a transfer runs.
    void driverFlowOn();
    // The port could not be opened for the send: it ends with the port's failure.
    void portUnavailable();
    bool beginTransfer(); // common start of both methods; false when it already finished
    void endStep();
    void lineSendCancelled();
    void writeError();
    // The pacer at the line's character rate, and the sleeps' slack with it.
    void startPacing();

    // Processes events at most once every 5 ms of the station's clock: between characters,
    // and between short lines on a fast line, a pump each time would cost more than the sending
    // itself (a dry run, whose clock stands still, never waits for events at all). The port
    // itself is read for DC1/DC3 before every write regardless, and Escape is tested there.
    void pumpSoon();
    void waitDrained();
    // The source is done with: a streamed file is closed. Not while a loop still holds it.
    void dropSource();
    QString directSuffix() const;
    void sound(const QString &wave);
    // Every end of a send is reported through here.
    void reportEnd(SendOutcome outcome);

    Station &m_station;
    std::unique_ptr<LineSource> m_source;
    LinePacer m_pacer;
    QTimer m_loopTimer;
    QByteArray m_rxText;
    std::optional<QByteArray> m_after;
    QString m_dripFailure;
    int m_linesPrepared = 0;
    int m_linesSent = 0;
    qint64 m_lastShown = 0;
    qint64 m_lastPump = 0;
    bool m_inPunch = false;
    bool m_inTick = false;
    bool m_aborted = false;
    bool m_writeFailed = false;
    bool m_ended = false;        // the send begun last has reported its end
    bool m_forceByChar = false;  // a script's send runs by character whatever the profile says
    bool m_bypassFilter = false; // the filter bypass flag: a script's file send
};

} // namespace norvane
