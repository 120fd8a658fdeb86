// The serial layer: line settings from a profile, the port map, the port's status texts and
// events at the station, and the real links (a tty over a socat pair, a TCP device server).
#include "config/IniFile.h"
#include "config/Profile.h"
#include "fakes/PtyPair.h"
#include "send/SendRig.h"
#include "serial/LineSettings.h"
#include "serial/PortList.h"
#include "serial/PortMap.h"
#include "serial/PosixLink.h"
#include "serial/TcpLink.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace norvane;

class TestSerialLink : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unrecognisedValuesKeepThePrevious_data();
    void unrecognisedValuesKeepThePrevious();
    void characterTime();
    void portMap_data();
    void portMap();
    void portStatusTexts();
    void lineErrorsInOrder();
    void ctsChangeOnlyForRtsCts();
    void posixLinkOverPty();
    void ptyPurgeKeepsWhatWasWritten();
    void posixLinkRefusesMissingDevice();
    void posixLinkSaysHowToGetPermission();
    void tcpLink();
    void portListShowsMappedPorts();
};

void TestSerialLink::unrecognisedValuesKeepThePrevious_data()
{
    // clang-format off
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("expectBaud");
    QTest::addColumn<int>("expectData");
    QTest::addColumn<char>("expectParity");
    QTest::addColumn<int>("expectStop");
    // Parity is matched by its first letter, in either case: "Even" gives 'E' and "o" gives 'O'.
    QTest::newRow("all recognised") << 57600 << 7 << "Even" << 2 << 57600 << 7 << 'E' << 2;
    QTest::newRow("odd by first letter") << 1200 << 8 << "o" << 1 << 1200 << 8 << 'O' << 1;
    // None of 7200 baud, 6 data bits, parity M or 3 stop bits is accepted, so each field falls
    // back to previous: the 4800 set below, then the default 8, N and 1.
    QTest::newRow("none recognised") << 7200 << 6 << "M" << 3 << 4800 << 8 << 'N' << 1;
    // clang-format on
}

void TestSerialLink::unrecognisedValuesKeepThePrevious()
{
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(QString, parity);
    QFETCH(int, stopBits);
    Profile p;
    p.CommBaudRate = baud;
    p.CommDataBits = dataBits;
    p.CommParity = parity;
    p.CommStopBits = stopBits;
    LineSettings previous;
    previous.baud = 4800;
    // The result starts from previous, and only fields with a recognised profile value overwrite
    // it.
    const LineSettings s = LineSettings::fromProfile(p, previous);
    QTEST(s.baud, "expectBaud");
    QTEST(s.dataBits, "expectData");
    QTEST(s.parity, "expectParity");
    QTEST(s.stopBits, "expectStop");
}

void TestSerialLink::characterTime()
{
    LineSettings s;
    s.baud = 9600;
    s.dataBits = 7;
    s.parity = 'E';
    s.stopBits = 2;
    // One start bit, seven data bits, one parity bit and two stop bits: 1 + 7 + 1 + 2 = 11.
    QCOMPARE(s.bitsPerCharacter(), 11);
    // Character time is bits times a billion over the rate, in integer nanoseconds: 11,000,000,000
    // / 9600 = 1,145,833.
    QCOMPARE(s.characterNs(), 1000000000LL * 11 / 9600);
    s.parity = 'N';
    s.dataBits = 8;
    s.stopBits = 1;
    // Without parity, and with 8 data bits and 1 stop bit: 1 + 8 + 0 + 1 = 10.
    QCOMPARE(s.bitsPerCharacter(), 10);
}

void TestSerialLink::portMap_data()
{
    // clang-format off
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("device");
    // With no entry, port 3 falls back to /dev/ttyS2.
    QTest::newRow("no entry") << QString() << "/dev/ttyS2";
    QTest::newRow("device path") << "/dev/ttyUSB0" << "/dev/ttyUSB0";
    QTest::newRow("device server") << "tcp://10.0.0.5:4001" << "tcp://10.0.0.5:4001";
    // An entry that is neither a device path nor a well-formed URL is ignored, and the default is
    // used.
    QTest::newRow("garbage") << "COM3 please" << "/dev/ttyS2";
    QTest::newRow("tcp without port") << "tcp://10.0.0.5" << "/dev/ttyS2";
    // 70000 is above the 65535 limit of a TCP port, so the entry is rejected.
    QTest::newRow("tcp port out of range") << "tcp://host:70000" << "/dev/ttyS2";
    QTest::newRow("rfc2217 device server") << "rfc2217://10.0.0.5:2001" << "rfc2217://10.0.0.5:2001";
    QTest::newRow("rfc2217 without port") << "rfc2217://10.0.0.5" << "/dev/ttyS2";
    // An rfc2217 entry must hold only a host and a port, so a trailing path rejects it.
    QTest::newRow("rfc2217 with a path") << "rfc2217://10.0.0.5:2001/x" << "/dev/ttyS2";
    // clang-format on
}

