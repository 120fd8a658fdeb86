// norvanectl send and ports, run in-process: the dry-run bytes per output method, the exit codes
// of the failures, and a real send through a pseudo-terminal.
#include "config/IniFile.h"
#include "fakes/CtlRun.h"
#include "fakes/PtyPair.h"
#include "fakes/TestDir.h"
#include "serial/PortMap.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace norvane;

// Runs send in-process against one Mill profile that each case rewrites: dry runs print the bytes
// per output setting, failures check exit code and message, and the last case reads a real send
// from a pseudo-terminal.
class TestCtlSend : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void dryRun_data();
    void dryRun();
    void failures_data();
    void failures();
    void sendsThroughThePort();

private:
    using Run = CtlRun;
    Run run(const QStringList &args) { return runCtlCaptured(args); }
    void machine(const QString &extra);

    TestDir m_dir;
};

void TestCtlSend::initTestCase()
{
    qputenv("NORVANE_USER_DIR", m_dir.path().toLocal8Bit());
    // In the expected text bodies the (LOOP 10,1) line is replaced by a second copy of the N10
    // line before it.
    m_dir.write(QStringLiteral("prog.nc"), "%\r\nO1000\r\nN10 G1 X1 (CUT)\r\n(LOOP 10,1)\r\nM30\r\n%\r\n");
}

// Rewrites the whole DNC.ini on each call, so no row inherits the extra settings of an earlier
// row.
void TestCtlSend::machine(const QString &extra)
{
    // The first occurrence of a key counts: the test's own settings go first.
    const QByteArray ini = "[Mill]\n" + extra.toLatin1() +
                           "CommPort=1\nCommBaudRate=9600\nCommDataBits=7\nCommParity=E\nCommStopBits=2\n"
                           "CommHandshake=0\nPunchType=1\nEOB=0\nSendChar20=1\nWaitForSignal=1\n"
                           "BeforeString=<18>\nAfterString=M30\n";
    m_dir.write(QStringLiteral("DNC.ini"), ini);
}

void TestCtlSend::dryRun_data()
{
    // clang-format off
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("bytes");
    // Shared by the text rows; the (CUT) comments stay because SkipComments is not set there.
    const QByteArray body = "%\r\nO1000\r\nN10 G1 X1 (CUT)\r\nN10 G1 X1 (CUT)\r\nM30\r\n%\r\n";
    // By character the after string follows the program with no line end; by line it is given one.
    QTest::newRow("by character") << QString() << "\x12" + body + "\x14M30";
    QTest::newRow("by line") << "SendByLine=1\n" << "\x12" + body + "\x14M30\r\n";
    // RTS/CTS by character: no after string.
    QTest::newRow("RTS/CTS by character") << "CommHandshake=4\n" << "\x12" + body + "\x14";
    // The extra settings come first, so they win over the defaults below, emptying the before and
    // after strings and turning off SendChar20.
    QTest::newRow("comments skipped, ISO, LF")
        << "SkipComments=1\nPunchType=3\nEOB=2\nBeforeString=\nAfterString=\nSendChar20=0\n"
        << QByteArray::fromHex("a50acfb13030300a4eb130a047b1a0d8b1a00a4eb130a047b1a0d8b1a00a4d33300aa50a");
    // clang-format on
}

void TestCtlSend::dryRun()
{
    QFETCH(QString, settings);
    // Each row writes its own profile before the run.
    machine(settings);
    const Run r = run({QStringLiteral("send"), QStringLiteral("Mill"), m_dir.file(QStringLiteral("prog.nc")),
                       QStringLiteral("--dry-run")});
    QCOMPARE(r.code, 0);
    QTEST(r.out, "bytes");
}

void TestCtlSend::failures_data()
{
    // clang-format off
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QString prog = m_dir.file(QStringLiteral("prog.nc"));
    // A missing program file ends with exit code 3 and the system's reason.
    QTest::newRow("unreadable file") << QStringList{"send", "Mill", m_dir.file("missing.nc")} << 3
                                     << "No such file";
    QTest::newRow("unknown machine") << QStringList{"send", "Lathe", prog} << 2 << "No machine \"Lathe\"";
    // Without --dry-run the port is opened, and COM1 is mapped to a device path that does not
    // exist, so this row fails with exit code 2.
    QTest::newRow("port cannot be opened")
        << QStringList{"send", "Mill", prog} << 2 << "Cannot Initialize Serial Port: Comm 1";
    // The unclosed AfterString is prepended for this row only; with --dry-run no port is opened,
    // so the failure comes from the string, with exit code 1.
    QTest::newRow("bad control string") << QStringList{"send", "Mill", prog, "--dry-run"} << 1 << "not a valid control";
    QTest::newRow("usage") << QStringList{"send", "Mill"} << 64 << "usage";
    // clang-format on
}

void TestCtlSend::failures()
{
    QFETCH(QStringList, args);
    machine(QTest::currentDataTag() == QByteArrayView("bad control string")
                ? QStringLiteral("AfterString=<13\n")
                : QString());
    // Written for every row; only the rows that open the port reach this mapping.
    IniFile(PortMap::iniPath(m_dir.path()))
        .writeString(QStringLiteral("Ports"), QStringLiteral("COM1"),
                     QStringLiteral("/dev/norvane-no-such-port"));
    const Run r = run(args);
    QTEST(r.code, "code");
    QFETCH(QString, text);
    QVERIFY2(r.err.contains(text.toUtf8()), r.err.constData());
}

void TestCtlSend::sendsThroughThePort()
{
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    // Prepended so it overrides the profile's WaitForSignal=1 for this send.
    machine(QStringLiteral("WaitForSignal=0\n"));
    IniFile(PortMap::iniPath(m_dir.path()))
        .writeString(QStringLiteral("Ports"), QStringLiteral("COM1"), pair.a());
    const QByteArray expected = "\x12%\r\nO1000\r\nN10 G1 X1 (CUT)\r\nN10 G1 X1 (CUT)\r\nM30\r\n%\r\n\x14M30";
    QByteArray received;
    std::atomic<bool> done{false};
    // Reads the other end until the expected number of bytes has arrived, pausing 1 ms between
    // reads, and keeps reading after done is set while bytes are still missing.
    std::thread control([&] {
        PtyEnd port(pair.b());
        while (!done || received.size() < expected.size()) {
            received += port.read();
            if (received.size() >= expected.size())
                break;
            QThread::msleep(1);
        }
    });
    // The send runs on this thread while the control thread reads the far end.
    const Run r =
        run({QStringLiteral("send"), QStringLiteral("Mill"), m_dir.file(QStringLiteral("prog.nc"))});
    done = true;
    control.join();
    QCOMPARE(r.code, 0);
    QCOMPARE(received, expected);
    // The status lines go to stderr, and all of stderr must match exactly.
    QCOMPARE(r.err, QByteArray("COM1 Ready\nSending Data\nFinished Sending\n"));
}

QTEST_GUILESS_MAIN(TestCtlSend)
#include "tst_ctlsend.moc"
