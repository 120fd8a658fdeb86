// The send engine over a FakeLink: start by handshake, remote start, DC1/DC3 and CTS pacing,
// the before/after strings and DC4 per output method, cancel paths, write errors, direct-file
// mode and the pacing of the line itself.
#include "SendRig.h"
#include "send/LinePacer.h"

#include <QTest>

using namespace norvane;

class TestSendEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startByHandshake_data();
    void startByHandshake();
    void remoteStartByDC1BothMethods_data();
    void remoteStartByDC1BothMethods();
    void dc3PausesAndDC1Resumes_data();
    void dc3PausesAndDC1Resumes();
    void secondSendIsRefusedWhilePaused();
    void checkXonTakesTheLastOfDC1AndDC3_data();
    void checkXonTakesTheLastOfDC1AndDC3();
    void ctsHolds_data();
    void ctsHolds();
    void ctsRemoteStart();
    void framing_data();
    void framing();
    void badControlStringWritesNothing();
    void resetCommandCancels();
    void escapeStops_data();
    void escapeStops();
    void stopWhileWaitingWithdrawsTheStart();
    void writeErrorStopsInPlace_data();
    void writeErrorStopsInPlace();
    void partialWritesAreCompleted();
    void portThatCannotOpen();
    void pacingKeepsToTheLineRate_data();
    void pacingKeepsToTheLineRate();
    void pacerReserveFollowsLateWakeUps();
    void pacerSleepSlackStaysWithinTheReserve_data();
    void pacerSleepSlackStaysWithinTheReserve();
    void pauseAfterCharacterOrLine_data();
    void pauseAfterCharacterOrLine();
    void selectStartAndEmptyEditor();
    void directFile_data();
    void directFile();
};

const QStringList kProgram{QStringLiteral("%"), QStringLiteral("O1000"), QStringLiteral("N10 G01 X10"),
                           QStringLiteral("N20 M30"), QStringLiteral("%")};

void TestSendEngine::startByHandshake_data()
{
    // clang-format off
    QTest::addColumn<int>("handshake");
    QTest::addColumn<bool>("waitForSignal");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("waitingForDC1");
    QTest::addColumn<bool>("waitingForCTS");
    // 7 names no handshake (DNC.ini may hold any number): it starts as 0 does.
    for (int hs : {0, 1, 2, 3, 6, 7}) {
        QTest::addRow("hs %d at once", hs) << hs << false << true << false << false;
        QTest::addRow("hs %d waits for DC1", hs) << hs << true << false << true << false;
    }
    for (int hs : {4, 5}) {
        QTest::addRow("hs %d at once", hs) << hs << false << true << false << false;
        QTest::addRow("hs %d waits for CTS", hs) << hs << true << false << false << true;
    }
    // clang-format on
}

void TestSendEngine::startByHandshake()
{
    QFETCH(int, handshake);
    QFETCH(bool, waitForSignal);
    SendRig rig;
    rig.program(kProgram);
    rig.profile().CommHandshake = handshake;
    rig.profile().WaitForSignal = waitForSignal;
    rig.station.send_command();
    QTEST(rig.station.flags().waitingForDC1, "waitingForDC1");
    QTEST(rig.station.flags().waitingForCTS, "waitingForCTS");
    QFETCH(bool, started);
    if (started) {
        QCOMPARE(rig.waitEnded(), SendOutcome::Finished);
        QByteArray expected = crlf(kProgram);
        if (handshake == 5)
            expected.prepend('\0'); // the wake-up byte of handshake 5
        QCOMPARE(rig.wire(), expected);
        QCOMPARE(rig.panel.lastNote(), QStringLiteral("Finished Sending"));
        QCOMPARE(rig.panel.enableCount > 0, true);
    } else {
        QVERIFY(rig.wire().isEmpty() || rig.wire() == QByteArray(1, '\0'));
        QCOMPARE(rig.panel.lastNote(), QStringLiteral("Waiting For Remote Start"));
        QVERIFY(!rig.station.flags().sending);
    }
}

