// The rfc2217:// link: the Telnet and COM-PORT-OPTION exchange against a scripted device server
// (split reads, doubled 0xFF, refused options, notifications reaching the station), and the
// whole path through ser2net serving one end of a pseudo-terminal pair: the line settings reach
// the device and every byte value passes both ways.
#include "config/IniFile.h"
#include "fakes/PtyPair.h"
#include "fakes/RecordingPanel.h"
#include "fakes/Ser2Net.h"
#include "fakes/TestDir.h"
#include "serial/PortMap.h"
#include "serial/Rfc2217Link.h"
#include "station/LineDocument.h"
#include "station/Station.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace norvane;

namespace {

using L = Rfc2217Link;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray negotiation(int verb, int option) { return bytes({L::IAC, verb, option}); }

// A COM-PORT-OPTION subnegotiation as it travels, value bytes given already escaped.
QByteArray comPort(int code, const QByteArray &wireValue)
{
    return bytes({L::IAC, L::SB, L::kComPort, code}) + wireValue + bytes({L::IAC, L::SE});
}

// What a device server that accepts everything says on connection: it takes the COM-PORT-OPTION
// and BINARY both ways, offers ECHO and asks for the terminal type (both to be refused), and
// confirms 4800 7E2 at once.
QByteArray acceptingGreeting()
{
    return negotiation(L::DO, L::kComPort) + negotiation(L::DO, L::kBinary) +
           negotiation(L::WILL, L::kBinary) + negotiation(L::WILL, 1) + negotiation(L::DO, 24) +
           comPort(101, bytes({0, 0, 0x12, 0xC0})) + comPort(102, bytes({7})) + comPort(103, bytes({3})) +
           comPort(104, bytes({2}));
}

// A device server played by the test from its own thread, so that it answers while the link
// waits in open(). It sends `greeting` on connection and records everything it receives; the
// first `busyConnections` connections are turned away as a port still in use.
class ScriptedPeer
{
public:
    explicit ScriptedPeer(QByteArray greeting, int busyConnections = 0)
        : m_greeting(std::move(greeting)), m_busy(busyConnections)
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([this] {
            m_server = new QTcpServer;
            m_server->listen(QHostAddress::LocalHost);
            QObject::connect(m_server, &QTcpServer::newConnection, &m_context, [this] {
                m_socket = m_server->nextPendingConnection();
                if (m_busy > 0) {
                    --m_busy;
                    m_socket->write("Port already in use\r\n");
                    m_socket->disconnectFromHost();
                    return;
                }
                QObject::connect(m_socket, &QTcpSocket::readyRead, &m_context, [this] {
                    const QByteArray in = m_socket->readAll();
                    QMutexLocker lock(&m_mutex);
                    m_received += in;
                });
                m_socket->write(m_greeting);
                m_socket->flush();
            });
        });
    }
    ~ScriptedPeer()
    {
        run([this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_server->serverPort(); }
    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port()); }
    void send(const QByteArray &out)
    {
        run([this, out] {
            m_socket->write(out);
            m_socket->flush();
        });
    }
    void hangUp()
    {
        run([this] { m_socket->abort(); });
    }
    QByteArray received()
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }
    bool receivedContains(const QByteArray &part) { return received().contains(part); }
    void clearReceived()
    {
        QMutexLocker lock(&m_mutex);
        m_received.clear();
    }

private:
    template <typename F> void run(F f)
    {
        QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;
    QTcpServer *m_server = nullptr;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_greeting;
    int m_busy = 0;
    QMutex m_mutex;
    QByteArray m_received;
};

LineSettings settings4800_7E2()
{
    LineSettings s;
    s.baud = 4800;
    s.dataBits = 7;
    s.parity = 'E';
    s.stopBits = 2;
    return s;
}

QByteArray everyByteValue()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    return all;
}

// The termios of a device, read through a descriptor held open beside ser2net's.
termios termiosOf(int fd)
{
    termios t{};
    ::tcgetattr(fd, &t);
    return t;
}

speed_t speedOf(int fd)
{
    const termios t = termiosOf(fd);
    return cfgetospeed(&t);
}

