#include "SendEngine.h"

#include "DocumentLineSource.h"
#include "FileLineSource.h"
#include "LineEncoder.h"
#include "nctext/ControlString.h"
#include "serial/Link.h"
#include "station/Clock.h"
#include "station/ScriptEvents.h"
#include "station/Station.h"

#include <QScopedValueRollback>

namespace norvane {

namespace {

constexpr char kDC1 = 0x11;
constexpr char kDC3 = 0x13;
constexpr char kDC4 = 0x14;
constexpr qint64 kMs = 1000000;
// Events are processed at most this often inside a send loop: often enough for the window, the
// Stop button and Escape, seldom enough to cost little beside the sending itself.
constexpr qint64 kPumpNs = 5 * kMs;
// The longest single sleep of a wait for the line, so that a long wait still processes events.
constexpr qint64 kMaxSleepNs = 10 * kMs;

// Sets a flag for the life of a scope; guards the loops against re-entry from nested pumps.
struct Busy
{
    explicit Busy(bool &flag) : m_flag(flag) { m_flag = true; }
    ~Busy() { m_flag = false; }
    bool &m_flag;
};

} // namespace

SendEngine::SendEngine(Station &station) : m_station(station)
{
    m_loopTimer.setInterval(1);
    m_loopTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_loopTimer, &QTimer::timeout, this, &SendEngine::LoopTimerTimer);
}

SendEngine::~SendEngine() = default;

Handshake SendEngine::handshake() const { return m_station.profile().handshake(); }

bool SendEngine::byLine() const
{
    return !m_forceByChar && m_station.profile().outputMethod() == OutputMethod::ByLine;
}

void SendEngine::reportEnd(SendOutcome outcome)
{
    m_ended = true;
    Q_EMIT sendEnded(outcome);
}

bool SendEngine::cancelled() const { return m_station.flags().cancel || m_aborted; }

bool SendEngine::escapePressed()
{
    if (m_station.panel().take_escape()) {
        m_station.flags().cancel = true;
        return true;
    }
    return false;
}

void SendEngine::setClearToSend(bool on)
{
    m_station.flags().clearToSend = on;
    m_station.panel().led(on);
}

QString SendEngine::directSuffix() const
{
    return m_station.flags().directFile ? QStringLiteral(" Direct") : QString();
}

void SendEngine::sound(const QString &wave)
{
    if (m_station.profile().UseSounds && !wave.isEmpty())
        m_station.panel().play_sound(wave);
}

// ---- the Send command and its preparation ------------------------------------------------

bool SendEngine::SendButtonClick() { return send(std::make_unique<DocumentLineSource>(m_station)); }

bool SendEngine::send(std::unique_ptr<LineSource> source)
{
    TransferFlags &f = m_station.flags();
    // One send at a time: a request while one runs, is paused by the machine or stands stopped
    // by a write error (until Stop or Cancel) is refused.
    if (busy() || m_loopTimer.isActive() || f.sending)
        return false;
    m_source = std::move(source);
    m_lastShown = 0;
    const Profile &p = m_station.profile();
    f.binaryTransfer = false;
    f.firstLine = true;
    f.lastLine = false;
    f.dripFeed = false;
    f.cancel = false;
    f.closing = false;
    f.waitingForDC1 = false;
    m_aborted = false;
    m_writeFailed = false;
    m_loopTimer.stop();
    m_station.sentSinceReceive = true;

    m_station.panel().disable_buttons();
    m_station.panel().set_clear_button(0);
    f.sendRequested = true;
    m_station.comm_open(); // runs prepare_send
    if (!m_station.portOpen()) {
        portUnavailable();
        return true;
    }
    if (p.WaitForSignal) {
        waiting_for_remote_start();
        if (usesCts(handshake())) {
            setClearToSend(false);
            f.waitingForCTS = true;
        } else {
            f.waitingForDC1 = true;
        }
    }
    // The send script runs and the output script is loaded before the first line goes out,
    // whatever the handshake and the wait.
    m_ended = false;
    if (ScriptEvents *scripts = m_station.scriptEvents()) {
        scripts->beforeSend();
        if (m_ended) // the script sent the program itself, or its Cancel ended the send
            return true;
        if (m_aborted) { // the Stop action ran from the script: the send is over
            reportEnd(SendOutcome::Cancelled);
            return true;
        }
        if (cancelled()) { // the script withdrew the send (Stop, Escape, an error)
            f.sendRequested = false;
            f.waitingForDC1 = false;
            f.waitingForCTS = false;
            finished_sending();
            return true;
        }
    }
    if (f.sendRequested) {
        f.sendRequested = false;
        startTransfer();
    }
    return true;
}

