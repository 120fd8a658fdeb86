// The simulated machine control's event loop: one thread, ppoll on the line (and the operator panel on
// stdin), every action timed against the line's character clock.
#include "Machine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace cncsim {

// Checked at the top of every turn of run's loop and in linger's wait; once nonzero the run ends
// with end reason "signal" and no lingering.
volatile std::sig_atomic_t Machine::s_stopSignal = 0;

namespace {

// DC1 is the XON start signal and DC3 the XOFF stop signal, sent to pace the PC; a received DC4
// ends a receive when endOnDc4 is set.
constexpr std::uint8_t DC1 = 0x11;
constexpr std::uint8_t DC3 = 0x13;
constexpr std::uint8_t DC4 = 0x14;

// Requests the demo plays in turn: two programs and the log.
const char *const kDemoRequests[] = {
    "%\nO0001(G*DEMO1.NC)\n%",
    "%\nO0002(G*DEMO2.NC)\n%",
    "%\n(L*)\n%",
};

// Converts a clock duration to floating seconds; every timing comparison in this file goes through
// it, with milliseconds obtained by multiplying by 1000.
double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

// m_charSec is zero when unpaced, else one character time. m_capSec, at least 20 ms, bounds how
// many characters one read or write may take and how far the line clocks may fall behind. For 9600
// 8N1 (10 bits): 960 cps, charSec about 1.04 ms, so at most floor(0.02 / 0.00104) = 19 characters
// at once.
Machine::Machine(const Options &options, int fd, int holdFd)
    : m_opt(options), m_fd(fd), m_holdFd(holdFd),
      m_charSec(options.unpaced ? 0.0 : options.line.charSeconds()), m_capSec(std::max(0.02, m_charSec)),
      m_held(options.feedHold), m_panelOpen(options.panel)
{
    m_start = Clock::now();
    // Every clock starts at construction, so the first drain and the first punch slot are measured
    // from the start of the run.
    m_wireTime = m_lastDrain = m_txNext = m_stepBegan = m_start;
}

// Runs the steps in order, one at a time, and returns 0 on a normal end, 3 on the overall timeout
// and 2 on an I/O or file error; the report is written in every case when a path is given.
int Machine::run(std::vector<Step> steps)
{
    m_steps.assign(steps.begin(), steps.end());
    // The start delay becomes a Wait step in front of all others.
    if (m_opt.delayMs > 0) {
        Step wait;
        wait.ms = m_opt.delayMs;
        m_steps.push_front(wait);
    }
    // ppoll installs this empty mask while it waits, so any signal can interrupt the wait; the
    // EINTR below then loops back to the stop-flag check.
    sigset_t noSignals;
    sigemptyset(&noSignals);

    while (true) {
        const Time now = Clock::now();
        if (s_stopSignal) {
            m_end = "signal";
            break;
        }
        if (m_opt.timeoutMs > 0 && seconds(now - m_start) * 1000 >= m_opt.timeoutMs) {
            m_end = "timeout";
            m_exitCode = 3;
            break;
        }
        // With no active step the demo refills the queue with a wait, a punch and a receive;
        // without demo an empty queue ends the run.
        if (!m_inStep) {
            if (m_steps.empty() && m_opt.demo)
                demoSteps();
            if (m_steps.empty())
                break;
            beginStep(now);
        }
        // Pending control characters go first, then the buffer is drained for the time elapsed
        // before new bytes are counted against the high mark.
        flushControl();
        drainBuffer(now);
        if (stepReads())
            readLine(now);
        // A hangup or an error stops the run even in the middle of a step.
        if (m_exitCode != 0 || m_end == "hangup")
            break;
        if (!m_inStep)
            continue;

        switch (m_step.kind) {
        case Step::Kind::Wait:
            if (seconds(now - m_stepBegan) * 1000 >= m_step.ms)
                m_inStep = false;
            break;
        case Step::Kind::Dc1:
            sendControl(DC1, now);
            m_inStep = false;
            break;
        case Step::Kind::Punch:
            punchOut(now);
            // The rate counts n - 1 characters over the time from the first write to the last,
            // since the first write marks the start; 11 bytes over 0.01 s give 1000 cps.
            if (m_punchPos >= m_punch.size()) {
                m_inStep = false;
                // The punch's rate while it ran (from its first write to its last).
                const double secs = m_anyTx ? seconds(m_lastTx - m_stepFirstTx) : 0;
                const std::size_t n = m_punch.size();
                m_punchLog.push_back(
                    {{"bytes", std::to_string(n)},
                     {"seconds", std::to_string(secs)},
                     {"cps", std::to_string(n > 1 && secs > 0 ? double(n - 1) / secs : 0.0)}});
            }
            break;
        case Step::Kind::Receive: {
            Receive &rx = m_rx;
            // While nothing has arrived and no DC3 is outstanding, a DC1 start signal goes out at
            // nextStart; with repeatMs it is repeated at that interval, otherwise startMs becomes
            // -1 so it is sent only once.
            if (rx.step.startMs >= 0 && !rx.gotFirst && !m_xoffSent && now >= rx.nextStart) {
                sendControl(DC1, now);
                if (rx.step.repeatMs > 0)
                    rx.nextStart += std::chrono::milliseconds(rx.step.repeatMs);
                else
                    rx.step.startMs = -1;
            }
            // A step's own idleMs overrides the option when it is zero or more.
            const int idle = rx.step.idleMs >= 0 ? rx.step.idleMs : m_opt.idleMs;
            // The quiet time after the closing line end is 20 character times but at least 20 ms;
            // at 9600 8N1 it is 20.8 ms.
            const double quiet = std::max(20 * m_charSec, 0.02);
            // Idle ends only after data came; the percent end needs a second '%' followed by a
            // line end and quiet; the step timeout applies only while nothing has arrived.
            if (idle > 0 && rx.gotFirst && seconds(now - rx.lastByte) * 1000 >= idle)
                finishReceive("idle");
            else if (rx.ending && rx.lineEndAfterEnd && seconds(now - rx.lastByte) >= quiet)
                finishReceive("percent");
            else if (rx.step.timeoutMs > 0 && !rx.gotFirst &&
                     seconds(now - rx.began) * 1000 >= rx.step.timeoutMs)
                finishReceive("timeout");
            break;
        }
        }
        if (m_exitCode != 0)
            break;
        if (!m_inStep)
            continue;

        // Sleep until the next timed event, the line or the panel.
        double wait = nextWake(Clock::now());
        // With a tick the control takes and gives characters in groups, as a UART with a FIFO
        // interrupts the processor once for several characters.
        if (m_opt.tickMs > 0 && wait >= 0 && wait < m_opt.tickMs / 1000.0)
            wait = m_opt.tickMs / 1000.0;
        pollfd fds[2] = {};
        fds[0].fd = m_fd;
        // While paced and a character is on the wire, readLine takes bytes by the line clock
        // instead, so POLLIN is asked for only on an idle line or when unpaced.
        if (stepReads() && (m_opt.unpaced || m_lineIdle))
            fds[0].events |= POLLIN;
        // POLLOUT is wanted only to resume control characters or punch data held back by EAGAIN.
        if (!m_pendingControl.empty() || m_writeBlocked)
            fds[0].events |= POLLOUT;
        nfds_t count = 1;
        if (m_panelOpen) {
            fds[1].fd = STDIN_FILENO;
            fds[1].events = POLLIN;
            count = 2;
        }
        timespec ts{};
        timespec *tsp = nullptr;
        // Splits the fractional wait into a timespec; 0.0125 s gives 0 s and 12 500 000 ns.
        if (wait >= 0) {
            ts.tv_sec = time_t(wait);
            ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);
            tsp = &ts;
        }
        const int r = ppoll(fds, count, tsp, &noSignals);
        if (r < 0) {
            // An interrupted wait loops back so the stop flag and the timeout are checked.
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "cncsim: poll: %s\n", std::strerror(errno));
            m_exitCode = 2;
            break;
        }
        const Time woke = Clock::now();
        if (fds[0].revents & POLLIN) {
            // The first character of a burst is timed from the moment poll saw it, never from an
            // older wire time, so an idle period does not count as received characters.
            if (m_lineIdle) {
                // A character starts arriving now; it is complete one character time later.
                m_lineIdle = false;
                m_wireTime = std::max(m_wireTime, woke);
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            m_end = "hangup";
            break;
        }
        if (fds[0].revents & POLLOUT)
            m_writeBlocked = false;
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP)))
            handlePanel();
    }

    // Timeout (exit code 3), errors and signals all skip linger.
    const bool normalEnd = m_end != "signal" && m_exitCode == 0;
    // A receive still open when the loop stops is closed with the loop's end reason; the reason is
    // copied first because finishReceive takes it by reference and writes m_end.
    if (m_inStep && m_step.kind == Step::Kind::Receive) {
        const std::string end = m_end;
        finishReceive(end);
        m_end = end;
    }
    flushControl();
    if (normalEnd)
        linger();
    // A failed report only turns a success into 2; an earlier nonzero exit code is kept.
    if (!m_opt.reportPath.empty() && !writeReport(Clock::now()) && m_exitCode == 0)
        m_exitCode = 2;
    return m_exitCode;
}

