/*
 * Opens a raw TCP connection to the host and port of the device URL, waiting up to the connect
 * time-out. Only after a successful connect does it wire the socket's readyRead straight to
 * bytesReceived and its disconnect to a queued hungUp. Writes and reads go straight through the
 * socket, and close() detaches and aborts it.
 */
#include "TcpLink.h"

#include <QTcpSocket>
#include <QUrl>

namespace norvane {

TcpLink::TcpLink(QString url, QObject *parent) : Link(std::move(url), parent) {}

TcpLink::~TcpLink() { close(); }

bool TcpLink::open()
{
    // A reopen drops any previous socket first, so only one is ever owned.
    close();
    const QUrl url(m_device);
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0) {
        m_error = QStringLiteral("not a tcp://host:port address");
        return false;
    }
    m_socket = new QTcpSocket(this);
    m_socket->connectToHost(url.host(), quint16(url.port()));
    if (!m_socket->waitForConnected(m_connectTimeout)) {
        m_error = m_socket->errorString();
        close();
        return false;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &Link::bytesReceived);
    connect(
        m_socket, &QTcpSocket::disconnected, this,
        [this] {
            // A close, or a new connection, since the far end went away withdraws the signal.
            if (!m_socket || m_socket->state() == QAbstractSocket::ConnectedState)
                return;
            m_error = m_socket->errorString();
            Q_EMIT hungUp();
        },
        Qt::QueuedConnection);
    m_error.clear();
    return true;
}

void TcpLink::close()
{
    if (!m_socket)
        return;
    // Disconnecting before abort() keeps the abort's own disconnected signal from reaching the
    // hang-up handler; deleteLater waits for the event loop to delete the socket.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

bool TcpLink::isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

qint64 TcpLink::write(const char *data, qint64 size)
{
    if (!isOpen())
        return -1;
    // The socket buffers what it takes; flush then pushes as much as it can without waiting.
    const qint64 n = m_socket->write(data, size);
    if (n < 0) {
        m_error = m_socket->errorString();
        return -1;
    }
    m_socket->flush();
    return n;
}

QByteArray TcpLink::readAll() { return m_socket ? m_socket->readAll() : QByteArray(); }

// -1 without a socket; otherwise the bytes still buffered, even after a disconnect.
int TcpLink::outputQueued() const { return m_socket ? int(m_socket->bytesToWrite()) : -1; }

} // namespace norvane