void TestSendEngine::remoteStartByDC1BothMethods_data()
{
    // clang-format off
    QTest::addColumn<int>("byLine");
    QTest::newRow("by character") << 0;
    QTest::newRow("by line") << 1;
    // clang-format on
}

void TestSendEngine::remoteStartByDC1BothMethods()
{
    QFETCH(int, byLine);
    SendRig rig;
    rig.program(kProgram);
    rig.profile().WaitForSignal = true;
    rig.profile().SendByLine = byLine;
    rig.profile().UseSounds = true;
    rig.profile().WaitRemoteWave = QStringLiteral("wait.wav");
    rig.profile().FinishedSendWave = QStringLiteral("done.wav");
    rig.station.send_command();
    for (int i = 0; i < 20; ++i)
        rig.station.pump();
    QVERIFY(rig.wire().isEmpty());
    QVERIFY(rig.station.flags().waitingForDC1);
    rig.link->inputNow("\x11");
    QCOMPARE(rig.waitEnded(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), crlf(kProgram));
    QVERIFY(rig.panel.notes.contains(QStringLiteral("Sending Data")));
    QCOMPARE(rig.panel.sounds, (QStringList{QStringLiteral("wait.wav"), QStringLiteral("done.wav")}));
}

void TestSendEngine::dc3PausesAndDC1Resumes_data()
{
    // clang-format off
    QTest::addColumn<int>("byLine");
    QTest::addColumn<int>("handshake");
    QTest::newRow("by character, hs 0") << 0 << 0;
    QTest::newRow("by character, hs 6") << 0 << 6;
    QTest::newRow("by line, hs 0") << 1 << 0;
    // clang-format on
}

void TestSendEngine::dc3PausesAndDC1Resumes()
{
    QFETCH(int, byLine);
    QFETCH(int, handshake);
    SendRig rig;
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("N%1 G01 X%2 Y%3").arg(i * 10).arg(i).arg(-i);
    rig.program(lines);
    rig.profile().SendByLine = byLine;
    rig.profile().CommHandshake = handshake;
    const qint64 resumeAt = 2000000000LL; // two seconds of line time later
    // The machine's buffer fills: DC3 after 100 bytes and again after 400, DC1 well later.
    rig.link->inputAfterBytes(100, "\x13");
    rig.link->inputAt(resumeAt, "\x11");
    rig.link->inputAfterBytes(400, "x\x13");
    rig.link->inputAt(2 * resumeAt, "\x11");
    QCOMPARE(rig.send(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), crlf(lines));
    // Nothing went out while the machine held the line, beyond what was already in flight.
    qint64 at = 0;
    int afterFirstStop = 0, afterSecondStop = 0;
    for (const FakeLink::Write &w : rig.link->writes()) {
        if (at >= 100 && w.timeNs < resumeAt)
            afterFirstStop += int(w.bytes.size());
        if (at >= 400 && w.timeNs < 2 * resumeAt)
            afterSecondStop += int(w.bytes.size());
        at += w.bytes.size();
    }
    // By character the send stops at once; by line the line being written completes.
    const int allowed = byLine ? 24 : 0;
    QVERIFY2(afterFirstStop <= allowed, qPrintable(QString::number(afterFirstStop)));
    QVERIFY2(afterSecondStop <= allowed, qPrintable(QString::number(afterSecondStop)));
    QVERIFY(rig.panel.leds.contains(false));
}

void TestSendEngine::secondSendIsRefusedWhilePaused()
{
    SendRig rig;
    rig.program(kProgram);
    rig.profile().SendByLine = 1;
    rig.link->inputAfterBytes(3, "\x13");
    rig.station.send_command();
    for (int i = 0; i < 50; ++i)
        rig.station.pump();
    QVERIFY(rig.station.flags().sending);
    QVERIFY(!rig.station.send_command()); // would start the program again in the middle
    rig.link->inputNow("\x11");
    QCOMPARE(rig.waitEnded(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), crlf(kProgram));
}

