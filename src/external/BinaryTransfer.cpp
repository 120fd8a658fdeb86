/*
 * Moves a file over the station's serial link as raw bytes in either direction, with this object
 * standing in as the station's receiver of incoming bytes. send and receive each run their own
 * loop until they finish, keeping the application responsive through Station::pump. Both wrap
 * their loop in openPort and closePort, which force 8-N-1 framing without flow control and
 * afterwards restore the profile's settings. During a send, bytesArrived throws away what arrives;
 * during a reception, both it and the receive loop call drain, which writes the link's bytes
 * straight to the open file's descriptor. m_running refuses a second transfer started from inside
 * a pump.
 */
#include "BinaryTransfer.h"

#include "send/SendEngine.h"
#include "serial/Link.h"
#include "station/Clock.h"
#include "station/Station.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace norvane {

namespace {
// One millisecond in nanoseconds, for Clock::sleepNs.
constexpr qint64 kMs = 1000000;
// A progress note appears once the count passes the last shown count by more than this.
constexpr qint64 kProgressStep = 500;
// The file being sent is read in blocks of this size instead of all at once.
constexpr qint64 kReadBlock = 65536;
} // namespace

BinaryTransfer::BinaryTransfer(Station &station) : m_station(station) {}

QString BinaryTransfer::countText(TextKey key) const
{
    return m_station.tr(key) + u' ' + QString::number(m_count) + u' ' + m_station.tr(T_CHARS);
}

void BinaryTransfer::fileFailed(const QString &path, const QString &reason)
{
    m_station.panel().Mess(QStringLiteral("Norvane"), path + QStringLiteral(": ") + reason,
                           Panel::MessKind::Error);
}

bool BinaryTransfer::stopRequested()
{
    // An Escape taken from the panel becomes the cancel flag, so later checks in the same transfer
    // see it without another key press.
    if (m_station.flags().cancel)
        return true;
    if (m_station.panel().take_escape()) {
        m_station.flags().cancel = true;
        return true;
    }
    return false;
}

bool BinaryTransfer::openPort(const QString &status)
{
    Station &s = m_station;
    // The flag and the incoming-bytes hook are set before the port opens, so bytes that arrive at
    // once already reach this object. They stay set even when opening fails; both callers call
    // closePort on every path.
    s.flags().binaryTransfer = true;
    s.setIncomingBytes(this);
    LineSettings line = LineSettings::fromProfile(s.profile(), LineSettings{});
    line.dataBits = 8;
    line.parity = 'N';
    line.stopBits = 1;
    s.override_link({line, FlowControl{}});
    s.comm_open();
    if (!s.portOpen())
        return false;
    s.panel().note(status);
    s.link().setDTR(true);
    s.link().setRTS(true);
    return true;
}

void BinaryTransfer::closePort()
{
    Station &s = m_station;
    s.flags().binaryTransfer = false;
    s.setIncomingBytes(nullptr);
    s.end_link_override();
    // The profile's line settings again, so that the next NC transfer (or a reception armed
    // under auto serve) reads the machine correctly without a restart.
    s.comm_open();
    // Under auto serve, a reception is armed again at once.
    if (s.profile().AutoServe)
        s.receive_command();
}

BinaryTransfer::Outcome BinaryTransfer::send(const QString &path)
{
    Station &s = m_station;
    TransferFlags &f = s.flags();
    // sender().busy() and the sending flag cover an NC send that is already running.
    if (m_running || s.sender().busy() || f.sending)
        return Outcome::NotStarted;
    // The cancel flag is cleared before anything else, so a cancel left over from an earlier
    // transfer does not stop this one.
    f.cancel = false;
    if (!QFileInfo(path).isFile()) {
        s.panel().Mess(QStringLiteral("File Not Found"), path, Panel::MessKind::Information);
        return Outcome::NotStarted;
    }
    m_count = 0;
    m_lastShown = 0;
    s.panel().show_file_name(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fileFailed(path, file.errorString());
        return Outcome::FileError;
    }
    m_running = true;
    Outcome outcome = Outcome::Finished;
    QString finalNote;
    if (!openPort(QStringLiteral("Sending Binary File"))) {
        outcome = Outcome::PortError;
    } else {
        Link &link = s.link();
        Clock &clock = s.clock();
        for (bool done = false; !done;) {
            const QByteArray block = file.read(kReadBlock);
            if (block.isEmpty()) {
                if (file.error() != QFileDevice::NoError) {
                    fileFailed(path, file.errorString());
                    outcome = Outcome::FileError;
                } else {
                    finalNote = countText(T_FINISHED_SENDING);
                }
                break;
            }
            for (const char byte : block) {
                if (stopRequested()) {
                    outcome = Outcome::Cancelled;
                    done = true;
                    break;
                }
                // Each byte is written alone, and 2 ms pass after each one, which paces the line.
                // A write that returns 0 means the driver has no room; it is retried every
                // millisecond until the byte is taken or a stop is asked for.
                qint64 n = link.write(&byte, 1);
                while (n == 0 && !stopRequested()) { // the driver's queue is full: wait for room
                    s.pump();
                    clock.sleepNs(kMs);
                    n = link.write(&byte, 1);
                }
                if (n < 0) {
                    s.panel().note(s.tr(T_ERROR_WRITING_TO) + QStringLiteral(": ") + link.deviceName());
                    outcome = Outcome::PortError;
                    done = true;
                    break;
                }
                // n can only still be 0 here when the retry loop ended because a stop was asked
                // for.
                if (n == 0) {
                    outcome = Outcome::Cancelled;
                    done = true;
                    break;
                }
                s.pump();
                clock.sleepNs(2 * kMs);
                ++m_count;
                // The first note comes at byte 501, the next at 1002, and so on.
                if (m_count > m_lastShown + kProgressStep) {
                    m_lastShown = m_count;
                    s.panel().note(countText(T_SENT));
                }
            }
        }
    }
    file.close();
    // Reopening the port discards its output queue: the bytes written must be on the line first.
    if (outcome == Outcome::Finished)
        while (s.portOpen() && s.link().outputQueued() > 0 && !stopRequested()) {
            s.pump();
            s.clock().sleepNs(kMs);
        }
    closePort();
    if (!finalNote.isEmpty())
        s.panel().note(finalNote);
    m_running = false;
    return outcome;
}