// Takes the next step from the queue and resets the state that step kind uses.
void Machine::beginStep(Time now)
{
    m_step = m_steps.front();
    m_steps.pop_front();
    m_inStep = true;
    m_stepBegan = now;
    switch (m_step.kind) {
    case Step::Kind::Punch:
        // m_txNext is not let fall behind now, so time spent in earlier steps does not let the
        // punch send a burst.
        m_punch = punchBytes(m_step.text, m_opt.punch);
        m_punchPos = 0;
        m_pcXoff = false;
        m_stepTxStarted = false;
        m_txNext = std::max(m_txNext, now);
        break;
    case Step::Kind::Receive:
        // A fresh receive state; a negative startMs gives nextStart = now and the loop then sends
        // no start signal.
        m_rx = Receive{};
        m_rx.step = m_step;
        m_rx.began = now;
        m_rx.lastByte = now;
        m_rx.nextStart = now + std::chrono::milliseconds(std::max(0, m_step.startMs));
        break;
    default: break;
    }
}

// Ends the receive step, logs its file, byte count and end reason, and adds first_ms, seconds and
// cps only when data came.
void Machine::finishReceive(const std::string &reason)
{
    m_inStep = false;
    m_end = reason;
    ++m_receives;
    std::map<std::string, std::string> entry{
        {"file", m_rx.step.file}, {"bytes", std::to_string(m_rx.data.size())}, {"end", reason}};
    if (m_rx.gotFirst) {
        // When the program began to arrive (from the start of the run) and its rate while it did.
        const double secs = seconds(m_rx.lastByte - m_rx.firstByte);
        // first_ms is measured from the start of the run, not from the start of the step.
        entry["first_ms"] = std::to_string(std::llround(seconds(m_rx.firstByte - m_start) * 1000));
        entry["seconds"] = std::to_string(secs);
        entry["cps"] =
            std::to_string(m_rx.data.size() > 1 && secs > 0 ? double(m_rx.data.size() - 1) / secs : 0.0);
    }
    m_receiveLog.push_back(entry);
    // No file is written when no file was asked for or nothing came, so an empty receive leaves no
    // empty program file.
    if (m_rx.step.file.empty() || !m_rx.gotFirst) // nothing came: no empty program file
        return;
    std::ofstream f(m_rx.step.file, std::ios::binary | std::ios::trunc);
    f.write(m_rx.data.data(), std::streamsize(m_rx.data.size()));
    f.close();
    // A write failure makes the exit code 2 but the run goes on.
    if (!f) {
        std::fprintf(stderr, "cncsim: cannot write %s\n", m_rx.step.file.c_str());
        m_exitCode = 2;
    }
}