void TestSerialLink::portMap()
{
    QFETCH(QString, entry);
    TestDir dir;
    // The null row writes nothing, so devicePath finds no entry at all.
    if (!entry.isNull()) {
        IniFile ini(PortMap::iniPath(dir.path()));
        // The key is written in lowercase but looked up for port 3, so the rows expecting the
        // entry show that key matching ignores case.
        QVERIFY(ini.writeString(QStringLiteral("Ports"), QStringLiteral("com3"), entry));
    }
    QTEST(PortMap::devicePath(dir.path(), 3), "device");
}

void TestSerialLink::portStatusTexts()
{
    SendRig rig;
    Profile &p = rig.profile();
    p.CommPort = 3;
    p.CommBaudRate = 7200; // not a rate: the port keeps what it had, the line shows the profile
    p.PunchType = 3;
    rig.station.comm_open();
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("COM3 Ready"));
    QCOMPARE(rig.panel.settingsLines.last(),
             QStringLiteral("7200 Baud, 7 Data Bits, 2 Stop Bits, ISO, Even, Com3"));
    // The link keeps the 9600 it already had, since 7200 was not accepted.
    QCOMPARE(rig.link->settings().baud, 9600);
    QVERIFY(rig.link->isOpen());
    // Auto serve keeps the status line for its own texts.
    p.AutoServe = true;
    rig.panel.notes.clear();
    rig.station.comm_open();
    // Under auto serve a reopen writes no note, not even the Ready text.
    QVERIFY(rig.panel.notes.isEmpty());
}

void TestSerialLink::lineErrorsInOrder()
{
    SendRig rig;
    rig.station.comm_open();
    rig.panel.notes.clear();
    // The three errors arrive together in one event.
    rig.link->errorsNow(Link::Parity | Link::Break | Link::Framing);
    QTRY_COMPARE(rig.panel.notes.size(), 3);
    // The notes come out as break (shown as a reset at the CNC), then framing, then parity, which
    // is not the order the flags were combined in.
    QCOMPARE(rig.panel.notes, (QStringList{QStringLiteral("Reset at CNC."),
                                           QStringLiteral("The hardware detected a framing error."),
                                           QStringLiteral("The hardware detected a parity error.")}));
}

void TestSerialLink::ctsChangeOnlyForRtsCts()
{
    SendRig rig;
    rig.station.comm_open();
    rig.panel.leds.clear();
    rig.link->ctsAt(0, false);
    // Ten pumps give the station enough chances to react to the CTS drop if it were going to.
    for (int i = 0; i < 10; ++i)
        rig.station.pump();
    QVERIFY(rig.panel.leds.isEmpty()); // XON/XOFF: CTS means nothing
    // Handshake 4 is RTS/CTS here, and the port is reopened so that the new handshake takes
    // effect.
    rig.profile().CommHandshake = 4;
    rig.station.comm_open();
    rig.panel.leds.clear();
    rig.link->ctsAt(0, true);
    QTRY_COMPARE(rig.panel.leds, QList<bool>{true});
    // A raised CTS both lights the LED and sets the station's clearToSend flag.
    QVERIFY(rig.station.flags().clearToSend);
}