void TestSendEngine::checkXonTakesTheLastOfDC1AndDC3_data()
{
    // clang-format off
    QTest::addColumn<bool>("before");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<bool>("after");
    QTest::newRow("DC3 then DC1") << false << QByteArray("\x13zz\x11") << true;
    QTest::newRow("DC1 then DC3") << true << QByteArray("\x11\x13") << false;
    QTest::newRow("neither keeps it") << false << QByteArray("abc") << false;
    QTest::newRow("neither keeps it on") << true << QByteArray("abc") << true;
    // clang-format on
}

void TestSendEngine::checkXonTakesTheLastOfDC1AndDC3()
{
    QFETCH(bool, before);
    QFETCH(QByteArray, chunk);
    SendRig rig;
    rig.station.comm_open();
    rig.station.flags().clearToSend = before;
    rig.link->inputNow(chunk);
    QTEST(rig.station.sender().check_xon(), "after");
    QTEST(rig.station.flags().clearToSend, "after");
}

void TestSendEngine::ctsHolds_data()
{
    // clang-format off
    QTest::addColumn<int>("byLine");
    QTest::newRow("by character") << 0;
    QTest::newRow("by line") << 1;
    // clang-format on
}

void TestSendEngine::ctsHolds()
{
    QFETCH(int, byLine);
    SendRig rig;
    const QStringList lines{QStringLiteral("G1 X1"), QStringLiteral("G1 X2"), QStringLiteral("G1 X3")};
    rig.program(lines);
    rig.profile().CommHandshake = 4;
    rig.profile().SendByLine = byLine;
    rig.link->setCts(false);
    rig.link->ctsAt(500000000LL, true); // CTS rises after half a second
    rig.link->ctsAfterBytes(9, false);  // drops in the second line
    rig.link->ctsAt(900000000LL, true); // and rises again
    rig.link->ctsAfterBytes(14, false); // drops as the last line begins
    QCOMPARE(rig.send(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), crlf(lines));
    qint64 at = 0;
    for (const FakeLink::Write &w : rig.link->writes()) {
        QVERIFY(w.timeNs >= 500000000LL); // nothing before CTS
        if (at >= 9 && at < 14 && !byLine)
            QVERIFY(w.timeNs >= 900000000LL); // the rest of line 2 waited
        if (at == 14 && byLine)
            QVERIFY(w.timeNs >= 900000000LL); // line 3 waited
        at += w.bytes.size();
    }
    // By character the last line goes out under the hold: the driver keeps it.
    if (!byLine)
        QVERIFY(!rig.station.flags().clearToSend);
}

void TestSendEngine::ctsRemoteStart()
{
    SendRig rig;
    rig.program(kProgram);
    rig.profile().CommHandshake = 4;
    rig.profile().WaitForSignal = true;
    rig.link->setCts(false);
    rig.station.send_command();
    QVERIFY(rig.station.flags().waitingForCTS);
    QVERIFY(rig.wire().isEmpty());
    rig.link->ctsAt(0, true);
    QCOMPARE(rig.waitEnded(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), crlf(kProgram));
}

void TestSendEngine::framing_data()
{
    // clang-format off
    QTest::addColumn<int>("byLine");
    QTest::addColumn<int>("handshake");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray body = "\x12G1\r\n";
    QTest::newRow("by character") << 0 << 0 << body + "\x14M30";
    QTest::newRow("by line") << 1 << 0 << body + "\x14M30\r\n";
    QTest::newRow("by character, RTS/CTS") << 0 << 4 << body + "\x14";
    QTest::newRow("by line, RTS/CTS") << 1 << 4 << body + "\x14M30\r\n";
    // clang-format on
}

void TestSendEngine::framing()
{
    QFETCH(int, byLine);
    QFETCH(int, handshake);
    SendRig rig;
    rig.program({QStringLiteral("G1")});
    rig.profile().SendByLine = byLine;
    rig.profile().CommHandshake = handshake;
    rig.profile().SendChar20 = true;
    rig.profile().BeforeString = QStringLiteral("<18>");
    rig.profile().AfterString = QStringLiteral("M30");
    QCOMPARE(rig.send(), SendOutcome::Finished);
    QTEST(rig.wire(), "expected");
}