// Whether this system's pseudo-terminals keep a character size and parity (some kernels force
// 8 bits without parity on them).
bool ptyKeepsCharacterFormat(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    termios t = termiosOf(fd);
    const termios saved = t;
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;
    ::tcsetattr(fd, TCSANOW, &t);
    const termios now = termiosOf(fd);
    ::tcsetattr(fd, TCSANOW, &saved);
    ::close(fd);
    return (now.c_cflag & CSIZE) == CS7 && (now.c_cflag & PARENB);
}

} // namespace

class TestRfc2217 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void negotiatesAndSendsTheLineSettings();
    void escapesAndParsesAcrossReads();
    void textModeWhenBinaryIsRefused();
    void refusedOrBusyServer();
    void notificationsReachTheStation();
    void againstSer2net();
};

void TestRfc2217::negotiatesAndSendsTheLineSettings()
{
    ScriptedPeer peer(acceptingGreeting());
    Rfc2217Link link(peer.url());
    link.setSettings(settings4800_7E2());
    QVERIFY2(link.open(), qPrintable(link.errorString()));
    QVERIFY(link.isOpen());
    QVERIFY(link.binarySend() && link.binaryReceive());
    QCOMPARE(link.confirmedSettings().baud, 4800);
    QCOMPARE(link.confirmedSettings().dataBits, 7);
    QCOMPARE(link.confirmedSettings().parity, 'E');
    QCOMPARE(link.confirmedSettings().stopBits, 2);
    QVERIFY(link.setFlowControl(FlowControl::forHandshake(Handshake::RtsCts)));

    const QList<QByteArray> expected = {
        negotiation(L::WILL, L::kComPort),
        negotiation(L::WILL, L::kBinary),
        negotiation(L::DO, L::kBinary),
        negotiation(L::DONT, 1),
        negotiation(L::WONT, 24), // refused politely
        comPort(L::SetBaudrate, bytes({0, 0, 0x12, 0xC0})),
        comPort(L::SetDatasize, bytes({7})),
        comPort(L::SetParity, bytes({3})),
        comPort(L::SetStopsize, bytes({2})),
        comPort(L::SetLinestateMask, bytes({0x1E})),
        comPort(L::SetModemstateMask, bytes({0x11})),
        comPort(L::SetControl, bytes({3})),
        comPort(L::SetControl, bytes({16})), // RTS/CTS both ways
    };
    for (const QByteArray &part : expected)
        QTRY_VERIFY2(peer.receivedContains(part), part.toHex(' ').constData());
    // Each refusal is said once: no negotiation loop on the options the server offered.
    QCOMPARE(peer.received().count(negotiation(L::DONT, 1)), 1);

    // XON/XOFF, DTR/RTS and purges; a rate whose bytes include 0xFF is escaped in the command.
    peer.clearReceived();
    QVERIFY(link.setFlowControl(FlowControl::forHandshake(Handshake::DriverXonXoff)));
    link.setDTR(false);
    link.setRTS(false);
    link.purgeRead();
    link.purgeReadWrite();
    LineSettings odd = settings4800_7E2();
    odd.baud = 0xFFFF;
    link.setSettings(odd);
    link.resetDevice();
    const QByteArray sequence = comPort(L::SetControl, bytes({2})) + comPort(L::SetControl, bytes({15})) +
                                comPort(L::SetControl, bytes({8})) + comPort(L::SetControl, bytes({11})) +
                                comPort(L::SetControl, bytes({9})) + comPort(L::SetControl, bytes({12})) +
                                comPort(L::PurgeData, bytes({1})) + comPort(L::PurgeData, bytes({3})) +
                                comPort(L::PurgeData, bytes({3})) +
                                comPort(L::SetBaudrate, bytes({0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    QTRY_VERIFY2(peer.receivedContains(sequence), peer.received().toHex(' ').constData());
    // The server's confirmation, its 0xFF bytes doubled, is the rate asked for; one with another
    // rate is a line in the wrong mode.
    QSignalSpy errors(&link, &Link::lineError);
    peer.send(comPort(101, bytes({0, 0, 0xFF, 0xFF, 0xFF, 0xFF})));
    QTRY_COMPARE(link.confirmedSettings().baud, 0xFFFF);
    peer.send(comPort(101, bytes({0, 0, 0x12, 0xC0})));
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), int(Link::Mode));

    link.close();
    QVERIFY(!link.isOpen());
    QCOMPARE(link.write("x"), qint64(-1));
}

void TestRfc2217::escapesAndParsesAcrossReads()
{
    ScriptedPeer peer(acceptingGreeting());
    Rfc2217Link link(peer.url());
    link.setSettings(settings4800_7E2());
    QVERIFY2(link.open(), qPrintable(link.errorString()));
    QTRY_VERIFY(peer.receivedContains(comPort(L::SetModemstateMask, bytes({0x11}))));

    // Sending: a write counts payload bytes; 0xFF goes doubled, CR and NUL untouched in BINARY.
    peer.clearReceived();
    const QByteArray payload = everyByteValue() + QByteArray("\r\0\xff\xff\r\n", 6);
    QCOMPARE(link.write(payload), qint64(payload.size()));
    QByteArray onWire = payload;
    onWire.replace(QByteArray(1, '\xff'), QByteArray(2, '\xff'));
    QTRY_COMPARE(peer.received(), onWire);

    // Receiving, cut at awkward places: inside a doubled 0xFF, inside a subnegotiation (between
    // its IAC and SE), and with an overlong subnegotiation and in-band commands between data.
    QSignalSpy cts(&link, &Link::ctsChanged);
    QSignalSpy errors(&link, &Link::lineError);
    const QList<QByteArray> pieces = {
        QByteArray("A\0", 2) + bytes({L::IAC}),
        bytes({L::IAC}) + "B\r" + bytes({L::IAC, L::SB, L::kComPort, 107}),
        bytes({0x00, L::IAC}),
        bytes({L::SE}) + QByteArray("\0C", 2) + bytes({L::IAC, 241 /* NOP */}) + "D",
        bytes({L::IAC, L::SB, L::kComPort, 0}) + QByteArray(200, 'x') + bytes({L::IAC, L::SE}) + "E",
        comPort(106, bytes({0x1E | 0x01})) + bytes({L::IAC, L::IAC}),
    };
    QByteArray got;
    for (const QByteArray &piece : pieces) {
        peer.send(piece);
        QTest::qWait(30); // arrives as its own read
        got += link.readAll();
    }
    QTRY_VERIFY2((got += link.readAll()).size() >= 10, got.toHex(' ').constData());
    QCOMPARE(got, QByteArray("A\0\xff"
                             "B\r\0CDE\xff",
                             10));
    QCOMPARE(cts.size(), 1);
    QCOMPARE(cts.at(0).at(0).toBool(), false);
    QVERIFY(!link.cts());
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), int(Link::Break | Link::Framing | Link::Parity | Link::Overrun));

    // The device server asks us to hold: writes take nothing until it resumes.
    peer.send(comPort(108, {}));
    QTRY_COMPARE(link.write("x"), qint64(0));
    peer.send(comPort(109, {}));
    QTRY_COMPARE(link.write("x"), qint64(1));

    // The connection drops: a hang-up, reported once to the reader; writes fail.
    QSignalSpy received(&link, &Link::bytesReceived);
    peer.hangUp();
    QTRY_VERIFY(!link.isOpen());
    QVERIFY(!received.isEmpty());
    QVERIFY(link.takeReadError());
    QVERIFY(!link.takeReadError());
    QCOMPARE(link.write("x"), qint64(-1));
}