bool SendEngine::sendDirectFile(const QString &path)
{
    if (busy() || m_loopTimer.isActive() || m_station.flags().sending)
        return false;
    auto file = std::make_unique<FileLineSource>(m_station, path);
    if (!file->open())
        return false;
    m_station.flags().directFile = true;
    send(std::move(file));
    return true;
}

void SendEngine::dropSource()
{
    if (!busy())
        m_source.reset();
}

void SendEngine::prepare_send()
{
    TransferFlags &f = m_station.flags();
    const Profile &p = m_station.profile();
    Link &link = m_station.link();
    f.waitingForCTS = false;
    if (!p.SelectStart)
        m_station.document().setCaretLine(0);
    m_linesPrepared = 0;
    const bool wait = p.WaitForSignal;
    bool start = false;
    switch (handshake()) {
    case Handshake::None:
        setClearToSend(true);
        f.sending = true;
        if (wait) {
            setClearToSend(false);
            f.sending = false;
        }
        start = !wait;
        break;
    case Handshake::DriverXonXoff:
        setClearToSend(false);
        f.sending = false;
        link.setRTS(true);
        link.setDTR(true);
        link.setXon();
        start = !wait;
        break;
    case Handshake::Dtr:
        link.setDTR(true);
        start = !wait;
        break;
    case Handshake::RtsCts:
    case Handshake::RtsCtsWait:
        f.clearToSend = true;
        f.waitingForDC1 = false;
        f.sending = false;
        if (handshake() == Handshake::RtsCtsWait)
            link.write(QByteArray(1, '\0'));
        m_station.panel().led(false);
        if (!wait)
            f.sending = true; // the indicator stays red until a CTS change is seen
        start = !wait;
        break;
    default: // XonXoff, XonXoffAlt and numbers no choice names
        setClearToSend(false);
        f.sending = false;
        link.setRTS(true);
        link.setDTR(true);
        start = !wait;
        break;
    }
    if (start && !usesCts(handshake())) {
        f.clearToSend = true;
        f.sending = true;
        f.waitingForDC1 = false;
        m_station.panel().led(true);
    }
    if (!start)
        f.sendRequested = false;
}

void SendEngine::portUnavailable()
{
    // Nothing can reach the machine, and no start signal can come from it: the send ends here,
    // with the port's failure (shown by the open) left on the status line, rather than waiting
    // or writing into nothing.
    TransferFlags &f = m_station.flags();
    f.sendRequested = false;
    f.waitingForDC1 = false;
    f.waitingForCTS = false;
    f.sending = false;
    dropSource();
    f.directFile = false;
    m_station.panel().enable_buttons();
    reportEnd(SendOutcome::WriteFailed);
    if (m_station.profile().AutoServe)
        m_station.auto_serve_continue();
}

void SendEngine::waiting_for_remote_start()
{
    m_station.panel().note(m_station.tr(T_WAITING_FOR_REMOTE_START) + directSuffix());
    sound(m_station.profile().WaitRemoteWave);
}

void SendEngine::start_sending()
{
    m_station.panel().note(m_station.tr(T_SENDING_DATA) + directSuffix());
    sound(m_station.profile().StartSendWave);
}

void SendEngine::startTransfer()
{
    if (byLine())
        start_punch();
    else
        punch();
}

// ---- remote start and flow control events -------------------------------------------------

void SendEngine::machineXon()
{
    TransferFlags &f = m_station.flags();
    setClearToSend(true);
    if (f.sending && usesSoftwareFlow(handshake()) && byLine() && !m_writeFailed && !cancelled() && !m_inTick)
        m_loopTimer.start();
    if (f.waitingForDC1) {
        f.waitingForDC1 = false;
        if (f.dripFeed)
            do_dnc_from_vistaro();
        else
            startTransfer();
    }
}

