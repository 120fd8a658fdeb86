// A program sent by `norvanectl send` over a socat pseudo-terminal pair to cncsim at 9600 baud
// 7E2 with XON/XOFF: it arrives byte for byte, and by character the control never gets more
// than ten characters after any of its DC3 (by line, at most the rest of the line being written).
#include "fakes/PtyPair.h"
#include "fakes/TestDir.h"

#include <QProcess>
#include <QTest>

#include <cmath>

using namespace norvane;

class TestE2eSend : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pacedSendArrivesWhole_data();
    void pacedSendArrivesWhole();
};

void TestE2eSend::pacedSendArrivesWhole_data()
{
    // clang-format off
    QTest::addColumn<int>("sendByLine");
    QTest::addColumn<int>("maxAfterDc3");
    QTest::newRow("by character") << 0 << 10;
    QTest::newRow("by line") << 1 << 30; // a whole line goes out in one write
    // clang-format on
}

void TestE2eSend::pacedSendArrivesWhole()
{
    QFETCH(int, sendByLine);
    QFETCH(int, maxAfterDc3);
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    TestDir dir;
    QByteArray program = "%\r\nO0042(E2E)\r\n";
    for (int i = 1; i <= 60; ++i)
        program += "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + ".25 Y-" +
                   QByteArray::number(i % 7) + ".5 F250.\r\n";
    program += "M30\r\n%\r\n";
    dir.write(QStringLiteral("prog.nc"), program);
    dir.write(QStringLiteral("DNC.ini"),
              "[Mill]\nCommPort=1\nCommBaudRate=9600\nCommDataBits=7\nCommParity=E\n"
              "CommStopBits=2\nCommHandshake=0\nPunchType=1\nEOB=0\nWaitForSignal=0\n"
              "SendChar20=1\nSendByLine=" +
                  QByteArray::number(sendByLine) + "\n");
    dir.write(QStringLiteral("Ports.ini"), "[Ports]\nCOM1=" + pair.a().toLocal8Bit() + "\n");

    // A control with a small buffer that empties at half the line rate: it sends DC3 and DC1
    // over and over while the program comes in.
    QProcess control;
    control.start(QStringLiteral(CNCSIM_PATH), {"--device",    pair.b(),
                                                "--baud",      "9600",
                                                "--frame",     "7E2",
                                                "--buffer",    "64",
                                                "--high",      "48",
                                                "--low",       "16",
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
    QCOMPARE(send.exitCode(), 0);
    QVERIFY(control.waitForFinished(30000));

    QCOMPARE(dir.read("got.nc"), program + "\x14");
    QMap<QByteArray, QByteArray> report;
    for (const QByteArray &line : dir.read("report.txt").split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            report.insert(line.left(eq), line.mid(eq + 1));
    }
    QVERIFY2(report.value("dc3_sent").toInt() >= 5, report.value("dc3_sent").constData());
    // A control that reads behind the line clock (a busy test machine) counts the characters that
    // were already on the line when it sent DC3 as late ones: allow that many, and no more.
    const int late =
        int(std::ceil(report.value("late_max_ms").toDouble() * report.value("line_cps").toDouble() / 1000.0));
    QVERIFY2(
        report.value("after_dc3_max").toInt() <= maxAfterDc3 + late,
        QByteArray(report.value("after_dc3") + " late_max_ms=" + report.value("late_max_ms")).constData());
    QCOMPARE(report.value("overflow").toInt(), 0);
}

QTEST_GUILESS_MAIN(TestE2eSend)
#include "tst_e2e_send.moc"