// Punch steps read too, to see the PC's DC1 and DC3.
bool Machine::stepReads() const
{
    return m_inStep && (m_step.kind == Step::Kind::Receive || m_step.kind == Step::Kind::Punch);
}

// Takes bytes from the line as fast as the line clock allows and hands each to the receive or
// punch handler.
void Machine::readLine(Time now)
{
    // Characters already taken from the line but not yet treated (a step ended in the middle of them).
    while (!m_inbox.empty() && m_inStep && stepReads()) {
        const std::uint8_t b = m_inbox.front();
        m_inbox.pop_front();
        if (m_step.kind == Step::Kind::Receive)
            onReceived(b, now);
        else
            onPunchInput(b, now);
    }
    if (!m_inStep || !stepReads())
        return;

    // Unpaced reads take up to the whole buffer at once.
    std::size_t allowed = 65536;
    if (!m_opt.unpaced) {
        if (m_lineIdle)
            return;
        // due counts the characters that have fully arrived since m_wireTime. At 1.04 ms per
        // character and 5 ms elapsed, due is 4.8, so 4 characters are read, never more than the
        // capSec cap.
        const double due = seconds(now - m_wireTime) / m_charSec;
        const double cap = std::max(1.0, std::floor(m_capSec / m_charSec));
        allowed = std::size_t(std::min(std::floor(due), cap));
        if (allowed == 0)
            return;
    }
    std::uint8_t buf[65536];
    const ssize_t got = ::read(m_fd, buf, allowed);
    // late is how far past its due time the first character is read; its maximum goes into the
    // report as late_max_ms.
    if (got > 0 && !m_opt.unpaced && !m_lineIdle) {
        // How late this read is against the line's clock: the characters after a DC3 include what
        // arrived while we were late, so the report says how late we ever were.
        const double late = seconds(now - m_wireTime) - m_charSec;
        m_lateMax = std::max(m_lateMax, late);
    }
    // A zero read or EIO counts as the other side gone.
    if (got == 0 || (got < 0 && errno == EIO)) {
        m_end = "hangup";
        return;
    }
    // EAGAIN means the line ran dry; other errors give exit code 2, and either way the line is
    // marked idle until poll sees data again.
    if (got < 0) {
        if (errno != EAGAIN && errno != EINTR) {
            std::fprintf(stderr, "cncsim: read: %s\n", std::strerror(errno));
            m_exitCode = 2;
        }
        m_lineIdle = true;
        return;
    }
    if (!m_opt.unpaced) {
        // The wire clock advances by the characters read but never trails now by more than capSec,
        // so after a stall the catch-up burst stays bounded.
        m_wireTime += std::chrono::duration_cast<Clock::duration>(Duration(double(got) * m_charSec));
        if (m_wireTime < now - std::chrono::duration_cast<Clock::duration>(Duration(m_capSec)))
            m_wireTime = now - std::chrono::duration_cast<Clock::duration>(Duration(m_capSec));
        // Fewer bytes than allowed means nothing more was waiting, so the line is idle.
        if (std::size_t(got) < allowed)
            m_lineIdle = true;
    }
    // When a byte ends the step (DC4, for example), the rest of the buffer waits in the inbox.
    for (ssize_t i = 0; i < got; ++i) {
        if (!m_inStep || !stepReads()) {
            m_inbox.insert(m_inbox.end(), buf + i, buf + got);
            break;
        }
        if (m_step.kind == Step::Kind::Receive)
            onReceived(buf[i], now);
        else
            onPunchInput(buf[i], now);
    }
}