void TestSerialLink::posixLinkOverPty()
{
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    PosixLink link(pair.a());
    LineSettings s;
    s.baud = 9600;
    s.dataBits = 7;
    s.parity = 'E';
    s.stopBits = 2;
    link.setSettings(s);
    QVERIFY2(link.open(), qPrintable(link.errorString()));
    QVERIFY2(link.setFlowControl(FlowControl::forHandshake(Handshake::XonXoff)),
             qPrintable(link.errorString()));
    QVERIFY(link.cts()); // no modem lines: never held
    QVERIFY(!link.ctsHold());
    PtyEnd machine(pair.b());
    QVERIFY(machine.isOpen());
    PosixLink second(pair.a()); // another station on the same port
    // A second open of a device the first link still holds fails with a fixed message.
    QVERIFY(!second.open());
    QCOMPARE(second.errorString(), QStringLiteral("in use by another program"));
    QByteArray all;
    // All 256 byte values, XON 0x11 and XOFF 0x13 among them, must arrive unchanged even with
    // XON/XOFF flow control set.
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    QCOMPARE(link.write(all), qint64(all.size()));
    QByteArray got;
    QTRY_VERIFY((got += machine.read()).size() == all.size());
    QCOMPARE(got, all); // raw: every byte value passes untouched
    QSignalSpy received(&link, &Link::bytesReceived);
    // XOFF, XON and a percent sign from the machine reach the reader as data, not swallowed as
    // flow control.
    machine.write("\x13\x11%");
    QTRY_VERIFY(!received.isEmpty());
    QByteArray in;
    QTRY_VERIFY((in += link.readAll()).size() == 3);
    QCOMPARE(in, QByteArray("\x13\x11%"));
    // The far end goes away: one hang-up, the link refuses writes; a close withdraws nothing
    // more, and the device at the same path opens again once it is back.
    QSignalSpy hungUp(&link, &Link::hungUp);
    pair.cut();
    QTRY_COMPARE(hungUp.size(), 1);
    QVERIFY(link.errorString().startsWith("Device disconnected"));
    QCOMPARE(link.write("x"), qint64(-1));
    // Waiting 50 ms more shows that no second hangUp is emitted.
    QTest::qWait(50);
    QCOMPARE(hungUp.size(), 1);
    link.close();
    // The open fails while the device is gone; after restart() the same path opens again.
    QVERIFY(!link.open());
    QVERIFY(pair.restart());
    QVERIFY2(link.open(), qPrintable(link.errorString()));
    link.close();
    QCOMPARE(link.write("x"), qint64(-1));
    // A rate without a termios constant opens too.
    s.baud = 56000;
    link.setSettings(s);
    QVERIFY2(link.open(), qPrintable(link.errorString()));
}

// On a pseudo-terminal, written bytes already sit in the other end's input: a purge (the
// server's reset after a finished send) must not take back the end of the program, while input
// not yet read is still thrown away.
void TestSerialLink::ptyPurgeKeepsWhatWasWritten()
{
    // The test keeps the master end itself, so it can read exactly what the link wrote and feed it
    // unread input.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
    PosixLink link(QString::fromLocal8Bit(::ptsname(master)));
    QVERIFY2(link.open(), qPrintable(link.errorString()));
    // These four bytes sit in the link's input, never read.
    QCOMPARE(::write(master, "junk", 4), ssize_t(4));
    QTest::qWait(50);
    QCOMPARE(link.write("M30\r\n%\r\n"), qint64(8));
    link.resetDevice();
    link.purgeReadWrite();
    char buf[64];
    QTest::qWait(50);
    const ssize_t n = ::read(master, buf, sizeof buf);
    // The master reads back exactly the 8 program bytes, so the purge took back nothing already
    // written; max guards against a failed read returning -1.
    QCOMPARE(QByteArray(buf, int(std::max<ssize_t>(n, 0))), QByteArray("M30\r\n%\r\n"));
    // The unread junk, by contrast, was thrown away.
    QCOMPARE(link.readAll(), QByteArray());
    link.close();
    ::close(master);
}

void TestSerialLink::posixLinkRefusesMissingDevice()
{
    // No such device exists, and a link that never opened refuses writes with -1.
    PosixLink missing(QStringLiteral("/dev/ttyS-1"));
    QVERIFY(!missing.open());
    QVERIFY(!missing.errorString().isEmpty());
    QCOMPARE(missing.write("x"), qint64(-1));
    PosixLink notATty(QStringLiteral("/dev/null"));
    QVERIFY(!notATty.open());
    // Opening /dev/null also fails, but that failure is not reported as access denied.
    QVERIFY(!notATty.accessDenied());
}

