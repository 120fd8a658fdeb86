#include "Rfc2217Link.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace norvane {

namespace {

// Unsent bytes the socket may hold before a write is refused with 0 (the device server is not
// taking them as fast as they are written).
constexpr qint64 kMaxQueued = 64 * 1024;
// Longest subnegotiation kept; COM-PORT-OPTION values are a few bytes, longer ones (a signature
// text) are read to their end and ignored.
constexpr int kMaxSubnegotiation = 64;

// Line state bits of NOTIFY-LINESTATE.
constexpr unsigned char kLineBreak = 0x10, kLineFraming = 0x08, kLineParity = 0x04, kLineOverrun = 0x02;
// Modem state bits of NOTIFY-MODEMSTATE.
constexpr unsigned char kModemCts = 0x10, kModemDeltaCts = 0x01;

// SET-CONTROL values.
enum : unsigned char {
    kFlowNone = 1,
    kFlowXonXoff = 2,
    kFlowHardware = 3,
    kDtrOn = 8,
    kDtrOff = 9,
    kRtsOn = 11,
    kRtsOff = 12,
    kInFlowNone = 14,
    kInFlowXonXoff = 15,
    kInFlowHardware = 16,
};
// PURGE-DATA values: the device server's receive buffer, both buffers.
constexpr unsigned char kPurgeReceive = 1, kPurgeBoth = 3;

bool hardwareFlow(const FlowControl &f) { return f.outCtsFlow || f.rts == FlowControl::Line::Handshake; }

// "4800 7E2", a field not confirmed shown as "?".
QString describe(const LineSettings &s)
{
    auto field = [](int v) { return v ? QString::number(v) : QStringLiteral("?"); };
    return field(s.baud) + u' ' + field(s.dataBits) + QChar::fromLatin1(s.parity ? s.parity : '?') +
           field(s.stopBits);
}

} // namespace

Rfc2217Link::Rfc2217Link(QString url, QObject *parent) : Link(std::move(url), parent) {}

Rfc2217Link::~Rfc2217Link() { close(); }

bool Rfc2217Link::open()
{
    close();
    const QUrl url(m_device);
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0) {
        m_error = QStringLiteral("not an rfc2217://host:port address");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    auto remaining = [&] { return std::max<qint64>(0, m_connectTimeout - clock.elapsed()); };
    // A device server serves one connection per port and may still be finishing the previous
    // one (a port closed and opened again at once): it then closes the new connection before
    // negotiating. Such a connection is tried again within the time-out.
    for (;;) {
        if (!connectAndNegotiate(url.host(), quint16(url.port()), int(remaining())))
            return false;
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            break;
        closeSocket();
        if (remaining() <= 100) {
            m_error = QStringLiteral("the device server closed the connection");
            return false;
        }
        QThread::msleep(50);
    }
    if (!m_us[kComPort]) {
        m_error = QStringLiteral("the device server does not accept RFC 2217 (COM-PORT-OPTION)");
        close();
        return false;
    }

    sendLineSettings();
    sendFlowControl();
    sendCommand(SetControl, m_dtr ? kDtrOn : kDtrOff);
    if (!hardwareFlow(m_flow))
        sendCommand(SetControl, m_rts ? kRtsOn : kRtsOff);
    sendCommand(SetLinestateMask, kLineBreak | kLineFraming | kLineParity | kLineOverrun);
    sendCommand(SetModemstateMask, kModemCts | kModemDeltaCts);
    // Give the device server the rest of the time-out to confirm the settings, so that a line
    // used at once is already set. A server that does not confirm is not held against it.
    auto confirmed = [this] {
        return m_confirmed.baud && m_confirmed.dataBits && m_confirmed.parity && m_confirmed.stopBits;
    };
    while (!confirmed() && m_socket->state() == QAbstractSocket::ConnectedState && remaining() > 0)
        m_socket->waitForReadyRead(int(remaining()));
    m_opening = false;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_error = QStringLiteral("the device server closed the connection");
        close();
        return false;
    }
    // A line at another speed or character format than the machine's garbles every character:
    // a device server that set something else fails the open.
    if (!confirmedAsAsked()) {
        m_error = QStringLiteral("the device server set %1 instead of %2")
                      .arg(describe(m_confirmed), describe(m_settings));
        close();
        return false;
    }
    m_ready = true;
    m_readError = false;
    m_error.clear();
    if (!m_rx.isEmpty())
        QMetaObject::invokeMethod(this, &Link::bytesReceived, Qt::QueuedConnection);
    return true;
}