// Counts the byte, feeds the buffer model and XON/XOFF, stores the byte and checks the end
// markers.
void Machine::onReceived(std::uint8_t byte, Time now)
{
    ++m_received;
    if (!m_anyRx) {
        m_anyRx = true;
        m_firstRx = now;
    }
    m_lastRx = now;
    // Between a DC3 and its DC1, each byte adds to that DC3's entry, giving how many characters
    // the PC sent after being told to stop.
    if (m_counting)
        ++m_afterDc3.back();

    // A full buffer counts the byte as overflow; the fill stays at bufferSize.
    if (m_fill >= m_opt.bufferSize)
        ++m_overflow;
    else
        ++m_fill;
    // One DC3 at the high mark; no further DC3 until drainBuffer has sent the DC1 at the low mark.
    if (m_opt.xonXoff && !m_xoffSent && m_fill >= m_opt.high()) {
        sendControl(DC3, now);
        m_xoffSent = true;
        ++m_dc3Sent;
        m_afterDc3.push_back(0);
        m_counting = true;
    }

    const Decoded d = decodeByte(m_opt.punch.code, byte);
    if (d.parityError)
        ++m_parityErrors;
    if (!d.ch && m_opt.punch.code == TapeCode::Eia)
        ++m_unknownCodes;
    Receive &rx = m_rx;
    // Without decode the raw byte is kept; with decode only bytes that decode to a character are
    // kept. Unknown codes are counted only for the Eia code.
    if (!m_opt.decode)
        rx.data += char(byte);
    else if (d.ch)
        rx.data += char(*d.ch);
    if (!rx.gotFirst)
        rx.firstByte = now;
    rx.gotFirst = true;
    rx.lastByte = now;
    if (!d.ch)
        return;
    const std::uint8_t c = *d.ch;
    // The DC4 or '%' is already in the data. After the second '%' a CR or LF arms the quiet-time
    // percent end in run.
    if (c == DC4 && m_opt.endOnDc4) {
        finishReceive("dc4");
    } else if (c == '%' && m_opt.endOnPercent) {
        if (++rx.percents >= 2)
            rx.ending = true;
    } else if ((c == '\n' || c == '\r') && rx.ending) {
        rx.lineEndAfterEnd = true;
    }
}