void TestRfc2217::textModeWhenBinaryIsRefused()
{
    // The server takes COM-PORT-OPTION but refuses BINARY in both directions.
    ScriptedPeer peer(negotiation(L::DO, L::kComPort) + negotiation(L::DONT, L::kBinary) +
                      negotiation(L::WONT, L::kBinary));
    Rfc2217Link link(peer.url());
    link.setConnectTimeout(500); // it confirms no settings either: open waits that long at most
    QVERIFY2(link.open(), qPrintable(link.errorString()));
    QVERIFY(!link.binarySend() && !link.binaryReceive());
    QTRY_VERIFY(peer.receivedContains(comPort(L::SetModemstateMask, bytes({0x11}))));
    peer.clearReceived();
    QCOMPARE(link.write(QByteArray("\r\n\r\0\rX\xff", 7)), qint64(7));
    QTRY_COMPARE(peer.received(), QByteArray("\r\0\n\r\0\0\r\0X\xff\xff", 11));
    peer.send(QByteArray("\r\0\n\r\0\0\r\0X\r", 10));
    peer.send(QByteArray("\0Y", 2)); // the NUL of a CR NUL in the next read
    QByteArray got;
    QTRY_COMPARE((got += link.readAll()), QByteArray("\r\n\r\0\rX\rY", 8));
}

