#include "SendEngine.h"

#include "LineEncoder.h"
#include "nctext/ControlString.h"
#include "serial/Link.h"
#include "station/Clock.h"
#include "station/Station.h"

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
constexpr int kDirectLineCount = 2000000;

// Sets a flag for the life of a scope; guards the loops against re-entry from nested pumps.
struct Busy
{
    explicit Busy(bool &flag) : m_flag(flag) { m_flag = true; }
    ~Busy() { m_flag = false; }
    bool &m_flag;
};

} // namespace

SendEngine::SendEngine(Station &station) : m_station(station), m_flow(station)
{
    m_loopTimer.setInterval(1);
    m_loopTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_loopTimer, &QTimer::timeout, this, &SendEngine::LoopTimerTimer);
}

SendEngine::~SendEngine() = default;

Handshake SendEngine::handshake() const { return m_station.profile().handshake(); }

bool SendEngine::byLine() const { return m_station.profile().outputMethod() == OutputMethod::ByLine; }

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

bool SendEngine::SendButtonClick()
{
    TransferFlags &f = m_station.flags();
    // One send at a time: a request while one runs, is paused by the machine or stands stopped
    // by a write error (until Stop or Cancel) is refused.
    if (busy() || m_loopTimer.isActive() || f.sending)
        return false;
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
    // The send script and the output script attach here when scripting is present.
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
    if (m_directFile.isOpen())
        m_directFile.close();
    m_directFile.setFileName(path);
    if (!m_directFile.open(QIODevice::ReadOnly))
        return false;
    m_station.flags().directFile = true;
    m_chars = m_lastShown = 0;
    SendButtonClick();
    return true;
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
    if (m_directFile.isOpen())
        m_directFile.close();
    f.directFile = false;
    m_station.panel().enable_buttons();
    Q_EMIT sendEnded(SendOutcome::WriteFailed);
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
        if (!f.dripFeed)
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
        if (!f.dripFeed) {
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
    f.waitingForDC1 = false;
    f.waitingForCTS = false;
    f.sendRequested = false;
    m_loopTimer.stop();
    if (m_directFile.isOpen())
        m_directFile.close();
    f.directFile = false;
    if (pending) {
        f.sending = false;
        Q_EMIT sendEnded(SendOutcome::Cancelled);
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
        m_pacer.start(m_station.pacingCharacterNs());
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
    Q_EMIT sendEnded(SendOutcome::WriteFailed);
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
    if (outputFilter && !bypassOutputFilter) {
        out = outputFilter(line);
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
    // Handshake 2: the driver's XON/XOFF, held off while the send waited for its start signal,
    // paces the send from here. Should the driver refuse it, DC1/DC3 still reach check_xon.
    Link &link = m_station.link();
    const FlowControl flow = FlowControl::forHandshake(handshake());
    if (flow.xonXoff && link.isOpen() && !link.flowControl().xonXoff)
        link.setFlowControl(flow);
    m_flow.reset();
    m_rxText.clear();
    m_pacer.start(m_station.pacingCharacterNs());
    if (f.directFile) {
        m_currentLine = 1;
        m_lineCount = kDirectLineCount;
    } else {
        m_currentLine = p.SelectStart ? m_station.document().caretLine() + 1 : 1;
        m_lineCount = m_station.document().lineCount();
    }
    if (m_lineCount == 0) {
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

bool SendEngine::nextDirectLine(QByteArray &line, int threshold)
{
    if (m_directFile.atEnd())
        return false;
    line = m_directFile.readLine();
    m_chars += line.size();
    if (m_chars > m_lastShown + threshold) {
        m_station.panel().note(m_station.tr(T_SENT) + u' ' + QString::number(m_chars) + u' ' +
                               m_station.tr(T_CHARS));
        m_lastShown = m_chars;
    }
    m_station.flags().lastLine = m_directFile.atEnd();
    return true;
}

void SendEngine::punch()
{
    if (m_inPunch)
        return;
    Busy busyGuard(m_inPunch);
    TransferFlags &f = m_station.flags();
    const Profile &p = m_station.profile();
    if (!beginTransfer())
        return;
    bool endStepDue = true;
    while (f.directFile || m_currentLine <= m_lineCount) {
        QByteArray line;
        if (f.directFile) {
            if (m_directFile.atEnd())
                break;
            if (cancelled()) {
                endStepDue = false;
                break;
            }
            nextDirectLine(line, 500);
        } else {
            if (m_currentLine >= m_lineCount)
                f.lastLine = true;
            if (cancelled()) {
                endStepDue = false;
                break;
            }
            m_station.document().setActiveLine(m_currentLine - 1);
            const QString text = m_station.document().line(m_currentLine - 1);
            if (p.StripBlankLines && text.isEmpty()) {
                ++m_currentLine;
                continue;
            }
            bool endAfter = false;
            switch (m_flow.apply(text, m_currentLine, m_lineCount, p.UseSubprograms)) {
            case ProgramFlow::Action::Jump: continue;
            case ProgramFlow::Action::End: m_currentLine = m_lineCount + 1; continue;
            case ProgramFlow::Action::Cancel:
                f.cancel = true;
                m_currentLine = m_lineCount + 1;
                continue;
            case ProgramFlow::Action::SendThenEnd: endAfter = true; break;
            case ProgramFlow::Action::Send: break;
            }
            line = toWireText(text);
            pumpSoon();
            const PunchResult r = punch_line_main(line);
            if (r == PunchResult::Cancelled) {
                endStepDue = false;
                break;
            }
            if (r == PunchResult::WriteError) {
                writeError();
                return; // stays sending until Stop or Cancel
            }
            m_currentLine = endAfter ? m_lineCount + 1 : m_currentLine + 1;
            continue;
        }
        pumpSoon();
        const PunchResult r = punch_line_main(line);
        if (r == PunchResult::Cancelled) {
            endStepDue = false;
            break;
        }
        if (r == PunchResult::WriteError) {
            writeError();
            return;
        }
        ++m_currentLine;
    }
    // A program cut short by a cancel is never closed with DC4 and the after string: the control
    // must not take a truncated program for a complete one.
    if (endStepDue && !cancelled()) {
        endStep();
        if (m_writeFailed)
            return;
    }
    finished_sending();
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
    Busy busyGuard(m_inTick);
    TransferFlags &f = m_station.flags();
    const Profile &p = m_station.profile();
    if (cancelled()) {
        lineSendCancelled();
        return;
    }
    QByteArray line;
    if (f.directFile) {
        if (!nextDirectLine(line, 2000)) {
            m_inTick = false;
            end_punch();
            return;
        }
    } else {
        if (m_currentLine > m_lineCount) {
            m_inTick = false;
            end_punch();
            return;
        }
        m_station.document().setActiveLine(m_currentLine - 1);
        const QString text = m_station.document().line(m_currentLine - 1);
        if (p.StripBlankLines && text.isEmpty()) {
            ++m_currentLine;
            if (m_currentLine > m_lineCount) {
                m_inTick = false;
                end_punch();
            } else {
                m_loopTimer.start();
            }
            return;
        }
        const ProgramFlow::Action a = m_flow.apply(text, m_currentLine, m_lineCount, false);
        if (a == ProgramFlow::Action::Jump) {
            m_loopTimer.start();
            return;
        }
        if (a == ProgramFlow::Action::End) {
            m_inTick = false;
            end_punch();
            return;
        }
        line = toWireText(text);
    }
    if (!f.directFile && m_currentLine == m_lineCount)
        f.lastLine = true;
    pumpSoon();
    const PunchResult r = punch_line_main(line);
    if (r == PunchResult::WriteError) {
        writeError();
        return;
    }
    if (r == PunchResult::Cancelled || cancelled()) {
        lineSendCancelled();
        return;
    }
    ++m_currentLine;
    if (!f.directFile && m_currentLine > m_lineCount) {
        m_inTick = false;
        end_punch();
        return;
    }
    if (f.sending && f.clearToSend)
        m_loopTimer.start();
}

void SendEngine::lineSendCancelled()
{
    // The by-line send stops where it is; its status ("Send Cancelled") is already shown.
    m_loopTimer.stop();
    if (!m_station.flags().sending)
        return;
    m_station.flags().sending = false;
    Q_EMIT sendEnded(SendOutcome::Cancelled);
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

void SendEngine::finished_sending()
{
    TransferFlags &f = m_station.flags();
    const Profile &p = m_station.profile();
    f.sending = false;
    m_loopTimer.stop();
    const bool direct = f.directFile;
    if (direct) {
        m_directFile.close();
        f.directFile = false;
    }
    const bool wasCancelled = cancelled();
    if (direct)
        m_station.panel().note(m_station.tr(T_FINISHED_SENDING) + QStringLiteral(" Direct"));
    else
        m_station.panel().note(m_station.tr(wasCancelled ? T_SEND_CANCELLED : T_FINISHED_SENDING));
    sound(p.FinishedSendWave);
    if (!(usesCts(handshake()) && p.AutoServe))
        m_station.panel().enable_buttons();
    Q_EMIT sendEnded(wasCancelled ? SendOutcome::Cancelled : SendOutcome::Finished);
    if (p.AutoServe)
        m_station.auto_serve_continue();
}

} // namespace norvane
