// Link: the serial port of a station, whatever carries it (a tty through termios, a TCP
// connection to an Ethernet serial device server, a fake in tests, a memory buffer for dry
// runs). It offers the operations the engines rely on: open (with an error text), close, write
// (bytes accepted, 0 when the line cannot take more right now, -1 on failure; a closed link
// refuses with -1), read all pending bytes (never blocks), purges, DTR/RTS/XON, CTS and the
// CTS hold, device reset, and the number of bytes still queued for output. Events arrive as
// signals on the thread that owns the link: bytes received, CTS changed, line errors (the
// error bits below), and hung up: the device went away (a USB adapter pulled, a device server
// restarted or unreachable). A hung-up link is still open until closed; it reads nothing and
// refuses writes. The signal is queued, so it never arrives inside the reader's own call.
#pragma once

#include "LineSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace norvane {

class Link : public QObject
{
    Q_OBJECT
public:
    // Line error bits, with the values the status texts are keyed by.
    enum LineError : int {
        RxOverflow = 0x1,
        Overrun = 0x2,
        Parity = 0x4,
        Framing = 0x8,
        Break = 0x10,
        TxFull = 0x100,
        ParallelTimeout = 0x200,
        IoError = 0x400,
        DeviceNotSelected = 0x800,
        OutOfPaper = 0x1000,
        Mode = 0x8000,
    };

    explicit Link(QString device, QObject *parent = nullptr) : QObject(parent), m_device(std::move(device)) {}

    // The device path or URL, as messages show it.
    const QString &deviceName() const { return m_device; }

    // Settings that need a closed port (kept while closed, applied by open()).
    const LineSettings &settings() const { return m_settings; }
    void setSettings(const LineSettings &s) { m_settings = s; }

    // Opens with the current settings; false with errorString() on failure.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Applies the flow control of a handshake while open; false with errorString() on failure.
    virtual bool setFlowControl(const FlowControl &flow) = 0;
    const FlowControl &flowControl() const { return m_flow; }

    virtual qint64 write(const char *data, qint64 size) = 0;
    qint64 write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    virtual QByteArray readAll() = 0;
    virtual void purgeRead() = 0;
    virtual void purgeReadWrite() = 0;
    virtual void setDTR(bool on) = 0;
    virtual void setRTS(bool on) = 0;
    virtual void setXon() = 0;
    virtual bool cts() const = 0;
    // Transmission held because an RTS/CTS handshake is on and CTS is low.
    bool ctsHold() const
    {
        return isOpen() && (m_flow.outCtsFlow || m_flow.rts == FlowControl::Line::Handshake) && !cts();
    }
    // Transmission held by a received XOFF: not visible on this platform.
    bool xoffHold() const { return false; }
    virtual void resetDevice() = 0;
    // Bytes written but not yet on the line as far as the link can tell; -1 when it cannot.
    virtual int outputQueued() const { return -1; }
    // Nanoseconds one character takes on the line as set; 0 for a link with no line to pace.
    virtual qint64 characterNs() const { return m_settings.characterNs(); }

    QString errorString() const { return m_error; }
    // The last open was refused for want of permission (errorString() says how to get it).
    bool accessDenied() const { return m_accessDenied; }
    // True once after a read failed (the device has gone): the reader reports it.
    bool takeReadError()
    {
        const bool failed = m_readError;
        m_readError = false;
        return failed;
    }

Q_SIGNALS:
    void bytesReceived();
    void ctsChanged(bool cts);
    void lineError(int bits);
    void hungUp();

protected:
    QString m_device;
    LineSettings m_settings;
    FlowControl m_flow;
    QString m_error;
    bool m_readError = false;
    bool m_accessDenied = false;
};

} // namespace norvane