// DC3 from the PC pauses the punch. DC1 resumes it with the next slot no earlier than now, so the
// paused time does not allow a burst. Every other byte is counted as ignored.
void Machine::onPunchInput(std::uint8_t byte, Time now)
{
    if (byte == DC3) {
        m_pcXoff = true;
    } else if (byte == DC1) {
        if (m_pcXoff)
            m_txNext = std::max(m_txNext, now);
        m_pcXoff = false;
    } else {
        ++m_ignored;
    }
}

// Consumes buffered characters at drainCps while not held; zero or less empties the buffer at
// once. Fractions carry over: at 100 cps, 25 ms adds 2.5, so 2 characters go and 0.5 stays.
void Machine::drainBuffer(Time now)
{
    const double dt = seconds(now - m_lastDrain);
    m_lastDrain = now;
    if (!m_held && m_fill > 0) {
        if (m_opt.drainCps <= 0) {
            m_fill = 0;
        } else {
            m_drainAcc += dt * m_opt.drainCps;
            const int n = int(std::min<double>(m_fill, std::floor(m_drainAcc)));
            m_fill -= n;
            m_drainAcc -= n;
        }
    }
    // Capping the credit at one character keeps a long empty spell from consuming later bytes the
    // moment they arrive.
    if (m_fill == 0)
        m_drainAcc = std::min(m_drainAcc, 1.0); // an empty buffer banks no consumption
    // Falling to the low mark sends the DC1 and closes the count of bytes after the DC3.
    if (m_xoffSent && m_fill <= m_opt.low()) {
        sendControl(DC1, now);
        m_xoffSent = false;
        m_counting = false;
        ++m_dc1Sent;
    }
}

// Writes the next punch bytes when the PC has not sent DC3, writes are not blocked and bytes
// remain.
void Machine::punchOut(Time now)
{
    if (m_pcXoff || m_writeBlocked || m_punchPos >= m_punch.size())
        return;
    std::size_t k = m_punch.size() - m_punchPos;
    if (!m_opt.unpaced) {
        if (now < m_txNext)
            return;
        // One character is due at m_txNext and one more per whole character time since; 3.5
        // character times late gives 4, capped at capSec's worth but at least 1.
        const double due = 1 + std::floor(seconds(now - m_txNext) / m_charSec);
        k = std::min<std::size_t>(k, std::size_t(std::min(due, std::max(1.0, m_capSec / m_charSec))));
    }
    // The write may be partial; the position advances by what was written.
    const ssize_t w = ::write(m_fd, m_punch.data() + m_punchPos, k);
    if (w < 0) {
        if (errno == EAGAIN)
            m_writeBlocked = true;
        else if (errno != EINTR) {
            std::fprintf(stderr, "cncsim: write: %s\n", std::strerror(errno));
            m_exitCode = 2;
        }
        return;
    }
    m_punchPos += std::size_t(w);
    m_punched += w;
    if (w > 0) {
        if (!m_stepTxStarted) {
            m_stepTxStarted = true;
            m_stepFirstTx = now;
        }
        if (!m_anyTx) {
            m_anyTx = true;
            m_firstTx = now;
        }
        m_lastTx = now;
    }
    // The next slot moves on by the characters written, floored at now minus capSec so a stall
    // does not bank more than capSec of burst.
    if (!m_opt.unpaced) {
        m_txNext += std::chrono::duration_cast<Clock::duration>(Duration(double(w) * m_charSec));
        const Time floor = now - std::chrono::duration_cast<Clock::duration>(Duration(m_capSec));
        m_txNext = std::max(m_txNext, floor);
    }
}

