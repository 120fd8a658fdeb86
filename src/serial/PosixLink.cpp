#include "PosixLink.h"

#include "PosixBaud.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace norvane {

namespace {

speed_t speedFor(int baud)
{
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return 0;
    }
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

QString PosixLink::permissionHint(const QString &device)
{
    // Serial devices belong to a group (dialout on Debian); its members may open them.
    QString group = QStringLiteral("dialout");
    struct stat st
    {
    };
    if (::stat(device.toLocal8Bit().constData(), &st) == 0)
        if (const struct group *g = ::getgrgid(st.st_gid); g && g->gr_name && g->gr_gid != 0)
            group = QString::fromLocal8Bit(g->gr_name);
    return QStringLiteral("the user may not open %1: add it to the group %2 (sudo usermod -aG %2 $USER) "
                          "and log in again")
        .arg(device, group);
}

PosixLink::PosixLink(QString device, QObject *parent) : Link(std::move(device), parent)
{
    m_pollTimer.setInterval(10);
    connect(&m_pollTimer, &QTimer::timeout, this, &PosixLink::poll);
}

PosixLink::~PosixLink() { close(); }

bool PosixLink::open()
{
    close();
    m_fd = ::open(m_device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        const int err = errno;
        m_error = systemError();
        m_accessDenied = err == EACCES || err == EPERM;
        if (m_accessDenied)
            m_error += QStringLiteral(" (") + permissionHint(m_device) + u')';
        return false;
    }
    m_accessDenied = false;
    // One program owns a port at a time: bytes of two senders must never interleave on a line.
    // TIOCEXCL keeps other programs from opening it; the lock also holds against programs
    // running as root, which TIOCEXCL does not stop.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = errno == EWOULDBLOCK ? QStringLiteral("in use by another program") : systemError();
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    ::ioctl(m_fd, TIOCEXCL);
    struct stat st
    {
    };
    m_pty = ::fstat(m_fd, &st) == 0 && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
    if (!isatty(m_fd) || !applyTermios()) {
        if (m_error.isEmpty() || isatty(m_fd) == 0)
            m_error = QStringLiteral("not a serial device");
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    QSocketNotifier *const notifier = m_notifier;
    connect(m_notifier, &QSocketNotifier::activated, this, [this, notifier] {
        checkLineErrors();
        pollfd p{m_fd, POLLIN, 0};
        const bool hungUpNow = ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
        // The reader takes what arrived before the device went; a hang-up is also noticed when
        // nobody reads (between transfers), or the notifier would fire without end.
        Q_EMIT bytesReceived();
        // (Unless the reader closed or reopened the port meanwhile.)
        if (hungUpNow && m_notifier == notifier) {
            m_notifier->setEnabled(false);
            hangUp(0);
        }
    });
    serial_icounter_struct ic{};
    m_haveCounts = ::ioctl(m_fd, TIOCGICOUNT, &ic) == 0;
    if (m_haveCounts) {
        const int c[5] = {ic.brk, ic.frame, ic.parity, ic.overrun, ic.buf_overrun};
        std::memcpy(m_counts, c, sizeof m_counts);
    }
    int bits = 0;
    m_haveModemLines = ::ioctl(m_fd, TIOCMGET, &bits) == 0;
    watchModemLines();
    m_error.clear();
    return true;
}

void PosixLink::watchModemLines()
{
    // Only a handshake that waits for CTS needs to see it change; watching costs a wake-up every
    // 10 ms per port, which an idle server with many ports cannot afford. A pseudo-terminal has
    // no modem lines to watch.
    const bool watch = m_fd >= 0 && !m_hungUp && m_haveModemLines &&
                       (m_flow.outCtsFlow || m_flow.rts == FlowControl::Line::Handshake);
    if (watch == m_pollTimer.isActive())
        return;
    if (watch) {
        m_lastCts = cts();
        m_pollTimer.start();
    } else {
        m_pollTimer.stop();
    }
}

void PosixLink::close()
{
    m_pollTimer.stop();
    m_hungUp = false;
    // The notifier may be the sender of the signal that led here: it goes when control is back
    // in the event loop.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    m_notifier = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool PosixLink::applyTermios()
{
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0) {
        m_error = systemError();
        return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= m_settings.dataBits == 7 ? CS7 : CS8;
    if (m_settings.parity == 'E')
        t.c_cflag |= PARENB;
    else if (m_settings.parity == 'O')
        t.c_cflag |= PARENB | PARODD;
    if (m_settings.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (m_flow.xonXoff)
        t.c_iflag |= IXON | IXOFF;
    // The driver's XON/XOFF uses the machine's DC1 and DC3, whatever the port was set to before.
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    if (m_flow.outCtsFlow || m_flow.rts == FlowControl::Line::Handshake)
        t.c_cflag |= CRTSCTS;
    // With the descriptor non-blocking, VMIN 1 makes "nothing waiting" an EAGAIN, so a read of 0
    // bytes can only mean a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    const speed_t sp = speedFor(m_settings.baud);
    if (sp) {
        ::cfsetispeed(&t, sp);
        ::cfsetospeed(&t, sp);
    }
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0) {
        // A pseudo-terminal has no parity or character size of its own and does not keep them;
        // the settings are still taken for pacing.
        if (errno != EINVAL || !m_pty) {
            m_error = systemError();
            return false;
        }
    }
    if (!sp && !setArbitraryBaud(m_fd, m_settings.baud) && errno != ENOTTY) {
        m_error = QStringLiteral("%1 baud: %2").arg(m_settings.baud).arg(systemError());
        return false;
    }
    return true;
}

bool PosixLink::setFlowControl(const FlowControl &flow)
{
    m_flow = flow;
    if (m_fd < 0)
        return true;
    if (!applyTermios())
        return false;
    if (flow.dtr != FlowControl::Line::Disabled)
        setDTR(true);
    if (flow.rts == FlowControl::Line::Enabled)
        setRTS(true);
    watchModemLines();
    return true;
}

qint64 PosixLink::write(const char *data, qint64 size)
{
    if (m_fd < 0 || m_hungUp)
        return -1;
    for (;;) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        m_error = systemError();
        return -1;
    }
}

QByteArray PosixLink::readAll()
{
    QByteArray out;
    if (m_fd < 0)
        return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int err = n == 0 ? 0 : errno;
        const bool gone = n == 0 || (err != EAGAIN && err != EWOULDBLOCK);
        if (gone)
            m_readError = true;
        if (gone && m_notifier) {
            // End of file or an error on a non-blocking tty: the device has gone (a pulled USB
            // adapter, a closed pseudo-terminal). Stop watching it, or it would signal without
            // end; writes report the failure.
            m_notifier->setEnabled(false);
        }
        if (gone)
            hangUp(err);
        break;
    }
    return out;
}

void PosixLink::hangUp(int err)
{
    if (m_hungUp)
        return;
    m_hungUp = true;
    m_pollTimer.stop();
    m_error = err ? QStringLiteral("Device disconnected (%1)").arg(QString::fromLocal8Bit(std::strerror(err)))
                  : QStringLiteral("Device disconnected");
    // Queued: the reader finishes with the bytes it has before anyone closes the port. A close
    // (or a new open) before delivery withdraws the signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_hungUp)
                Q_EMIT hungUp();
        },
        Qt::QueuedConnection);
}