void TestSendEngine::badControlStringWritesNothing()
{
    SendRig rig;
    rig.program(kProgram);
    rig.profile().AfterString = QStringLiteral("M30<13");
    QCOMPARE(rig.send(), SendOutcome::Cancelled);
    QVERIFY(rig.wire().isEmpty());
    QCOMPARE(rig.panel.messages.size(), 1);
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("Send Cancelled"));
}

void TestSendEngine::resetCommandCancels()
{
    SendRig rig;
    QStringList lines;
    for (int i = 0; i < 50; ++i)
        lines << QStringLiteral("G01 X%1").arg(i);
    rig.program(lines);
    rig.profile().SendChar20 = true;
    rig.profile().AfterString = QStringLiteral("%");
    QSignalSpy reset(&rig.station, &Station::machineReset);
    rig.link->inputAfterBytes(30, "(X*");
    rig.link->inputAfterBytes(40, "\r\n");
    QCOMPARE(rig.send(), SendOutcome::Cancelled);
    QCOMPARE(reset.size(), 1);
    QVERIFY(rig.wire().size() <= 42);
    QVERIFY(!rig.wire().contains('\x14')); // a cut-short program is not closed as complete
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("Send Cancelled"));
    QVERIFY(!rig.station.flags().sending);
}

void TestSendEngine::escapeStops_data()
{
    // clang-format off
    QTest::addColumn<int>("byLine");
    QTest::addColumn<int>("bytes"); // on the wire when the send stops; -1: those there at Escape
    QTest::newRow("by character: not one byte after Escape") << 0 << -1;
    QTest::newRow("by line: the line being written completes") << 1 << 10;
    // clang-format on
}

void TestSendEngine::escapeStops()
{
    QFETCH(int, byLine);
    SendRig rig;
    rig.program(kProgram);
    rig.profile().SendByLine = byLine;
    bool pressed = false;
    qint64 atEscape = 0;
    rig.clock.addListener([&rig, &pressed, &atEscape] {
        if (!pressed && rig.link && rig.link->bytesWritten() >= 7) {
            rig.panel.escapePending = pressed = true;
            atEscape = rig.link->bytesWritten();
        }
    });
    QCOMPARE(rig.send(), SendOutcome::Cancelled);
    QFETCH(int, bytes);
    QCOMPARE(rig.wire().size(), bytes < 0 ? atEscape : bytes);
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("Send Cancelled"));
    QVERIFY(!rig.station.flags().sending);
    QCOMPARE(rig.ended.size(), 1);
}

void TestSendEngine::stopWhileWaitingWithdrawsTheStart()
{
    SendRig rig;
    rig.program(kProgram);
    rig.profile().WaitForSignal = true;
    rig.profile().BeforeString = QStringLiteral("%");
    rig.station.send_command();
    rig.station.stop_button();
    QCOMPARE(rig.ended.size(), 1);
    QCOMPARE(rig.ended.first().first().value<SendOutcome>(), SendOutcome::Cancelled);
    rig.link->inputNow("\x11");
    for (int i = 0; i < 20; ++i)
        rig.station.pump();
    QVERIFY(rig.wire().isEmpty());
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("COM1 Ready"));
    // The next Send works as usual.
    rig.profile().WaitForSignal = false;
    rig.ended.clear();
    QCOMPARE(rig.send(), SendOutcome::Finished);
}

void TestSendEngine::writeErrorStopsInPlace_data()
{
    // clang-format off
    QTest::addColumn<int>("byLine");
    QTest::newRow("by character") << 0;
    QTest::newRow("by line") << 1;
    // clang-format on
}