void SendEngine::machineXoff()
{
    setClearToSend(false);
    if (byLine())
        m_loopTimer.stop();
}

void SendEngine::ctsChanged()
{
    TransferFlags &f = m_station.flags();
    setClearToSend(m_station.check_CTS());
    if (byLine() && f.sending && !f.waitingForCTS && !m_inTick) {
        if (f.clearToSend && !m_writeFailed && !cancelled())
            m_loopTimer.start();
        else
            m_loopTimer.stop();
    }
    if (f.waitingForCTS && f.clearToSend) {
        f.waitingForCTS = false;
        if (f.dripFeed) {
            do_dnc_from_vistaro();
        } else {
            f.sending = true;
            startTransfer();
        }
    }
}

void SendEngine::abort()
{
    TransferFlags &f = m_station.flags();
    // A send that waits for its start signal or runs by line has no loop to unwind: it ends here.
    const bool pending =
        !m_inPunch && !m_writeFailed && (f.waitingForDC1 || f.waitingForCTS || (f.sending && byLine()));
    m_aborted = true;
    if (!m_inPunch)
        f.dripFeed = false;
    f.waitingForDC1 = false;
    f.waitingForCTS = false;
    f.sendRequested = false;
    m_loopTimer.stop();
    dropSource();
    f.directFile = false;
    if (pending) {
        f.sending = false;
        reportEnd(SendOutcome::Cancelled);
    }
}

// ---- writing --------------------------------------------------------------------------------

bool SendEngine::waitForRoom(qint64 wanted)
{
    Clock &clock = m_station.clock();
    Link &link = m_station.link();
    const qint64 charNs = m_pacer.characterNs();
    for (;;) {
        qint64 wait = m_pacer.waitNs(clock.nowNs(), wanted);
        // The time model says there is room; the link's own queue has the last word (a line
        // held by CTS in the driver, a slower real rate).
        if (wait <= 0 && charNs) {
            const int queued = link.outputQueued();
            if (queued > 0 && m_pacer.inFlight() - queued < std::min<qint64>(wanted, m_pacer.batch()))
                wait = charNs;
        }
        if (wait <= 0)
            return true;
        if (cancelled())
            return false;
        // One sleep until the batch fits; events in between at the usual rate, so that a line
        // held for long (CTS low in the driver) stays responsive.
        pumpSoon();
        clock.sleepNs(std::min(wait, kMaxSleepNs));
    }
}

void SendEngine::waitDrained()
{
    Clock &clock = m_station.clock();
    Link &link = m_station.link();
    for (;;) {
        qint64 wait = m_pacer.drainedInNs(clock.nowNs());
        if (m_pacer.characterNs() && link.outputQueued() > 0)
            wait = std::max(wait, m_pacer.characterNs());
        if (wait <= 0 || cancelled())
            return;
        pumpSoon();
        clock.sleepNs(std::min(wait, kMaxSleepNs));
    }
}

qint64 SendEngine::writeRaw(const QByteArray &bytes, bool whole)
{
    Link &link = m_station.link();
    Clock &clock = m_station.clock();
    // Leader and readable punch write outside a send: pace them to the port as it is set now.
    if (m_pacer.characterNs() != m_station.pacingCharacterNs())
        startPacing();
    qint64 done = 0;
    while (done < bytes.size()) {
        qint64 count = bytes.size() - done;
        if (!whole) {
            // Paced: as many as the line has room for once a batch fits.
            waitForRoom(count);
            count = std::clamp<qint64>(m_pacer.room(clock.nowNs()), 1, count);
        }
        const qint64 n = link.write(bytes.constData() + done, count);
        if (n < 0)
            return -1;
        if (n == 0) {
            // The driver's queue is full (the line is held): wait, stay responsive, and give
            // up only when the send is stopped; the caller sees the short count.
            if (cancelled())
                return done;
            m_station.pump();
            clock.sleepNs(std::max<qint64>(m_pacer.characterNs(), 100000));
            continue;
        }
        m_pacer.written(clock.nowNs(), n);
        done += n;
    }
    return done;
}