void PosixLink::purgeRead()
{
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIFLUSH);
}

void PosixLink::purgeReadWrite()
{
    if (m_fd >= 0)
        ::tcflush(m_fd, outputPurge());
}

int PosixLink::outputPurge() const
{
    // A pseudo-terminal has no output queue of its own: what was written is already in the
    // input of the program at the other end (socat, a virtual control), and flushing "output"
    // throws that away: the end of a program the send had finished. Only input is purged there.
    return m_pty ? TCIFLUSH : TCIOFLUSH;
}

void PosixLink::setModemLine(int bit, bool on)
{
    if (m_fd >= 0)
        ::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void PosixLink::setDTR(bool on)
{
    m_dtr = on;
    setModemLine(TIOCM_DTR, on);
}

void PosixLink::setRTS(bool on)
{
    m_rts = on;
    setModemLine(TIOCM_RTS, on);
}

void PosixLink::setXon()
{
    if (m_fd >= 0)
        ::tcflow(m_fd, TCOON);
}

bool PosixLink::cts() const
{
    int bits = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCMGET, &bits) != 0)
        return true; // no modem lines (pseudo-terminal): never held
    return bits & TIOCM_CTS;
}

void PosixLink::resetDevice()
{
    if (m_fd < 0)
        return;
    ::tcflush(m_fd, outputPurge());
    applyTermios();
}

int PosixLink::outputQueued() const
{
    int n = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCOUTQ, &n) != 0)
        return -1;
    return n;
}

void PosixLink::poll()
{
    if (m_fd < 0)
        return;
    const bool level = cts();
    if (level != m_lastCts) {
        m_lastCts = level;
        Q_EMIT ctsChanged(level);
    }
    checkLineErrors();
}

void PosixLink::checkLineErrors()
{
    if (m_fd < 0 || !m_haveCounts)
        return;
    serial_icounter_struct ic{};
    if (::ioctl(m_fd, TIOCGICOUNT, &ic) != 0)
        return;
    const int now[5] = {ic.brk, ic.frame, ic.parity, ic.overrun, ic.buf_overrun};
    static constexpr int bits[5] = {Break, Framing, Parity, Overrun, RxOverflow};
    int errors = 0;
    for (int i = 0; i < 5; ++i) {
        if (now[i] != m_counts[i])
            errors |= bits[i];
        m_counts[i] = now[i];
    }
    if (errors)
        Q_EMIT lineError(errors);
}

} // namespace norvane