void TestSendEngine::writeErrorStopsInPlace()
{
    QFETCH(int, byLine);
    SendRig rig;
    rig.program(kProgram);
    rig.profile().SendByLine = byLine;
    rig.profile().SendChar20 = true;
    rig.link->failWritesAfter(10); // the adapter is pulled in the middle of line 3
    QCOMPARE(rig.send(), SendOutcome::WriteFailed);
    QCOMPARE(rig.wire(), crlf(kProgram).left(10));
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("Error writing to: /dev/ttyS0"));
    QVERIFY(rig.station.flags().sending); // stays until Stop or Cancel
    rig.link->inputNow("\x11");           // the machine's DC1 does not resume it
    for (int i = 0; i < 20; ++i)
        rig.station.pump();
    QCOMPARE(rig.wire().size(), 10);
    rig.station.stop_button();
    QVERIFY(!rig.station.flags().sending);
    QCOMPARE(rig.ended.size(), 1);
}

void TestSendEngine::partialWritesAreCompleted()
{
    SendRig rig;
    rig.program(kProgram);
    rig.profile().SendByLine = 1;
    rig.link->setMaxPerWrite(3);
    QCOMPARE(rig.send(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), crlf(kProgram));
}

void TestSendEngine::portThatCannotOpen()
{
    SendRig rig;
    rig.program(kProgram);
    rig.profile().CommPort = 7;
    rig.station.setLinkFactory([&rig](const QString &device) {
        auto l = std::make_unique<FakeLink>(device, &rig.clock);
        l->failOpen(true);
        rig.link = l.get();
        return l;
    });
    const QString failure = QStringLiteral("Cannot Initialize Serial Port: Comm 7");
    // Nothing can reach the machine: the send ends at once with the port's failure.
    QCOMPARE(rig.send(), SendOutcome::WriteFailed);
    QCOMPARE(rig.panel.lastNote(), failure);
    QCOMPARE(rig.panel.settingsLines.last(), QStringLiteral("Not Connected"));
    QCOMPARE(rig.panel.messages.size(), 0); // start-up is not over: no box
    QCOMPARE(rig.link->bytesWritten(), 0);
    QVERIFY(!rig.station.flags().sending);
    QVERIFY(!rig.station.sender().busy());
    // Once started, a failure is also shown in a box, once: later Sends try the port again
    // and only update the status line.
    rig.station.setReady(true);
    for (int i = 0; i < 2; ++i) {
        rig.station.send_command();
        QCOMPARE(rig.panel.lastNote(), failure);
    }
    QCOMPARE(rig.link->openCount(), 3);
    QCOMPARE(rig.panel.messages.size(), 1);
    // The port opens again; the next failure is a new one. The automation interface may
    // suppress its box once.
    rig.link->failOpen(false);
    rig.ended.clear();
    QCOMPARE(rig.send(), SendOutcome::Finished);
    rig.link->failOpen(true);
    rig.station.suppressNextPortFailure();
    rig.station.send_command();
    QCOMPARE(rig.panel.messages.size(), 1);
    rig.station.send_command();
    QCOMPARE(rig.link->openCount(), 6);
    QCOMPARE(rig.panel.messages.size(), 2);
    QCOMPARE(rig.panel.lastNote(), failure);
}

void TestSendEngine::pacingKeepsToTheLineRate_data()
{
    // clang-format off
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("bits");     // per character
    QTest::addColumn<int>("inFlight"); // characters on their way at most
    QTest::addColumn<int>("batch");    // characters a write carries once it waited
    QTest::newRow("9600 7E2") << 9600 << 7 << "E" << 2 << 11 << 8 << 7;        // 10 ms worth, 8 at most
    QTest::newRow("1200 8N1") << 1200 << 8 << "N" << 1 << 10 << 2 << 1;
    QTest::newRow("115200 8N1") << 115200 << 8 << "N" << 1 << 10 << 23 << 17; // 2 ms worth
    // clang-format on
}

