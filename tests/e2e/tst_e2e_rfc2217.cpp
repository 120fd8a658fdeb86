// A program sent by `norvanectl send` to a port mapped to rfc2217:// in Ports.ini: ser2net serves
// one end of a socat pseudo-terminal pair, cncsim plays the control on the other with a small
// buffer and XON/XOFF. The program arrives byte for byte and the control's buffer never
// overflows, so its DC3 and DC1 reach the send through the device server.
#include "fakes/PtyPair.h"
#include "fakes/Ser2Net.h"
#include "fakes/TestDir.h"

#include <QProcess>
#include <QTest>

using namespace norvane;

class TestE2eRfc2217 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sendThroughDeviceServer();
};

void TestE2eRfc2217::sendThroughDeviceServer()
{
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    Ser2Net server(pair.a());
    if (!server.installed())
        QSKIP("ser2net is not installed (scripts/install-deps installs it)");
    QVERIFY2(server.running(), server.output().constData());

    TestDir dir;
    QByteArray program = "%\r\nO0043(RFC2217)\r\n";
    for (int i = 1; i <= 60; ++i)
        program += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + ".25 Y-" +
                   QByteArray::number(i % 7) + ".5 F250.\r\n";
    program += "M30\r\n%\r\n";
    dir.write(QStringLiteral("prog.nc"), program);
    // 8N1: a pseudo-terminal keeps no character size or parity, and cncsim reads the pty as set.
    dir.write(QStringLiteral("DNC.ini"),
              "[Mill]\nCommPort=4\nCommBaudRate=9600\nCommDataBits=8\nCommParity=N\n"
              "CommStopBits=1\nCommHandshake=0\nPunchType=1\nEOB=0\nWaitForSignal=0\n"
              "SendChar20=1\nSendByLine=0\n");
    dir.write(QStringLiteral("Ports.ini"), "[Ports]\nCOM4=" + server.url().toLatin1() + "\n");

    QProcess control;
    control.start(QStringLiteral(CNCSIM_PATH), {"--device",    pair.b(),
                                                "--baud",      "9600",
                                                "--frame",     "8N1",
                                                "--buffer",    "256",
                                                "--high",      "128",
                                                "--low",       "32",
                                                "--drain-cps", "436",
                                                "--end",       "dc4",
                                                "--idle-ms",   "8000",
                                                "--output",    dir.file("got.nc"),
                                                "--report",    dir.file("report.txt")});
    QVERIFY(control.waitForStarted(5000));
    QTest::qWait(300);

    QProcess send;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NORVANE_USER_DIR"), dir.path());
    send.setProcessEnvironment(env);
    send.start(QStringLiteral(NORVANECTL_PATH), {"send", "Mill", dir.file("prog.nc")});
    QVERIFY(send.waitForFinished(60000));
    QVERIFY2(send.exitCode() == 0, send.readAll().constData());
    QVERIFY(control.waitForFinished(30000));

    QCOMPARE(dir.read("got.nc"), program + "\x14");
    QMap<QByteArray, QByteArray> report;
    for (const QByteArray &line : dir.read("report.txt").split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            report.insert(line.left(eq), line.mid(eq + 1));
    }
    QVERIFY2(report.value("dc3_sent").toInt() >= 3, report.value("dc3_sent").constData());
    QCOMPARE(report.value("overflow").toInt(), 0);
}

QTEST_GUILESS_MAIN(TestE2eRfc2217)
#include "tst_e2e_rfc2217.moc"