void TestRfc2217::refusedOrBusyServer()
{
    ScriptedPeer refusing(negotiation(L::DONT, L::kComPort) + negotiation(L::DO, L::kBinary) +
                          negotiation(L::WILL, L::kBinary));
    Rfc2217Link link(refusing.url());
    QVERIFY(!link.open());
    QCOMPARE(link.errorString(),
             QStringLiteral("the device server does not accept RFC 2217 (COM-PORT-OPTION)"));
    QVERIFY(!link.isOpen());

    // A raw TCP port that says nothing at all: refused once the time-out has passed.
    ScriptedPeer silent{QByteArray()};
    Rfc2217Link quiet(silent.url());
    quiet.setConnectTimeout(300);
    QVERIFY(!quiet.open());
    QCOMPARE(quiet.errorString(),
             QStringLiteral("the device server does not accept RFC 2217 (COM-PORT-OPTION)"));

    // A server that sets another rate than the one asked for.
    ScriptedPeer wrongRate(negotiation(L::DO, L::kComPort) + negotiation(L::DO, L::kBinary) +
                           negotiation(L::WILL, L::kBinary) + comPort(101, bytes({0, 0, 0x25, 0x80})) +
                           comPort(102, bytes({7})) + comPort(103, bytes({3})) + comPort(104, bytes({2})));
    Rfc2217Link mismatched(wrongRate.url());
    mismatched.setSettings(settings4800_7E2());
    QVERIFY(!mismatched.open());
    QCOMPARE(mismatched.errorString(), QStringLiteral("the device server set 9600 7E2 instead of 4800 7E2"));

    // A port still held by the previous connection for a moment: the open waits it out.
    ScriptedPeer busy(acceptingGreeting(), 2);
    Rfc2217Link patient(busy.url());
    patient.setSettings(settings4800_7E2());
    QVERIFY2(patient.open(), qPrintable(patient.errorString()));
    QVERIFY(patient.isOpen());
    ScriptedPeer alwaysBusy(acceptingGreeting(), 1000);
    Rfc2217Link turnedAway(alwaysBusy.url());
    turnedAway.setConnectTimeout(400);
    QVERIFY(!turnedAway.open());
    QCOMPARE(turnedAway.errorString(), QStringLiteral("the device server closed the connection"));

    Rfc2217Link nobody(QStringLiteral("rfc2217://127.0.0.1:1"));
    QVERIFY(!nobody.open());
    QVERIFY(!nobody.errorString().isEmpty());
}

void TestRfc2217::notificationsReachTheStation()
{
    // A station whose port is mapped to the device server in Ports.ini, with RTS/CTS.
    ScriptedPeer peer(acceptingGreeting());
    TestDir dir;
    IniFile ports(PortMap::iniPath(dir.path()));
    QVERIFY(ports.writeString(QStringLiteral("Ports"), QStringLiteral("COM3"), peer.url()));
    QCOMPARE(PortMap::devicePath(dir.path(), 3), peer.url());
    RecordingPanel panel;
    LineDocument doc;
    Station station(ProfileStore(dir.path()), panel, doc);
    Profile &p = station.profile();
    p.CommPort = 3;
    p.CommHandshake = 4;
    p.CommBaudRate = 4800;
    p.CommDataBits = 7;
    p.CommParity = QStringLiteral("E");
    p.CommStopBits = 2;
    station.comm_open();
    QVERIFY2(station.portOpen(), qPrintable(panel.notes.join(u'|')));
    QVERIFY(qobject_cast<Rfc2217Link *>(&station.link()));
    panel.leds.clear();
    panel.notes.clear();
    peer.send(comPort(107, bytes({0x01}))); // CTS drops
    QTRY_COMPARE(panel.leds, QList<bool>{false});
    QVERIFY(station.link().ctsHold());
    peer.send(comPort(107, bytes({0x11}))); // and rises again
    QTRY_COMPARE(panel.leds, (QList<bool>{false, true}));
    peer.send(comPort(106, bytes({0x10})));
    QTRY_COMPARE(panel.notes, QStringList{QStringLiteral("Reset at CNC.")});
    station.comm_close();
}

