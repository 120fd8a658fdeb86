// End to end over a pseudo-terminal pair: the station sends through the real termios link while
// this test plays the machine control on the other end. The control gives the remote start with
// DC1, stops the sender with DC3 every few hundred characters and resumes it with DC1. The
// program must arrive byte for byte, and only a few characters may follow each DC3, whether the
// program handles XON/XOFF (handshake 0) or the tty driver does (handshake 2, whose start
// signal must still reach the waiting send).
#include "config/IniFile.h"
#include "fakes/PtyPair.h"
#include "fakes/RecordingPanel.h"
#include "fakes/TestDir.h"
#include "send/SendEngine.h"
#include "serial/Link.h"
#include "serial/PortMap.h"
#include "station/LineDocument.h"
#include "station/Station.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using namespace norvane;

class TestSendPty : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void xonXoffByCharacter_data();
    void xonXoffByCharacter();
    void deviceGoneInTheMiddle();
};

namespace {

// The machine control: waits for the program, stops the sender at every `stopEvery`
// characters, counts what still arrives in the next 100 ms, then lets it go on.
struct Control
{
    QString device;
    qsizetype expected = 0;
    int stopEvery = 300;
    QByteArray received;
    QList<int> afterStop;
    std::atomic<bool> quit{false};

    void run()
    {
        PtyEnd port(device);
        QThread::msleep(200);
        port.write("\x11"); // remote start
        qsizetype nextStop = stopEvery;
        QElapsedTimer idle;
        idle.start();
        while (!quit && received.size() < expected && idle.elapsed() < 10000) {
            const QByteArray chunk = port.read();
            if (chunk.isEmpty()) {
                QThread::usleep(200);
                continue;
            }
            idle.restart();
            received += chunk;
            if (received.size() >= nextStop && received.size() < expected) {
                port.write("\x13");
                const qsizetype at = received.size();
                QElapsedTimer t;
                t.start();
                while (t.elapsed() < 100) {
                    received += port.read();
                    QThread::usleep(200);
                }
                afterStop.append(int(received.size() - at));
                nextStop = received.size() + stopEvery;
                port.write("\x11");
            }
        }
    }
};

} // namespace

void TestSendPty::xonXoffByCharacter_data()
{
    // clang-format off
    QTest::addColumn<int>("handshake");
    QTest::addColumn<int>("byLine");
    QTest::addColumn<int>("allowedAfterStop");
    for (const int handshake : {0, 2}) {
        QTest::addRow("handshake %d, by character", handshake) << handshake << 0 << 10;
        QTest::addRow("handshake %d, by line", handshake) << handshake << 1 << 40; // the line being written completes
    }
    // clang-format on
}

void TestSendPty::xonXoffByCharacter()
{
    QFETCH(int, handshake);
    QFETCH(int, byLine);
    QFETCH(int, allowedAfterStop);
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    TestDir dir;
    IniFile ports(PortMap::iniPath(dir.path()));
    QVERIFY(ports.writeString(QStringLiteral("Ports"), QStringLiteral("COM1"), pair.a()));

    RecordingPanel panel;
    QStringList lines{QStringLiteral("%"), QStringLiteral("O1234 (PTY TEST)")};
    for (int i = 1; i <= 80; ++i)
        lines << QStringLiteral("N%1 G01 X%2.125 Y-%3.5 F250").arg(i * 5).arg(i).arg(i % 7);
    lines << QStringLiteral("M30") << QStringLiteral("%");
    LineDocument doc(lines);
    Station station(ProfileStore(dir.path()), panel, doc);
    Profile &p = station.profile();
    p.CommPort = 1;
    p.CommBaudRate = 9600;
    p.CommDataBits = 7;
    p.CommParity = QStringLiteral("E");
    p.CommStopBits = 2;
    p.CommHandshake = handshake;
    p.WaitForSignal = true;
    p.SendByLine = byLine;
    p.SendChar20 = true;

    QByteArray expected;
    for (const QString &l : lines)
        expected += l.toLatin1() + "\r\n";
    expected += '\x14';

    Control control;
    control.device = pair.b();
    control.expected = expected.size();
    QSignalSpy ended(&station, &Station::sendEnded);
    QVERIFY(station.send_command());
    QVERIFY(station.portOpen());
    std::thread machine([&control] { control.run(); });
    QElapsedTimer t;
    t.start();
    while (ended.isEmpty() && t.elapsed() < 30000)
        station.pump();
    control.quit = ended.isEmpty();
    machine.join();

    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().value<SendOutcome>(), SendOutcome::Finished);
    QCOMPARE(control.received, expected);
    if (handshake == 2) // the start signal came through, then the driver paced the send
        QVERIFY(station.link().flowControl().xonXoff);
    QVERIFY(control.afterStop.size() >= 3);
    for (int n : std::as_const(control.afterStop))
        QVERIFY2(n <= allowedAfterStop, qPrintable(QStringLiteral("%1 characters after DC3").arg(n)));
    qInfo("characters after each DC3: %s", qPrintable([&] {
              QStringList s;
              for (int n : std::as_const(control.afterStop))
                  s << QString::number(n);
              return s.join(u' ');
          }()));
}

void TestSendPty::deviceGoneInTheMiddle()
{
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    TestDir dir;
    IniFile ports(PortMap::iniPath(dir.path()));
    QVERIFY(ports.writeString(QStringLiteral("Ports"), QStringLiteral("COM1"), pair.a()));
    RecordingPanel panel;
    LineDocument doc(QStringList(200, QStringLiteral("N10 G01 X1.2345 Y-2.5")));
    Station station(ProfileStore(dir.path()), panel, doc);
    station.profile().CommBaudRate = 9600;
    station.profile().WaitForSignal = false;
    QSignalSpy ended(&station, &Station::sendEnded);
    std::thread cutter([&pair] {
        PtyEnd machine(pair.b());
        qsizetype got = 0;
        while (got < 500) {
            got += machine.read().size();
            QThread::msleep(1);
        }
        pair.cut(); // the adapter is pulled
    });
    station.send_command();
    QElapsedTimer t;
    t.start();
    while (ended.isEmpty() && t.elapsed() < 20000)
        station.pump();
    cutter.join();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().value<SendOutcome>(), SendOutcome::WriteFailed);
    QCOMPARE(panel.lastNote(), QStringLiteral("Error writing to: ") + pair.a());
    QVERIFY(station.flags().sending); // stopped where it was, until Stop
    station.stop_button();
    QVERIFY(!station.flags().sending);
}

QTEST_GUILESS_MAIN(TestSendPty)
#include "tst_send_pty.moc"