void TestSerialLink::posixLinkSaysHowToGetPermission()
{
    // A device the user may not open: the failure says which group to join. Root may open
    // anything, so as root the open is tried by a child that has given up root.
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("ttyLOCKED"));
    QFile f(device);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Owner-only permissions are enough for the root branch, whose child runs as another user.
    QFile::setPermissions(device, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The child's exit code tells the parent which check failed: 0 is the expected refusal with a
    // usermod hint, 1 an open that succeeded, 2 a failure not counted as access denied, and 3 a
    // hint without usermod.
    auto attempt = [&device]() -> int {
        PosixLink locked(device);
        if (locked.open())
            return 1;
        if (!locked.accessDenied())
            return 2;
        return locked.errorString().contains(QStringLiteral("usermod -aG")) ? 0 : 3;
    };
    if (::geteuid() != 0) {
        // With every permission bit cleared even the owner is refused, so a non-root user can run
        // the attempt in this process.
        QFile::setPermissions(device, {});
        QCOMPARE(attempt(), 0);
        return;
    }
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The group is dropped before the user, because once root is given up setgid would fail;
        // exit code 4 marks a failed drop.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(4);
        ::_exit(attempt());
    }
    int status = 0;
    // The parent waits for that child and expects the attempt to have returned 0.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // permissionHint is also checked directly: for a /dev/ttyS path the hint includes a sudo
    // usermod command.
    QVERIFY(
        PosixLink::permissionHint(QStringLiteral("/dev/ttyS0")).contains(QStringLiteral("sudo usermod -aG")));
}

void TestSerialLink::tcpLink()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TcpLink link(QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()));
    QVERIFY2(link.open(), qPrintable(link.errorString()));
    // The server takes its side of the connection only after the link has opened, waiting up to 3
    // s for it.
    QVERIFY(server.waitForNewConnection(3000));
    QTcpSocket *machine = server.nextPendingConnection();
    QCOMPARE(link.write("G1\r\n"), qint64(4));
    QByteArray got;
    QTRY_VERIFY((got += machine->readAll()) == "G1\r\n");
    QSignalSpy received(&link, &Link::bytesReceived);
    machine->write("\x13");
    machine->flush();
    QTRY_VERIFY(!received.isEmpty());
    QCOMPARE(link.readAll(), QByteArray("\x13"));
    // A TCP link reports CTS as present.
    QVERIFY(link.cts());
    QSignalSpy hungUp(&link, &Link::hungUp);
    machine->abort(); // the device server drops the connection
    QTRY_COMPARE(hungUp.size(), 1);
    QCOMPARE(link.write("x"), qint64(-1));

    // Nothing listens on loopback port 1, so the open fails and leaves a message.
    TcpLink refused(QStringLiteral("tcp://127.0.0.1:1"));
    QVERIFY(!refused.open());
    QVERIFY(!refused.errorString().isEmpty());
}

void TestSerialLink::portListShowsMappedPorts()
{
    TestDir dir;
    IniFile ini(PortMap::iniPath(dir.path()));
    QVERIFY(ini.writeString(QStringLiteral("Ports"), QStringLiteral("COM5"),
                            QStringLiteral("tcp://10.1.1.1:4001")));
    QVERIFY(ini.writeString(QStringLiteral("Ports"), QStringLiteral("COM2"), QStringLiteral("/dev/null")));
    // "junk" is not a valid entry, and the list leaves COM9 out.
    QVERIFY(ini.writeString(QStringLiteral("Ports"), QStringLiteral("COM9"), QStringLiteral("junk")));
    QVERIFY(ini.writeString(QStringLiteral("Ports"), QStringLiteral("COM7"),
                            QStringLiteral("rfc2217://10.1.1.2:2001")));
    // An empty system tree: only the map's entries, in number order, without hints.
    const QList<PortEntry> ports = PortList::get_com_ports(dir.path(), dir.path() + QStringLiteral("sys"),
                                                           dir.path() + QStringLiteral("dev"));
    // Three ports remain: COM2, COM5 and COM7.
    QCOMPARE(ports.size(), 3);
    // Number order puts COM2 first, although it was written second.
    QCOMPARE(ports[0].number, 2);
    QCOMPARE(ports[1].device, QStringLiteral("tcp://10.1.1.1:4001"));
    // A mapped port shows only its number, with no description.
    QCOMPARE(PortList::itemText(ports[1]), QStringLiteral("5"));
    QCOMPARE(ports[2].device, QStringLiteral("rfc2217://10.1.1.2:2001"));
    QCOMPARE(PortList::itemText(ports[2]), QStringLiteral("7"));
    // A port with a description shows its number, two spaces and the description in parentheses.
    QCOMPARE(PortList::itemText({3, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART")}),
             QStringLiteral("3  (FT232R USB UART)"));
}

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_seriallink.moc"