void SendEngine::startPacing()
{
    m_pacer.start(m_station.pacingCharacterNs());
    m_station.clock().setSleepSlackNs(m_pacer.sleepSlackNs());
}

void SendEngine::pumpSoon()
{
    const qint64 now = m_station.clock().nowNs();
    if (now - m_lastPump < kPumpNs && now >= m_lastPump)
        return;
    m_lastPump = now;
    m_station.pump();
}

void SendEngine::pause()
{
    Clock &clock = m_station.clock();
    if (m_station.profile().usbConverter)
        clock.sleepNs(2 * kMs);
    if (m_station.profile().PunchWait > 0)
        clock.sleepNs(qint64(m_station.profile().PunchWait) * kMs);
}

void SendEngine::writeError()
{
    m_writeFailed = true;
    m_loopTimer.stop();
    m_station.panel().note(m_station.tr(T_ERROR_WRITING_TO) + QStringLiteral(": ") +
                           m_station.link().deviceName());
    reportEnd(SendOutcome::WriteFailed);
}

bool SendEngine::check_xon()
{
    TransferFlags &f = m_station.flags();
    if (driverHoldsForCts(handshake()) || f.cancel)
        return f.clearToSend;
    const QByteArray bytes = m_station.link().readAll();
    if (bytes.isEmpty() || receivedDuringSend(bytes))
        return f.clearToSend;
    const qsizetype on = bytes.lastIndexOf(kDC1);
    const qsizetype off = bytes.lastIndexOf(kDC3);
    if (on < 0 && off < 0)
        return f.clearToSend;
    setClearToSend(!(off > on));
    return f.clearToSend;
}

bool SendEngine::receivedDuringSend(const QByteArray &bytes)
{
    TransferFlags &f = m_station.flags();
    m_rxText += bytes;
    const QByteArray reset = toWireText(m_station.profile().ResetCommand);
    if (bytes.contains('\n') && !reset.isEmpty() && m_rxText.contains(reset)) {
        f.cancel = true;
        m_rxText.clear();
        m_station.reset_from_machine();
        return true;
    }
    if (m_rxText.size() > 100)
        m_rxText.clear();
    return false;
}

SendEngine::PunchResult SendEngine::punch_line_main(const QByteArray &line)
{
    QByteArray out = line;
    TransferFilter *filter = m_station.filter();
    const bool bypass = m_bypassFilter || (m_source && m_source->bypassesOutputFilter());
    if (filter && filter->filtersOutput() && !bypass) {
        out = filter->filterOutput(line);
        if (m_station.profile().StripBlankLines && out.isEmpty())
            return PunchResult::Sent;
    }
    const PunchResult r = byLine() ? punch_line_line(out) : punch_line_chars(out);
    m_station.flags().firstLine = false;
    return r;
}

SendEngine::PunchResult SendEngine::lineCancelled(PunchResult result)
{
    m_station.panel().note(m_station.tr(T_SEND_CANCELLED));
    m_station.panel().enable_buttons();
    return result;
}

std::optional<QByteArray> SendEngine::prepareLine(const QByteArray &line)
{
    std::optional<QByteArray> encoded = LineEncoder::encode(line, m_station.profile());
    if (encoded && ++m_linesPrepared == 2)
        start_sending();
    return encoded;
}