void TestSendEngine::pacingKeepsToTheLineRate()
{
    QFETCH(int, baud);
    QFETCH(int, bits);
    QFETCH(int, inFlight);
    SendRig rig;
    rig.profile().CommBaudRate = baud;
    QFETCH(int, dataBits);
    QFETCH(QString, parity);
    QFETCH(int, stopBits);
    rig.profile().CommDataBits = dataBits;
    rig.profile().CommParity = parity;
    rig.profile().CommStopBits = stopBits;
    QStringList lines(20, QStringLiteral("N10 G01 X1.2345 Y-2.5"));
    rig.program(lines);
    QCOMPARE(rig.send(), SendOutcome::Finished);
    const qint64 charNs = 1000000000LL * bits / baud;
    const QList<FakeLink::Write> &w = rig.link->writes();
    QCOMPARE(qsizetype(rig.wire().size()), qsizetype(lines.size() * 23));
    // Never more on its way than the line could have shifted out, plus the few in flight.
    qint64 sent = 0;
    for (const FakeLink::Write &x : w) {
        sent += x.bytes.size();
        const qint64 lineTime = x.timeNs - w.first().timeNs;
        QVERIFY2(sent <= lineTime / charNs + inFlight,
                 qPrintable(QStringLiteral("%1 bytes early").arg(sent)));
    }
    // and the line is kept busy: the send takes no longer than the line needs.
    QVERIFY(w.last().timeNs - w.first().timeNs <= (sent + 1) * charNs);
    // One wake-up sends a batch, not a character or two: a line of 23 takes a few writes.
    QFETCH(int, batch);
    QVERIFY2(w.size() <= lines.size() * ((23 + batch - 1) / batch + 1),
             qPrintable(QStringLiteral("%1 writes").arg(w.size())));
}

// A sender that wakes up late finds the line dry at first; the reserve then grows until the line
// stays busy, never beyond the window, and shrinks back once the sender is in time again.
void TestSendEngine::pacerReserveFollowsLateWakeUps()
{
    LinePacer pacer;
    const qint64 charNs = 1000000000LL * 10 / 38400;
    pacer.start(charNs);
    QCOMPARE(pacer.inFlight(), 8);
    QCOMPARE(pacer.batch(), 6);
    qint64 now = 1000;
    int dry = 0;
    const auto run = [&](qint64 lateNs, int writes) {
        dry = 0;
        for (int i = 0; i < writes; ++i) {
            now += std::max<qint64>(0, pacer.waitNs(now, 1000)) + lateNs;
            dry += pacer.drainedInNs(now) < 0;
            const int room = pacer.room(now);
            QVERIFY(room <= pacer.inFlight());
            pacer.written(now, std::min(room, pacer.batch()));
        }
    };
    run(900000, 50); // nearly a millisecond late, every time
    QCOMPARE(pacer.batch(), 4);
    QVERIFY2(dry <= 3, qPrintable(QStringLiteral("%1 writes found the line dry").arg(dry)));
    run(900000, 50);
    QCOMPARE(dry, 0);
    run(0, 500); // in time again
    QCOMPARE(pacer.batch(), 6);
}

// A sleep may end as late as its slack allows (so that the sleeps of many lines end together):
// the reserve still covers that at every rate, so the line never runs dry and the batch stays.
void TestSendEngine::pacerSleepSlackStaysWithinTheReserve_data()
{
    // clang-format off
    QTest::addColumn<int>("baud");
    QTest::addColumn<qint64>("slackNs");
    QTest::newRow("1200") << 1200 << qint64(500000);
    QTest::newRow("9600") << 9600 << qint64(500000);
    QTest::newRow("38400") << 38400 << qint64(260416);
    QTest::newRow("115200") << 115200 << qint64(260415);
    // clang-format on
}

void TestSendEngine::pacerSleepSlackStaysWithinTheReserve()
{
    QFETCH(int, baud);
    QFETCH(qint64, slackNs);
    LinePacer pacer;
    pacer.start(1000000000LL * 10 / baud);
    QCOMPARE(pacer.sleepSlackNs(), slackNs);
    const int batch = pacer.batch();
    qint64 now = 1000;
    int dry = 0;
    for (int i = 0; i < 300; ++i) {
        now += std::max<qint64>(0, pacer.waitNs(now, 1000)) + slackNs;
        dry += i > 0 && pacer.drainedInNs(now) < 0;
        pacer.written(now, std::min(pacer.room(now), batch));
    }
    QCOMPARE(dry, 0);
    QCOMPARE(pacer.batch(), batch);
    LinePacer off;
    off.start(0);
    QCOMPARE(off.sleepSlackNs(), LinePacer::kMinSlackNs);
}