// Queues one control character and tries to send it at once.
void Machine::sendControl(std::uint8_t c, Time now)
{
    // While the PC does not read (its port closed), repeated start signals must not pile up.
    if (!m_pendingControl.empty() && m_pendingControl.back() == char(c))
        return;
    // When paced, the punch's next slot moves one character time later, so punch data queues
    // behind the control character.
    m_pendingControl += char(c);
    // The control character takes its slot on the line like any other.
    if (!m_opt.unpaced)
        m_txNext = std::max(m_txNext, now) + std::chrono::duration_cast<Clock::duration>(Duration(m_charSec));
    flushControl();
}

// Writes queued control characters until the queue is empty or a write fails; partial writes drop
// only what was sent, and EAGAIN makes run wait for POLLOUT.
void Machine::flushControl()
{
    while (!m_pendingControl.empty()) {
        const ssize_t w = ::write(m_fd, m_pendingControl.data(), m_pendingControl.size());
        if (w <= 0) {
            if (w < 0 && errno == EAGAIN)
                m_writeBlocked = true;
            return;
        }
        m_pendingControl.erase(0, std::size_t(w));
    }
}

// Reads operator commands from stdin, one per line with a trailing CR removed: hold, start and
// "take N" answer OK, status prints counters, unknown text answers ERROR and empty lines are
// ignored.
void Machine::handlePanel()
{
    char buf[256];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        // End of input or a read error other than EAGAIN closes the panel, and run stops polling
        // stdin.
        if (n == 0 || errno != EAGAIN)
            m_panelOpen = false;
        return;
    }
    m_panelLine.append(buf, std::size_t(n));
    std::size_t nl;
    while ((nl = m_panelLine.find('\n')) != std::string::npos) {
        std::string cmd = m_panelLine.substr(0, nl);
        m_panelLine.erase(0, nl + 1);
        if (!cmd.empty() && cmd.back() == '\r')
            cmd.pop_back();
        const Time now = Clock::now();
        // Draining first settles the fill for the time up to the command before hold or take
        // changes it.
        drainBuffer(now);
        if (cmd == "hold") {
            m_held = true;
        } else if (cmd == "start") {
            m_held = false;
        } else if (cmd.rfind("take ", 0) == 0) {
            // A negative or unreadable count becomes 0, and at most the current fill is removed.
            const int count = std::max(0, std::atoi(cmd.c_str() + 5));
            m_fill -= std::min(count, m_fill);
            // Draining again lets a take that reaches the low mark send its DC1 at once.
            drainBuffer(now);
        } else if (cmd == "status") {
            std::printf("STATUS received=%lld fill=%d dc3=%d dc1=%d punched=%lld\n", m_received, m_fill,
                        m_dc3Sent, m_dc1Sent, m_punched);
            std::fflush(stdout);
            continue;
        } else if (!cmd.empty()) {
            std::printf("ERROR unknown command %s\n", cmd.c_str());
            std::fflush(stdout);
            continue;
        } else {
            continue;
        }
        std::printf("OK %s\n", cmd.c_str());
        std::fflush(stdout);
    }
}