SendEngine::PunchResult SendEngine::punch_line_chars(const QByteArray &line)
{
    const std::optional<QByteArray> encoded = prepareLine(line);
    if (!encoded)
        return PunchResult::Sent;
    TransferFlags &f = m_station.flags();
    Link &link = m_station.link();
    Clock &clock = m_station.clock();
    const bool ctsFlow = usesCts(handshake());
    const bool xonFlow = usesSoftwareFlow(handshake());
    const bool pausing = m_station.profile().usbConverter || m_station.profile().PunchWait > 0;
    for (qsizetype i = 0; i < encoded->size();) {
        waitForRoom(encoded->size() - i);
        pumpSoon();
        if (cancelled() || escapePressed()) {
            return lineCancelled(PunchResult::Sent);
        }
        if (ctsFlow) {
            const bool cts = m_station.check_CTS();
            if (cts != f.clearToSend)
                setClearToSend(cts);
            if (!cts && !f.lastLine) {
                clock.sleepNs(kMs);
                continue;
            }
        }
        if (xonFlow) {
            check_xon();
            if (!f.clearToSend) {
                if (cancelled() || escapePressed()) {
                    return lineCancelled(PunchResult::Cancelled);
                }
                clock.sleepNs(kMs);
                continue;
            }
        }
        // One character at a time; without pauses, as many as the line has room for right now
        // (one at low rates), so that fast lines do not cost a wake-up per character.
        qint64 count = 1;
        if (!pausing)
            count = std::clamp<qint64>(m_pacer.room(clock.nowNs()), 1, encoded->size() - i);
        const qint64 n = link.write(encoded->constData() + i, count);
        if (n < 0)
            return PunchResult::WriteError;
        if (n == 0) { // the driver's queue is full: the line is held
            clock.sleepNs(std::max<qint64>(m_pacer.characterNs(), 100000));
            continue;
        }
        m_pacer.written(clock.nowNs(), n);
        i += n;
        pause();
    }
    return PunchResult::Sent;
}

SendEngine::PunchResult SendEngine::punch_line_line(const QByteArray &line)
{
    const std::optional<QByteArray> encoded = prepareLine(line);
    if (!encoded)
        return PunchResult::Sent;
    TransferFlags &f = m_station.flags();
    Clock &clock = m_station.clock();
    const Handshake hs = handshake();
    for (;;) {
        if (cancelled() || escapePressed()) {
            return lineCancelled(PunchResult::Sent);
        }
        if (usesCts(hs)) {
            setClearToSend(m_station.check_CTS());
        } else if (usesSoftwareFlow(hs)) {
            check_xon();
        }
        if (f.clearToSend || neverHeld(hs))
            break;
        if (cancelled() || escapePressed()) {
            return lineCancelled(PunchResult::Cancelled);
        }
        m_station.pump();
        clock.sleepNs(kMs);
    }
    pumpSoon();
    const qint64 written = writeRaw(*encoded, true);
    if (written < 0)
        return PunchResult::WriteError;
    if (written < encoded->size()) {
        return lineCancelled(PunchResult::Cancelled);
    }
    pause();
    waitDrained();
    return PunchResult::Sent;
}

// ---- the transfer ---------------------------------------------------------------------------

bool SendEngine::beginTransfer()
{
    TransferFlags &f = m_station.flags();
    const Profile &p = m_station.profile();
    f.sending = true;
    driverFlowOn();
    m_rxText.clear();
    m_linesSent = 0;
    startPacing();
    if (!m_source || !m_source->begin()) {
        finished_sending();
        return false;
    }
    const ControlStringResult before = translate_control_string(p.BeforeString);
    const ControlStringResult after = translate_control_string(p.AfterString);
    if (!before.bytes || !after.bytes) {
        m_station.panel().Mess(QStringLiteral("Norvane"), before.bytes ? after.error : before.error,
                               Panel::MessKind::Error);
        f.cancel = true;
        finished_sending();
        return false;
    }
    m_after = after.bytes;
    if (!before.bytes->isEmpty() && writeRaw(*before.bytes) < 0) {
        writeError();
        return false;
    }
    return true;
}

void SendEngine::driverFlowOn()
{
    // Handshake 2: the driver's XON/XOFF, held off while the send waited for its start signal,
    // paces the send from here. Should the driver refuse it, DC1/DC3 still reach check_xon.
    Link &link = m_station.link();
    const FlowControl flow = FlowControl::forHandshake(handshake());
    if (flow.xonXoff && link.isOpen() && !link.flowControl().xonXoff)
        link.setFlowControl(flow);
}