// Connects and asks for the COM-PORT-OPTION on our side, BINARY both ways and no go-aheads,
// then waits for the answers (each arrives through onReadyRead while waiting). False with
// errorString() when no connection could be made; a connection the server closed while
// negotiating is left unconnected for the caller to judge.
bool Rfc2217Link::connectAndNegotiate(const QString &host, quint16 port, int timeoutMs)
{
    std::fill(std::begin(m_us), std::end(m_us), false);
    std::fill(std::begin(m_him), std::end(m_him), false);
    std::fill(std::begin(m_usAsked), std::end(m_usAsked), false);
    std::fill(std::begin(m_himAsked), std::end(m_himAsked), false);
    m_state = State::Data;
    m_sb.clear();
    m_afterCr = false;
    m_rx.clear();
    m_cts = true;
    m_suspended = false;
    m_confirmed = LineSettings{0, 0, '\0', 0, 0};

    QElapsedTimer clock;
    clock.start();
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &Rfc2217Link::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &Rfc2217Link::onDisconnected);
    m_socket->connectToHost(host, port);
    if (!m_socket->waitForConnected(timeoutMs)) {
        m_error = m_socket->errorString();
        close();
        return false;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_opening = true;
    for (unsigned char option : {kComPort, kBinary, kSga}) {
        m_usAsked[option] = true;
        sendNegotiation(WILL, option);
    }
    for (unsigned char option : {kBinary, kSga}) {
        m_himAsked[option] = true;
        sendNegotiation(DO, option);
    }
    while (!negotiated() && m_socket->state() == QAbstractSocket::ConnectedState &&
           clock.elapsed() < timeoutMs)
        m_socket->waitForReadyRead(int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
    return true;
}

void Rfc2217Link::closeSocket()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void Rfc2217Link::close()
{
    m_ready = false;
    m_opening = false;
    closeSocket();
}

bool Rfc2217Link::isOpen() const
{
    return m_ready && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// Every setting the device server confirmed is the one asked for (one it has not confirmed is
// taken on trust).
bool Rfc2217Link::confirmedAsAsked() const
{
    const LineSettings &c = m_confirmed;
    return (!c.baud || c.baud == m_settings.baud) && (!c.dataBits || c.dataBits == m_settings.dataBits) &&
           (!c.parity || c.parity == m_settings.parity) && (!c.stopBits || c.stopBits == m_settings.stopBits);
}

bool Rfc2217Link::negotiated() const
{
    return !m_usAsked[kComPort] && !m_usAsked[kBinary] && !m_himAsked[kBinary];
}

// ---- sending ------------------------------------------------------------------------------------

void Rfc2217Link::sendRaw(const QByteArray &bytes)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->write(bytes);
    m_socket->flush();
}

void Rfc2217Link::sendNegotiation(unsigned char verb, unsigned char option)
{
    const char bytes[3] = {char(IAC), char(verb), char(option)};
    sendRaw(QByteArray(bytes, 3));
}

void Rfc2217Link::sendCommand(unsigned char code, const QByteArray &value)
{
    QByteArray out;
    out.reserve(6 + 2 * value.size());
    out.append(char(IAC)).append(char(SB)).append(char(kComPort)).append(char(code));
    for (char c : value) {
        out.append(c);
        if (static_cast<unsigned char>(c) == IAC)
            out.append(c);
    }
    out.append(char(IAC)).append(char(SE));
    sendRaw(out);
}

void Rfc2217Link::sendLineSettings()
{
    const quint32 baud = quint32(m_settings.baud);
    const char rate[4] = {char(baud >> 24), char(baud >> 16), char(baud >> 8), char(baud)};
    sendCommand(SetBaudrate, QByteArray(rate, 4));
    sendCommand(SetDatasize, static_cast<unsigned char>(m_settings.dataBits));
    sendCommand(SetParity, m_settings.parity == 'O' ? 2 : m_settings.parity == 'E' ? 3 : 1);
    sendCommand(SetStopsize, m_settings.stopBits == 2 ? 2 : 1);
}

void Rfc2217Link::sendFlowControl()
{
    const bool hardware = hardwareFlow(m_flow);
    sendCommand(SetControl, hardware ? kFlowHardware : m_flow.xonXoff ? kFlowXonXoff : kFlowNone);
    sendCommand(SetControl, hardware ? kInFlowHardware : m_flow.xonXoff ? kInFlowXonXoff : kInFlowNone);
}

bool Rfc2217Link::setFlowControl(const FlowControl &flow)
{
    m_flow = flow;
    if (!comPortReady())
        return true;
    sendFlowControl();
    if (flow.dtr != FlowControl::Line::Disabled)
        setDTR(true);
    if (flow.rts == FlowControl::Line::Enabled)
        setRTS(true);
    return true;
}

qint64 Rfc2217Link::write(const char *data, qint64 size)
{
    if (!isOpen())
        return -1;
    if (m_suspended || size <= 0)
        return 0;
    const qint64 queued = m_socket->bytesToWrite();
    if (queued >= kMaxQueued)
        return 0;
    const qint64 n = std::min(size, kMaxQueued - queued);
    const bool binary = m_us[kBinary];
    QByteArray out;
    out.reserve(n + n / 8 + 2);
    for (qint64 i = 0; i < n; ++i) {
        const char c = data[i];
        out.append(c);
        if (static_cast<unsigned char>(c) == IAC)
            out.append(c);
        else if (c == '\r' && !binary)
            out.append('\0'); // text mode: a CR is always followed by LF or NUL on the wire
    }
    if (m_socket->write(out) != out.size()) {
        m_error = m_socket->errorString();
        return -1;
    }
    m_socket->flush();
    return n;
}

void Rfc2217Link::setDTR(bool on)
{
    m_dtr = on;
    if (comPortReady())
        sendCommand(SetControl, on ? kDtrOn : kDtrOff);
}

void Rfc2217Link::setRTS(bool on)
{
    m_rts = on;
    if (comPortReady())
        sendCommand(SetControl, on ? kRtsOn : kRtsOff);
}

// The device server keeps its own XON/XOFF state; COM-PORT-OPTION has no command to release
// output held by a received XOFF, so there is nothing to send.
void Rfc2217Link::setXon() {}

void Rfc2217Link::discardReceived()
{
    m_rx.clear();
    m_afterCr = false;
}

void Rfc2217Link::purgeRead()
{
    discardReceived();
    if (comPortReady())
        sendCommand(PurgeData, kPurgeReceive);
}

void Rfc2217Link::purgeReadWrite()
{
    discardReceived();
    if (comPortReady())
        sendCommand(PurgeData, kPurgeBoth);
}

void Rfc2217Link::resetDevice()
{
    discardReceived();
    if (!comPortReady())
        return;
    sendCommand(PurgeData, kPurgeBoth);
    sendLineSettings();
    sendFlowControl();
}

int Rfc2217Link::outputQueued() const { return isOpen() ? int(m_socket->bytesToWrite()) : -1; }

// ---- receiving ----------------------------------------------------------------------------------

QByteArray Rfc2217Link::readAll() { return std::exchange(m_rx, {}); }

void Rfc2217Link::onReadyRead()
{
    if (!m_socket)
        return;
    const qsizetype before = m_rx.size();
    parse(m_socket->readAll());
    if (m_rx.size() > before && !m_opening)
        Q_EMIT bytesReceived();
}

void Rfc2217Link::onDisconnected()
{
    // A hang-up: the reader learns of it once, writes fail from now on.
    m_error = QStringLiteral("the device server closed the connection");
    if (m_ready) {
        m_readError = true;
        Q_EMIT bytesReceived();
    }
}

void Rfc2217Link::parse(const QByteArray &bytes)
{
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (m_state) {
        case State::Data:
            if (c == IAC) {
                m_state = State::Iac;
                break;
            }
            if (!m_him[kBinary]) {
                // Text mode: CR NUL stands for a lone CR.
                const bool dropNul = m_afterCr && c == 0;
                m_afterCr = c == '\r';
                if (dropNul)
                    break;
            }
            m_rx.append(ch);
            break;
        case State::Iac:
            m_state = State::Data;
            if (c == IAC) {
                m_rx.append(ch);
                m_afterCr = false;
            } else if (c >= WILL && c <= DONT) {
                m_verb = c;
                m_state = State::Verb;
            } else if (c == SB) {
                m_sb.clear();
                m_sbOverflow = false;
                m_state = State::Sb;
            }
            // Anything else (NOP, data mark, go-ahead, break, ...) carries nothing for a link.
            break;
        case State::Verb:
            m_state = State::Data;
            handleNegotiation(m_verb, c);
            break;
        case State::Sb:
            if (c == IAC)
                m_state = State::SbIac;
            else if (m_sb.size() < kMaxSubnegotiation)
                m_sb.append(ch);
            else
                m_sbOverflow = true;
            break;
        case State::SbIac:
            if (c == IAC) {
                m_state = State::Sb;
                if (m_sb.size() < kMaxSubnegotiation)
                    m_sb.append(ch);
                else
                    m_sbOverflow = true;
            } else if (c == SE) {
                m_state = State::Data;
                if (!m_sbOverflow)
                    handleSubnegotiation();
            } else {
                // A command inside an unterminated subnegotiation: drop the subnegotiation and
                // take the command as such.
                m_state = State::Iac;
                QByteArray again(1, ch);
                parse(again);
            }
            break;
        }
    }
}