// Returns the seconds until the earliest timed event, never negative, or -1 when there is none.
double Machine::nextWake(Time now) const
{
    double wake = -1;
    const auto consider = [&](double s) {
        s = std::max(0.0, s);
        if (wake < 0 || s < wake)
            wake = s;
    };
    if (m_opt.timeoutMs > 0)
        consider(m_opt.timeoutMs / 1000.0 - seconds(now - m_start));
    // A paced line with a character on the wire is due again when that character completes.
    if (stepReads() && !m_opt.unpaced && !m_lineIdle)
        consider(seconds(m_wireTime - now) + m_charSec);
    if (!m_inbox.empty() && stepReads())
        consider(0);
    // Time for the drain to reach the low mark and release the DC3: fill 80, low 20, credit 0.5 at
    // 100 cps gives 0.595 s.
    if (m_xoffSent && !m_held && m_opt.drainCps > 0 && m_fill > m_opt.low())
        consider((m_fill - m_opt.low() - m_drainAcc) / m_opt.drainCps);
    // With no step active, run never reaches the poll, so 0 is only a placeholder.
    if (!m_inStep)
        return 0;
    switch (m_step.kind) {
    case Step::Kind::Wait: consider(m_step.ms / 1000.0 - seconds(now - m_stepBegan)); break;
    case Step::Kind::Dc1: consider(0); break;
    case Step::Kind::Punch:
        if (!m_pcXoff && !m_writeBlocked && m_punchPos < m_punch.size())
            consider(m_opt.unpaced ? 0 : seconds(m_txNext - now));
        break;
    case Step::Kind::Receive: {
        const Receive &rx = m_rx;
        if (rx.step.startMs >= 0 && !rx.gotFirst && !m_xoffSent)
            consider(seconds(rx.nextStart - now));
        const int idle = rx.step.idleMs >= 0 ? rx.step.idleMs : m_opt.idleMs;
        if (idle > 0 && rx.gotFirst)
            consider(idle / 1000.0 - seconds(now - rx.lastByte));
        if (rx.ending && rx.lineEndAfterEnd)
            consider(std::max(20 * m_charSec, 0.02) - seconds(now - rx.lastByte));
        if (rx.step.timeoutMs > 0 && !rx.gotFirst)
            consider(rx.step.timeoutMs / 1000.0 - seconds(now - rx.began));
        break;
    }
    }
    return wake;
}

// Queues one demo round: a wait, a punch of the next request in turn and a receive that sends a
// start signal after 1.5 s, repeats it each second, ends after 3 s idle and gives up after 30 s.
void Machine::demoSteps()
{
    const std::size_t n = std::size(kDemoRequests);
    Step wait;
    wait.ms = m_opt.demoIntervalMs;
    m_steps.push_back(wait);
    Step punch;
    punch.kind = Step::Kind::Punch;
    punch.text = kDemoRequests[std::size_t(m_demoCount) % n];
    m_steps.push_back(punch);
    Step receive;
    receive.kind = Step::Kind::Receive;
    ++m_demoCount;
    // Answers are numbered from 1 and saved only when a demo folder is given.
    if (!m_opt.demoDir.empty())
        receive.file = m_opt.demoDir + "/answer-" + std::to_string(m_demoCount) + ".nc";
    receive.startMs = 1500;
    receive.repeatMs = 1000;
    receive.idleMs = 3000;
    receive.timeoutMs = 30000;
    m_steps.push_back(receive);
}