void BinaryTransfer::bytesArrived()
{
    // During a send whatever the machine says is dropped: the file goes out as it is.
    if (!m_receiving) {
        m_station.link().readAll();
        return;
    }
    drain();
}

bool BinaryTransfer::drain()
{
    // Once a write has failed, this returns false without reading, so later calls leave the port's
    // bytes where they are.
    if (!m_file || m_writeFailed)
        return false;
    const QByteArray bytes = m_station.link().readAll();
    if (bytes.isEmpty())
        return true;
    // Straight to the file descriptor: a short write (a full disk) is continued, and a failure
    // is told with the system's reason; what was written before stays.
    const int fd = m_file->handle();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A write interrupted by a signal is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 moved nothing and is reported as ENOSPC. The bytes written before
        // the failure are still counted.
        if (n <= 0) {
            m_writeFailed = true;
            m_count += done;
            fileFailed(m_file->fileName(), QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC)));
            return false;
        }
        done += n;
    }
    m_count += bytes.size();
    return true;
}

BinaryTransfer::Outcome BinaryTransfer::receive(const QString &path)
{
    Station &s = m_station;
    TransferFlags &f = s.flags();
    if (m_running || s.sender().busy() || f.sending)
        return Outcome::NotStarted;
    f.cancel = false;
    m_endRequested = false;
    // openPort sets the flag again once a path is known and the file is open.
    f.binaryTransfer = false;
    if (path.isEmpty()) {
        s.panel().Mess(QStringLiteral("Need Filename to save to"), QString(), Panel::MessKind::Information);
        return Outcome::NotStarted;
    }
    m_count = 0;
    m_lastShown = 0;
    s.panel().show_file_name(path);
    QFile file(path);
    // Truncate overwrites an existing file from its start.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fileFailed(path, file.errorString());
        return Outcome::FileError;
    }
    m_running = true;
    // m_file points at this local QFile and is set back to null before the QFile goes out of
    // scope.
    m_file = &file;
    m_writeFailed = false;
    Outcome outcome = Outcome::Finished;
    bool closeEnded = false;
    if (!openPort(QStringLiteral("Receiving Binary File"))) {
        outcome = Outcome::PortError;
    } else {
        m_receiving = true;
        Q_EMIT receiveStatus(s.tr(T_START_RECEIVING));
        Clock &clock = s.clock();
        while (!stopRequested()) {
            // drain runs here and from bytesArrived during pump; whichever runs first takes the
            // bytes at hand.
            if (!drain()) {
                outcome = Outcome::FileError;
                break;
            }
            s.pump();
            // A failed write inside pump's bytesArrived shows up only in m_writeFailed, so it is
            // checked after the pump.
            if (m_writeFailed) {
                outcome = Outcome::FileError;
                break;
            }
            if (m_count > m_lastShown + kProgressStep) {
                m_lastShown = m_count;
                Q_EMIT receiveStatus(countText(T_RECEIVED));
            }
            if (m_endRequested) {
                closeEnded = true;
                break;
            }
            // The port is polled; a short sleep keeps the poll from taking a whole core.
            clock.sleepNs(kMs);
        }
        // What is still waiting in the port belongs to the file too.
        if (!m_writeFailed && !drain())
            outcome = Outcome::FileError;
        m_receiving = false;
    }
    // Skipped when a file error has already been reported. EINVAL from fsync, which a file that
    // cannot be synced gives, is not treated as a failure.
    if (outcome != Outcome::FileError && ::fsync(file.handle()) != 0 && errno != EINVAL) {
        fileFailed(path, QString::fromLocal8Bit(std::strerror(errno)));
        outcome = Outcome::FileError;
    }
    m_file = nullptr;
    file.close();
    closePort();
    // The count reaches the status line only after a Close from the dialog; the dialog always gets
    // "Finished Receiving".
    if (closeEnded)
        s.panel().note(countText(T_FINISHED_RECEIVING));
    Q_EMIT receiveStatus(s.tr(T_FINISHED_RECEIVING));
    m_running = false;
    return outcome;
}

} // namespace norvane

namespace norvane {

void Station::send_binary_command()
{
    m_flags.cancel = false;
    const QString path = m_panel.ask_open_binary_file(m_profile.DefaultDir);
    // When no path is chosen, the flag is cleared and no send starts. The outcome of send is not
    // used here.
    if (path.isEmpty()) {
        m_flags.binaryTransfer = false;
        return;
    }
    m_binary->send(path);
}

} // namespace norvane