LineSource::Line SendEngine::nextLine(int progressStep)
{
    LineSource::Line line = m_source->next();
    if (line.kind != LineSource::Line::Kind::Send)
        return line;
    if (line.last)
        m_station.flags().lastLine = true;
    const qint64 chars = m_source->charsTaken();
    if (chars >= 0 && chars > m_lastShown + progressStep) {
        m_station.panel().note(m_station.tr(T_SENT) + u' ' + QString::number(chars) + u' ' +
                               m_station.tr(T_CHARS));
        m_lastShown = chars;
    }
    return line;
}

SendEngine::PunchResult SendEngine::punchNext(const LineSource::Line &line)
{
    pumpSoon();
    const PunchResult r = punch_line_main(line.text);
    if (r == PunchResult::Sent)
        ++m_linesSent;
    else if (r == PunchResult::WriteError)
        writeError(); // the send stays stopped until Stop or Cancel
    return r;
}

void SendEngine::punch()
{
    if (m_inPunch)
        return;
    Busy busyGuard(m_inPunch);
    if (!beginTransfer())
        return;
    for (;;) {
        if (cancelled()) // a program cut short: no end step
            break;
        const LineSource::Line line = nextLine(500);
        if (line.kind == LineSource::Line::Kind::End)
            break;
        if (line.kind == LineSource::Line::Kind::Cancel) {
            m_station.flags().cancel = true;
            break;
        }
        const PunchResult r = punchNext(line);
        if (r == PunchResult::WriteError)
            return;
        if (r == PunchResult::Cancelled)
            break;
        if (line.endAfter)
            break;
    }
    // A program cut short by a cancel is never closed with DC4 and the after string: the control
    // must not take a truncated program for a complete one.
    if (!cancelled()) {
        endStep();
        if (m_writeFailed)
            return;
    }
    finished_sending();
    m_source.reset(); // the loop is done with it: a streamed file is closed
}

void SendEngine::endStep()
{
    const Profile &p = m_station.profile();
    if (p.SendChar20 && writeRaw(QByteArray(1, kDC4)) < 0) {
        writeError();
        return;
    }
    if (m_after && !m_after->isEmpty() && !usesCts(handshake()) && writeRaw(*m_after) < 0) {
        writeError();
        return;
    }
    waitDrained();
}

void SendEngine::start_punch()
{
    if (busy())
        return;
    if (!beginTransfer())
        return;
    m_loopTimer.start();
}

void SendEngine::LoopTimerTimer()
{
    m_loopTimer.stop();
    if (m_inTick || m_inPunch)
        return;
    TransferFlags &f = m_station.flags();
    {
        Busy busyGuard(m_inTick);
        if (cancelled()) {
            lineSendCancelled();
            return;
        }
        const LineSource::Line line = nextLine(2000);
        if (line.kind == LineSource::Line::Kind::Cancel) {
            f.cancel = true;
            lineSendCancelled();
            return;
        }
        if (line.kind == LineSource::Line::Kind::Send) {
            const PunchResult r = punchNext(line);
            if (r == PunchResult::WriteError)
                return;
            if (r == PunchResult::Cancelled || cancelled()) {
                lineSendCancelled();
                return;
            }
            if (!line.endAfter && !m_source->atEnd()) {
                if (f.sending && f.clearToSend)
                    m_loopTimer.start();
                return;
            }
        }
    }
    end_punch();
}

void SendEngine::lineSendCancelled()
{
    // The by-line send stops where it is; its status ("Send Cancelled") is already shown.
    m_loopTimer.stop();
    if (!m_station.flags().sending)
        return;
    m_station.flags().sending = false;
    reportEnd(SendOutcome::Cancelled);
}

void SendEngine::end_punch()
{
    const Profile &p = m_station.profile();
    if (p.SendChar20 && writeRaw(QByteArray(1, kDC4)) < 0) {
        writeError();
        return;
    }
    if (m_station.flags().sending && m_after && !m_after->isEmpty()) {
        const PunchResult r = punch_line_main(*m_after);
        if (r == PunchResult::WriteError) {
            writeError();
            return;
        }
    }
    waitDrained();
    finished_sending();
}

// ---- sends that a script makes ----------------------------------------------------------------