// Keeps the line open after a run that punched something, so the PC can read it.
void Machine::linger()
{
    // Give the PC the time to read what we punched before the line goes away with us.
    if (m_punched == 0)
        return;
    const Time until = Clock::now() + std::chrono::seconds(2);
    // With a hold descriptor, its read queue is checked every 10 ms until it is empty five times
    // in a row or 2 s pass; an ioctl failure ends the wait.
    if (m_holdFd >= 0) {
        // Bytes written to our side reach the PC's read queue a moment later, so an empty queue counts
        // only when it stays empty.
        int emptyChecks = 0;
        while (Clock::now() < until && !s_stopSignal && emptyChecks < 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int waiting = 0;
            if (::ioctl(m_holdFd, FIONREAD, &waiting) != 0)
                break;
            emptyChecks = waiting > 0 ? 0 : emptyChecks + 1;
        }
    } else {
        // Without one, a fixed 100 ms is given.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Writes the run's settings, counters and per-step logs as key=value lines; "-" sends them to
// stdout.
bool Machine::writeReport(Time now) const
{
    std::string r;
    const auto put = [&r](const std::string &key, const std::string &value) {
        r += key + '=' + value + '\n';
    };
    const auto fixed = [](double v, int decimals) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        return std::string(buf);
    };
    put("baud", std::to_string(m_opt.line.baud));
    put("frame", m_opt.line.frameText());
    put("bits_per_char", std::to_string(m_opt.line.bitsPerChar()));
    put("line_cps", fixed(m_opt.line.charsPerSecond(), 2));
    put("paced", m_opt.unpaced ? "0" : "1");
    put("flow", m_opt.xonXoff ? "xon" : "none");
    put("buffer", std::to_string(m_opt.bufferSize));
    put("high", std::to_string(m_opt.high()));
    put("low", std::to_string(m_opt.low()));
    put("drain_cps", fixed(m_opt.drainCps, 2));
    put("code", tapeCodeName(m_opt.punch.code));
    put("received", std::to_string(m_received));
    put("punched", std::to_string(m_punched));
    put("ignored", std::to_string(m_ignored));
    put("overflow", std::to_string(m_overflow));
    put("parity_errors", std::to_string(m_parityErrors));
    put("unknown_codes", std::to_string(m_unknownCodes));
    put("dc3_sent", std::to_string(m_dc3Sent));
    put("dc1_sent", std::to_string(m_dc1Sent));
    std::string list, hist;
    std::map<int, int> counts;
    int max = 0;
    // after_dc3 lists counts in order, the histogram lists count:times in ascending count; {3,5,3}
    // gives "3,5,3", "3:2,5:1" and a max of 5.
    for (int n : m_afterDc3) {
        list += (list.empty() ? "" : ",") + std::to_string(n);
        ++counts[n];
        max = std::max(max, n);
    }
    for (const auto &[n, times] : counts)
        hist += (hist.empty() ? "" : ",") + std::to_string(n) + ':' + std::to_string(times);
    put("after_dc3_max", std::to_string(max));
    put("after_dc3", list);
    put("after_dc3_hist", hist);
    double rxSeconds = 0;
    if (m_anyRx)
        rxSeconds = seconds(m_lastRx - m_firstRx);
    put("late_max_ms", fixed(m_lateMax * 1000, 3));
    put("rx_seconds", fixed(rxSeconds, 6));
    // The received rate counts received - 1 characters from first to last byte; rx_ratio compares
    // it to the line's nominal rate.
    const double cps = (m_received > 1 && rxSeconds > 0) ? double(m_received - 1) / rxSeconds : 0;
    put("rx_cps", fixed(cps, 2));
    put("rx_ratio", fixed(cps / m_opt.line.charsPerSecond(), 4));
    const double txSeconds = m_anyTx ? seconds(m_lastTx - m_firstTx) : 0;
    const double txCps = m_punched > 1 && txSeconds > 0 ? double(m_punched - 1) / txSeconds : 0;
    put("tx_seconds", fixed(txSeconds, 6));
    put("tx_cps", fixed(txCps, 2));
    put("tx_ratio", fixed(txCps / m_opt.line.charsPerSecond(), 4));
    put("duration_ms", std::to_string(std::llround(seconds(now - m_start) * 1000)));
    put("receives", std::to_string(m_receives));
    // Receive and punch entries are numbered from 1, each key after the number and an underscore.
    for (std::size_t i = 0; i < m_receiveLog.size(); ++i) {
        for (const auto &[key, value] : m_receiveLog[i])
            put("receive" + std::to_string(i + 1) + '_' + key, value);
    }
    put("punches", std::to_string(m_punchLog.size()));
    for (std::size_t i = 0; i < m_punchLog.size(); ++i) {
        for (const auto &[key, value] : m_punchLog[i])
            put("punch" + std::to_string(i + 1) + '_' + key, value);
    }
    put("end", m_end);

    if (m_opt.reportPath == "-") {
        std::fputs(r.c_str(), stdout);
        std::fflush(stdout);
        return true;
    }
    std::ofstream f(m_opt.reportPath, std::ios::binary | std::ios::trunc);
    f << r;
    f.close();
    if (!f) {
        std::fprintf(stderr, "cncsim: cannot write report %s\n", m_opt.reportPath.c_str());
        return false;
    }
    return true;
}

} // namespace cncsim