void Rfc2217Link::handleNegotiation(unsigned char verb, unsigned char option)
{
    const bool wantUs = option == kComPort || option == kBinary || option == kSga;
    const bool wantHim = option == kBinary || option == kSga;
    switch (verb) {
    case DO:
        if (!wantUs) {
            sendNegotiation(WONT, option);
            break;
        }
        if (!m_us[option]) {
            m_us[option] = true;
            if (!m_usAsked[option])
                sendNegotiation(WILL, option);
        }
        m_usAsked[option] = false;
        break;
    case DONT:
        if (m_us[option]) {
            m_us[option] = false;
            sendNegotiation(WONT, option);
        }
        m_usAsked[option] = false;
        break;
    case WILL:
        if (!wantHim) {
            sendNegotiation(DONT, option);
            break;
        }
        if (!m_him[option]) {
            m_him[option] = true;
            if (!m_himAsked[option])
                sendNegotiation(DO, option);
        }
        m_himAsked[option] = false;
        break;
    case WONT:
        if (m_him[option]) {
            m_him[option] = false;
            sendNegotiation(DONT, option);
        }
        m_himAsked[option] = false;
        break;
    default: break;
    }
}

void Rfc2217Link::handleSubnegotiation()
{
    if (m_sb.size() < 2 || static_cast<unsigned char>(m_sb.at(0)) != kComPort)
        return;
    const int code = static_cast<unsigned char>(m_sb.at(1));
    const QByteArray value = m_sb.mid(2);
    if (value.isEmpty() && code != ServerOffset + FlowcontrolSuspend &&
        code != ServerOffset + FlowcontrolResume)
        return;
    const unsigned byte = value.isEmpty() ? 0u : static_cast<unsigned char>(value.at(0));
    // A setting confirmed on an open line (sent again by a device reset) that is not the one
    // asked for: the line runs in another mode than the machine's.
    bool differs = false;
    auto confirm = [&](auto &field, auto confirmed, auto asked) {
        field = confirmed;
        differs = confirmed && confirmed != asked;
    };
    switch (code) {
    case ServerOffset + SetBaudrate:
        if (value.size() >= 4) {
            const auto b = [&](int i) { return quint32(static_cast<unsigned char>(value.at(i))); };
            confirm(m_confirmed.baud, int(b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)), m_settings.baud);
        }
        break;
    case ServerOffset + SetDatasize: confirm(m_confirmed.dataBits, int(byte), m_settings.dataBits); break;
    case ServerOffset + SetParity: {
        static constexpr char letters[] = {'\0', 'N', 'O', 'E', 'M', 'S'};
        confirm(m_confirmed.parity, byte < std::size(letters) ? letters[byte] : '?', m_settings.parity);
        break;
    }
    case ServerOffset + SetStopsize: confirm(m_confirmed.stopBits, int(byte), m_settings.stopBits); break;
    case ServerOffset + NotifyLinestate: {
        int bits = 0;
        if (byte & kLineBreak)
            bits |= Break;
        if (byte & kLineFraming)
            bits |= Framing;
        if (byte & kLineParity)
            bits |= Parity;
        if (byte & kLineOverrun)
            bits |= Overrun;
        if (bits)
            Q_EMIT lineError(bits);
        break;
    }
    case ServerOffset + NotifyModemstate: {
        // The state reported while opening is where the line starts, not a change.
        const bool level = byte & kModemCts;
        if (level != m_cts) {
            m_cts = level;
            if (!m_opening)
                Q_EMIT ctsChanged(level);
        }
        break;
    }
    case ServerOffset + FlowcontrolSuspend: m_suspended = true; break;
    case ServerOffset + FlowcontrolResume: m_suspended = false; break;
    default: break;
    }
    if (differs && !m_opening)
        Q_EMIT lineError(Mode);
}

} // namespace norvane