void TestRfc2217::againstSer2net()
{
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed: no pseudo-terminal pair for ser2net to serve");
    // Held open beside ser2net to read the device's termios.
    const int device = ::open(pair.a().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(device >= 0);
    auto closeDevice = qScopeGuard([device] { ::close(device); });
    Ser2Net server(pair.a());
    if (!server.installed())
        QSKIP("ser2net is not installed (scripts/install-deps installs it)");
    QVERIFY2(server.running(), server.output().constData());

    Rfc2217Link link(server.url());
    link.setSettings(settings4800_7E2());
    QVERIFY2(link.open(), qPrintable(link.errorString()));
    QVERIFY(link.setFlowControl(FlowControl::forHandshake(Handshake::RtsCts)));
    QVERIFY(link.binarySend() && link.binaryReceive());
    // The server confirms what it was asked for...
    QCOMPARE(link.confirmedSettings().baud, 4800);
    QCOMPARE(link.confirmedSettings().dataBits, 7);
    QCOMPARE(link.confirmedSettings().parity, 'E');
    QCOMPARE(link.confirmedSettings().stopBits, 2);
    // ...and the device shows it.
    QTRY_COMPARE(speedOf(device), speed_t(B4800));
    QTRY_VERIFY(termiosOf(device).c_cflag & CSTOPB);
    QTRY_VERIFY(termiosOf(device).c_cflag & CRTSCTS);
    if (ptyKeepsCharacterFormat(pair.b())) {
        QTRY_COMPARE(termiosOf(device).c_cflag & CSIZE, tcflag_t(CS7));
        QTRY_VERIFY(termiosOf(device).c_cflag & PARENB);
        QVERIFY(!(termiosOf(device).c_cflag & PARODD));
    } else {
        qInfo("this system's pseudo-terminals keep no character size or parity: 7E is checked by "
              "the device server's confirmation only");
    }
    // XON/XOFF replaces RTS/CTS.
    QVERIFY(link.setFlowControl(FlowControl::forHandshake(Handshake::DriverXonXoff)));
    QTRY_VERIFY(!(termiosOf(device).c_cflag & CRTSCTS));
    QTRY_VERIFY((termiosOf(device).c_iflag & (IXON | IXOFF)) == (IXON | IXOFF));
    QVERIFY(link.setFlowControl(FlowControl::forHandshake(Handshake::None)));
    QTRY_VERIFY(!(termiosOf(device).c_iflag & (IXON | IXOFF)));

    // Byte-exact both ways, with 0xFF, NUL and CR NUL.
    PtyEnd machine(pair.b());
    QVERIFY(machine.isOpen());
    const QByteArray payload = everyByteValue() + QByteArray("\r\0\xff\xff\r\n%", 7) + everyByteValue();
    QCOMPARE(link.write(payload), qint64(payload.size()));
    QByteArray atMachine;
    QTRY_VERIFY_WITH_TIMEOUT((atMachine += machine.read()).size() >= payload.size(), 10000);
    QCOMPARE(atMachine, payload);
    QSignalSpy received(&link, &Link::bytesReceived);
    machine.write(payload);
    QByteArray atLink;
    QTRY_VERIFY_WITH_TIMEOUT((atLink += link.readAll()).size() >= payload.size(), 10000);
    QCOMPARE(atLink, payload);
    QVERIFY(!received.isEmpty());
    // A pseudo-terminal has no modem lines: ser2net reports them all low, and never a change.
    // The link takes the device server's word for it (an RTS/CTS send would wait here).
    QVERIFY(!link.cts());
    QVERIFY(link.ctsHold() == false); // the flow control is "none" now

    // Closed and opened again at once: the server still finishing the old connection is waited for.
    link.close();
    QVERIFY2(link.open(), qPrintable(link.errorString()));
    QCOMPARE(link.write("G1\r\n"), qint64(4));
    atMachine.clear();
    QTRY_COMPARE((atMachine += machine.read()), QByteArray("G1\r\n"));

    // The device server goes away: a hang-up.
    server.stop();
    QTRY_VERIFY(!link.isOpen());
    QCOMPARE(link.write("x"), qint64(-1));
}

QTEST_GUILESS_MAIN(TestRfc2217)
#include "tst_rfc2217.moc"