bool SendEngine::punch_program()
{
    if (busy() || m_loopTimer.isActive())
        return false;
    TransferFlags &f = m_station.flags();
    f.cancel = false;
    f.waitingForDC1 = false;
    f.waitingForCTS = false; // a wait for the machine's start would start the program again
    f.sendRequested = false;
    m_aborted = false;
    m_writeFailed = false;
    if (!m_station.portOpen())
        m_station.comm_open();
    setClearToSend(true);
    f.sending = true;
    m_source = std::make_unique<DocumentLineSource>(m_station);
    const QScopedValueRollback byChar(m_forceByChar, true);
    punch();
    return true;
}

bool SendEngine::punch_lines(LineSource &source)
{
    if (busy() || m_loopTimer.isActive())
        return false;
    TransferFlags &f = m_station.flags();
    if (!m_station.portOpen())
        m_station.comm_open();
    // Outside a send, the file starts at once, as a send without a start signal does; within
    // one it follows the send's flow control.
    if (!f.sending && !f.waitingForDC1 && !f.waitingForCTS)
        setClearToSend(true);
    Busy busyGuard(m_inPunch);
    const QScopedValueRollback byChar(m_forceByChar, true);
    const QScopedValueRollback bypass(m_bypassFilter, true);
    if (m_pacer.characterNs() != m_station.pacingCharacterNs())
        startPacing();
    if (!source.begin())
        return true;
    for (;;) {
        // A stopped send reads no further: the rest of the file would only be thrown away.
        if (cancelled())
            return false;
        const LineSource::Line line = source.next();
        if (line.kind == LineSource::Line::Kind::Cancel) {
            f.cancel = true;
            return false;
        }
        if (line.kind != LineSource::Line::Kind::Send)
            return true;
        const PunchResult r = punch_line_main(line.text);
        if (r == PunchResult::WriteError) {
            // The send that the file was part of stops here too.
            m_station.panel().note(m_station.tr(T_ERROR_WRITING_TO) + QStringLiteral(": ") +
                                   m_station.link().deviceName());
            f.cancel = true;
            return false;
        }
        if (r == PunchResult::Cancelled)
            return false;
    }
}

void SendEngine::finished_sending()
{
    TransferFlags &f = m_station.flags();
    const Profile &p = m_station.profile();
    f.sending = false;
    m_loopTimer.stop();
    const bool direct = f.directFile;
    f.directFile = false;
    dropSource();
    const bool wasCancelled = cancelled();
    if (direct)
        m_station.panel().note(m_station.tr(T_FINISHED_SENDING) + QStringLiteral(" Direct"));
    else
        m_station.panel().note(m_station.tr(wasCancelled ? T_SEND_CANCELLED : T_FINISHED_SENDING));
    sound(p.FinishedSendWave);
    if (!(usesCts(handshake()) && p.AutoServe))
        m_station.panel().enable_buttons();
    reportEnd(wasCancelled ? SendOutcome::Cancelled : SendOutcome::Finished);
    if (p.AutoServe)
        m_station.auto_serve_continue();
}

// ---- the drip feed ----------------------------------------------------------------------------

bool SendEngine::dripFeed(const std::function<std::unique_ptr<LineSource>()> &makeSource)
{
    TransferFlags &f = m_station.flags();
    if (busy() || m_loopTimer.isActive() || f.sending || f.waitingForDC1 || f.waitingForCTS)
        return false;
    f.dripFeed = true;
    f.cancel = false;
    f.closing = false;
    f.firstLine = true;
    f.lastLine = false;
    m_aborted = false;
    m_writeFailed = false;
    m_dripFailure.clear();
    m_station.panel().disable_buttons();
    // The port is used as it stands; only a port that is not open at all is opened.
    if (!m_station.portOpen())
        m_station.comm_open();
    if (!m_station.portOpen()) {
        portUnavailable();
        f.dripFeed = false;
        return true;
    }
    m_station.link().purgeReadWrite();
    m_linesPrepared = 0;
    prepareDripFeed();
    if (m_station.profile().WaitForSignal)
        m_station.panel().note(m_station.tr(T_VISTARO_DNC_WAITING_FOR_START));
    m_station.panel().set_clear_button(0);

    std::unique_ptr<LineSource> source = makeSource();
    if (!source) {
        // Without the sibling nothing can be fed: no start signal may start a feed later.
        f.dripFeed = false;
        f.waitingForDC1 = false;
        f.waitingForCTS = false;
        f.sending = false;
        m_station.panel().enable_buttons();
        reportEnd(SendOutcome::Cancelled);
        return true;
    }
    m_source = std::move(source);
    if (!f.waitingForDC1 && !f.waitingForCTS)
        do_dnc_from_vistaro();
    return true;
}

