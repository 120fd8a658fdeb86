// TcpLink: a serial line behind an Ethernet serial device server, reached as raw TCP at
// tcp://host:port. The line parameters live in the device server; here they only set the
// character rate the send paces itself to. There are no modem lines: CTS reads high, nothing is
// ever held. A write hands the bytes to the socket at once; a broken connection fails writes.
// A connection closed or broken by the far end is a hang-up (hungUp, queued).
#pragma once

#include "Link.h"

class QTcpSocket;

namespace norvane {

class TcpLink : public Link
{
    Q_OBJECT
public:
    explicit TcpLink(QString url, QObject *parent = nullptr);
    ~TcpLink() override;

    // Connect time-out for open(), in milliseconds.
    void setConnectTimeout(int ms) { m_connectTimeout = ms; }

    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool setFlowControl(const FlowControl &flow) override
    {
        m_flow = flow;
        return true;
    }
    qint64 write(const char *data, qint64 size) override;
    using Link::write;
    QByteArray readAll() override;
    void purgeRead() override { readAll(); }
    void purgeReadWrite() override { readAll(); }
    void setDTR(bool) override {}
    void setRTS(bool) override {}
    void setXon() override {}
    bool cts() const override { return true; }
    void resetDevice() override { readAll(); }
    int outputQueued() const override;

private:
    QTcpSocket *m_socket = nullptr;
    int m_connectTimeout = 3000;
};

} // namespace norvane