void TestSendEngine::pauseAfterCharacterOrLine_data()
{
    // clang-format off
    QTest::addColumn<int>("byLine");
    QTest::addColumn<int>("writesBetween"); // writes from one pause to the next
    QTest::newRow("by character") << 0 << 1;
    QTest::newRow("by line") << 1 << 1;
    // clang-format on
}

void TestSendEngine::pauseAfterCharacterOrLine()
{
    QFETCH(int, byLine);
    SendRig rig;
    rig.program({QStringLiteral("G1"), QStringLiteral("G2"), QStringLiteral("G3")});
    rig.profile().SendByLine = byLine;
    rig.profile().PunchWait = 10;
    rig.profile().usbConverter = true;
    QCOMPARE(rig.send(), SendOutcome::Finished);
    const QList<FakeLink::Write> &w = rig.link->writes();
    for (qsizetype i = 1; i < w.size(); ++i)
        QVERIFY(w[i].timeNs - w[i - 1].timeNs >= 12000000LL);
    QCOMPARE(w.size(), byLine ? 3 : 12);
}

void TestSendEngine::selectStartAndEmptyEditor()
{
    SendRig rig;
    QStringList lines;
    for (int i = 1; i <= 45; ++i)
        lines << QStringLiteral("N%1").arg(i);
    rig.program(lines);
    rig.profile().SelectStart = true;
    rig.doc.setCaretLine(39);
    QCOMPARE(rig.send(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), crlf(lines.mid(39)));

    SendRig empty;
    empty.profile().BeforeString = QStringLiteral("%");
    empty.profile().SendChar20 = true;
    QCOMPARE(empty.send(), SendOutcome::Finished);
    QVERIFY(empty.wire().isEmpty());
    QCOMPARE(empty.panel.lastNote(), QStringLiteral("Finished Sending"));
}

void TestSendEngine::directFile_data()
{
    // clang-format off
    QTest::addColumn<int>("byLine");
    QTest::addColumn<int>("threshold");
    QTest::newRow("by character") << 0 << 500;
    QTest::newRow("by line") << 1 << 2000;
    // clang-format on
}

void TestSendEngine::directFile()
{
    QFETCH(int, byLine);
    QFETCH(int, threshold);
    SendRig rig;
    rig.profile().SendByLine = byLine;
    rig.profile().SendChar20 = true;
    rig.profile().AfterString = QStringLiteral("%");
    QByteArray file;
    for (int i = 0; i < 300; ++i)
        file += "N" + QByteArray::number(i) + " G01 X1.5\n"; // about 14 characters a line
    rig.dir.write(QStringLiteral("big.nc"), file);
    QVERIFY(rig.station.sender().sendDirectFile(rig.dir.file(QStringLiteral("big.nc"))));
    QCOMPARE(rig.waitEnded(), SendOutcome::Finished);
    QByteArray expected = file;
    expected.replace("\n", "\r\n");
    expected += byLine ? QByteArray("\x14%\r\n") : QByteArray("\x14%");
    QCOMPARE(rig.wire(), expected);
    QStringList progress = rig.panel.notes.filter(QStringLiteral("Sent "));
    QVERIFY(progress.size() >= file.size() / (threshold + 20) - 1);
    QVERIFY(progress.size() <= file.size() / threshold + 1);
    QCOMPARE(rig.panel.notes.filter(QStringLiteral("Sending Data Direct")).size(), 1);
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("Finished Sending Direct"));
    QVERIFY(!rig.station.flags().directFile);
}

QTEST_GUILESS_MAIN(TestSendEngine)
#include "tst_sendengine.moc"