void SendEngine::prepareDripFeed()
{
    TransferFlags &f = m_station.flags();
    Link &link = m_station.link();
    const bool wait = m_station.profile().WaitForSignal;
    f.waitingForCTS = false;
    f.waitingForDC1 = false;
    switch (handshake()) {
    case Handshake::None:
        setClearToSend(true);
        f.sending = true;
        break;
    case Handshake::DriverXonXoff:
        // Waiting, the machine's DC1 must reach us rather than the driver's XON/XOFF.
        if (wait) {
            FlowControl flow = FlowControl::forHandshake(handshake());
            flow.xonXoff = false;
            link.setFlowControl(flow);
        }
        link.setXon();
        [[fallthrough]];
    case Handshake::Dtr:
    default: // XonXoff, XonXoffAlt and numbers no choice names
        setClearToSend(!wait);
        f.sending = !wait;
        f.waitingForDC1 = wait;
        link.setRTS(true);
        link.setDTR(true);
        break;
    case Handshake::RtsCts:
    case Handshake::RtsCtsWait:
        f.clearToSend = true;
        f.sending = false;
        link.write(QByteArray(1, '\0'));
        m_station.panel().note(m_station.tr(T_VISTARO_DNC_WAITING_FOR_START));
        if (wait) {
            f.waitingForCTS = true;
            f.clearToSend = false;
        }
        m_station.panel().led(f.sending);
        break;
    }
}

void SendEngine::do_dnc_from_vistaro()
{
    if (m_inPunch || !m_source)
        return;
    Busy busyGuard(m_inPunch);
    TransferFlags &f = m_station.flags();
    const Profile &p = m_station.profile();
    f.cancel = false;
    m_aborted = false;
    f.sending = true;
    driverFlowOn();
    m_rxText.clear();
    m_linesSent = 0;
    startPacing();
    const ControlStringResult after = translate_control_string(p.AfterString);
    if (!after.bytes) {
        m_station.panel().Mess(QStringLiteral("Norvane"), after.error, Panel::MessKind::Error);
        f.cancel = true;
    } else if (!m_source->begin()) {
        dripFeedFailed(m_source->failure());
        return;
    }
    bool finished = false;
    while (!cancelled()) {
        const LineSource::Line line = nextLine(0);
        if (line.kind == LineSource::Line::Kind::End) {
            finished = true;
            break;
        }
        if (line.kind == LineSource::Line::Kind::Cancel) {
            if (!m_source->failure().isEmpty()) {
                dripFeedFailed(m_source->failure());
                return;
            }
            break;
        }
        const PunchResult r = punchNext(line);
        if (r == PunchResult::WriteError) {
            // Stopped where it stands, as a send on a write error (Stop or Cancel ends it).
            f.dripFeed = false;
            m_source.reset();
            return;
        }
        if (r == PunchResult::Cancelled)
            break;
    }
    f.dripFeed = false;
    if (after.bytes && !after.bytes->isEmpty() && writeRaw(*after.bytes) < 0) {
        writeError();
        m_source.reset();
        return;
    }
    if (finished && !cancelled()) {
        waitDrained();
        finished_sending();
    } else {
        f.sending = false;
        m_station.panel().enable_buttons();
        reportEnd(SendOutcome::Cancelled);
    }
    m_source.reset();
}

void SendEngine::dripFeedFailed(const QString &why)
{
    TransferFlags &f = m_station.flags();
    m_dripFailure = why;
    f.dripFeed = false;
    f.sending = false;
    m_source.reset();
    m_station.panel().Mess(QStringLiteral("Norvane"), why, Panel::MessKind::Error);
    m_station.panel().enable_buttons();
    reportEnd(SendOutcome::Cancelled);
}

} // namespace norvane
