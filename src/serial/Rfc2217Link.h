// Rfc2217Link: a serial line behind an Ethernet serial device server that speaks Telnet with the
// COM-PORT-OPTION (RFC 2217), reached at rfc2217://host:port. Unlike a raw tcp:// link, the
// device server is told the line settings (baud rate, data bits, parity, stop bits), the flow
// control of the handshake, DTR and RTS, and purges; it reports CTS (the modem state) and
// break, framing, parity and overrun errors (the line state), which arrive as the link's
// ctsChanged and lineError signals.
//
// The Telnet session is negotiated BINARY in both directions, so every byte value passes
// unchanged: a data byte 0xFF goes on the wire doubled (IAC IAC) and a doubled one received is
// one 0xFF. Should the device server refuse BINARY in a direction, that direction follows the
// Telnet text rule instead (a CR travels as CR NUL) so that the bytes still arrive exactly.
//
// open() connects and waits, within the connect time-out, for the device server to accept the
// COM-PORT-OPTION and answer BINARY, then sends the line settings and waits for the server to
// confirm them. A server that does not accept COM-PORT-OPTION (the address is probably a raw
// TCP port) fails the open, and so does one that confirms other line settings than those asked
// for; settings sent again later and not taken are reported as a Mode line error. Everything
// after the open is driven by the event loop: writes are queued on the socket at once, replies
// and notifications are handled as they arrive. A dropped connection is a hang-up: isOpen()
// turns false and writes fail.
#pragma once

#include "Link.h"

class QTcpSocket;

namespace norvane {

class Rfc2217Link : public Link
{
    Q_OBJECT
public:
    explicit Rfc2217Link(QString url, QObject *parent = nullptr);
    ~Rfc2217Link() override;

    // Connect and negotiation time-out for open(), in milliseconds.
    void setConnectTimeout(int ms) { m_connectTimeout = ms; }

    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool setFlowControl(const FlowControl &flow) override;
    qint64 write(const char *data, qint64 size) override;
    using Link::write;
    QByteArray readAll() override;
    void purgeRead() override;
    void purgeReadWrite() override;
    void setDTR(bool on) override;
    void setRTS(bool on) override;
    void setXon() override;
    bool cts() const override { return m_cts; }
    void resetDevice() override;
    int outputQueued() const override;

    // The line settings as the device server last confirmed them (its replies to the settings
    // sent at open); a field the server has not confirmed is 0 (parity '\0').
    const LineSettings &confirmedSettings() const { return m_confirmed; }
    // Each direction of the session is BINARY (set once open() has succeeded).
    bool binarySend() const { return m_us[kBinary]; }
    bool binaryReceive() const { return m_him[kBinary]; }

    // Telnet and COM-PORT-OPTION codes.
    enum : unsigned char {
        IAC = 255,
        DONT = 254,
        DO = 253,
        WONT = 252,
        WILL = 251,
        SB = 250,
        SE = 240,
    };
    enum : unsigned char { kBinary = 0, kSga = 3, kComPort = 44 };
    enum : unsigned char {
        SetBaudrate = 1,
        SetDatasize = 2,
        SetParity = 3,
        SetStopsize = 4,
        SetControl = 5,
        NotifyLinestate = 6,
        NotifyModemstate = 7,
        FlowcontrolSuspend = 8,
        FlowcontrolResume = 9,
        SetLinestateMask = 10,
        SetModemstateMask = 11,
        PurgeData = 12,
        ServerOffset = 100, // the device server answers with the command code + 100
    };

private:
    bool connectAndNegotiate(const QString &host, quint16 port, int timeoutMs);
    void closeSocket();
    void onReadyRead();
    void onDisconnected();
    void parse(const QByteArray &bytes);
    void handleNegotiation(unsigned char verb, unsigned char option);
    void handleSubnegotiation();
    void sendRaw(const QByteArray &bytes);
    void sendNegotiation(unsigned char verb, unsigned char option);
    void sendCommand(unsigned char code, const QByteArray &value);
    void sendCommand(unsigned char code, unsigned char value)
    {
        sendCommand(code, QByteArray(1, char(value)));
    }
    void sendLineSettings();
    void sendFlowControl();
    bool negotiated() const;
    bool confirmedAsAsked() const;
    bool comPortReady() const { return isOpen() && m_us[kComPort]; }
    void discardReceived();

    QTcpSocket *m_socket = nullptr;
    int m_connectTimeout = 3000;
    bool m_opening = false;
    bool m_ready = false;

    // Telnet option state: enabled on our side / the server's side, and asked for but not yet
    // answered.
    bool m_us[256] = {};
    bool m_him[256] = {};
    bool m_usAsked[256] = {};
    bool m_himAsked[256] = {};

    // Receive parser.
    enum class State { Data, Iac, Verb, Sb, SbIac };
    State m_state = State::Data;
    unsigned char m_verb = 0;
    QByteArray m_sb;
    bool m_sbOverflow = false;
    bool m_afterCr = false;
    QByteArray m_rx;

    bool m_cts = true;
    bool m_suspended = false; // the device server asked us to stop sending
    bool m_dtr = true, m_rts = true;
    LineSettings m_confirmed{0, 0, '\0', 0, 0};
};

} // namespace norvane
