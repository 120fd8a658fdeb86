// The receive engine: tape codes, the control-character table, end conditions, the line cap,
// XOFF/XON around big chunks, flow control during a send, the idle timer, Direct File
// receptions, and what garbage from the line does (nothing bad).
#include "ReceiveRig.h"
#include "fakes/SmallDisk.h"

#include <QDir>

#include <cerrno>

using namespace norvane;

// Qt Test runs each private slot as one test, and a slot whose name ends in _data supplies the
// rows that QFETCH reads in the slot of the same name without the suffix.
class TestReceiveEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endConditions_data();
    void endConditions();
    void lineEndsAsPunched_data();
    void lineEndsAsPunched();
    void bigChunkIsBracketedByXoffXon();
    void machineFlowControlDuringByLineSend();
    void rtsCtsDropsRestOfChunkAtDC1();
    void idleTimerEndsProgram_data();
    void idleTimerEndsProgram();
    void directFileShowsProgressAndWritesCrLf();
    void garbageIsBounded();
    void cancelFaceStopsReception();
    void journalHoldsEveryLine();
    void portGoneEndsReception_data();
    void portGoneEndsReception();
    void directFileFailureKeepsOldFile();
};

namespace {
// Each value selects one profile change that endConditions makes before reception starts; Plain,
// and any value without its own case there, leave the profile as the rig builds it.
enum Setup { Plain, SecondPercent, Iso, Eia, EndString, EmptyEndString, Etx, EtxOff, Strip, NoEndChar20 };
}

// Each row gives the bytes from the line, the lines the document must hold afterwards, whether
// programReceived fired exactly once, and what must still sit in the engine's line buffer when the
// reception has not finished.
void TestReceiveEngine::endConditions_data()
{
    // clang-format off
    QTest::addColumn<int>("setup");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QByteArray>("pending"); // the line buffer afterwards

    // A single '%' with no line end after it is not yet a line, so it stays in the buffer and does
    // not end the program under the plain profile.
    QTest::newRow("lone percent stays pending")
        << int(Plain) << QByteArray("G1\nG2\n%") << QStringList{"G1", "G2"} << false << QByteArray("%");
    QTest::newRow("second percent ends")
        << int(SecondPercent) << QByteArray("%\nG1\n%") << QStringList{"%", "G1", "%"} << true << QByteArray();
    // Once the second '%' ends the reception, the CR LF that follows it closes that '%' line
    // instead of adding an empty line after it.
    QTest::newRow("line end after the second percent is its own")
        << int(SecondPercent) << QByteArray("%\r\nG1\r\n%\r\n") << QStringList{"%", "G1", "%"} << true << QByteArray();
    // DC4 (0x14) in the middle of a line ends the reception with M30 stored, and the "\n\r\r"
    // after it is taken as M30's line end rather than as extra empty lines.
    QTest::newRow("line end after DC4 in a line is its own")
        << int(Plain) << QByteArray("G1\nM30\x14\n\r\r") << QStringList{"G1", "M30"} << true << QByteArray();
    QTest::newRow("end string") << int(EndString) << QByteArray("N80 G1\nN90 M30\nN100\n")
                                << QStringList{"N80 G1", "N90 M30", "N100"} << true << QByteArray();
    QTest::newRow("empty end string never ends")
        << int(EmptyEndString) << QByteArray("N90 M30\n") << QStringList{"N90 M30"} << false << QByteArray();
    // ETX with EndChar3 set ends the program, and "G2", which has no line end yet, is still
    // stored.
    QTest::newRow("ETX ends with partial line")
        << int(Etx) << QByteArray("G1\nG2\x03") << QStringList{"G1", "G2"} << true << QByteArray();
    // The literal is split after \x03 so the compiler does not read the '1' as part of the hex
    // escape. With EndChar3 off the ETX byte is dropped, which rejoins "G" and "1" into "G1".
    QTest::newRow("ETX off is dropped") << int(EtxOff) << QByteArray("G\x03" "1\n") << QStringList{"G1"} << false
                                        << QByteArray();
    QTest::newRow("DC4 ends") << int(Plain) << QByteArray("G1\n\x14") << QStringList{"G1"} << true << QByteArray();
    QTest::newRow("DC4 off is dropped")
        << int(NoEndChar20) << QByteArray("G1\n\x14") << QStringList{"G1"} << false << QByteArray();
    // The explicit length of 6 keeps the leading NUL, because building a QByteArray from a plain
    // char pointer stops at the first NUL. NUL, DC2 and ESC are all discarded, leaving "G1".
    QTest::newRow("NUL ESC DC2 dropped")
        << int(Plain) << QByteArray("\x00\x12G\x1B" "1\n", 6) << QStringList{"G1"} << false << QByteArray();
    // Every character in stripSet, here only the space, is removed from each received line.
    QTest::newRow("strip set") << int(Strip) << QByteArray("G 1\n") << QStringList{"G1"} << false << QByteArray();
    // A 300-byte line keeps only its first 250 bytes, and the line end still closes it, so the
    // buffer ends up empty.
    QTest::newRow("line cap 250") << int(Plain) << QByteArray(300, 'X') + "\n" << QStringList{QString(250, 'X')}
                                  << false << QByteArray();
    // Bytes 0xE9 and 0xFF come back as the same Latin-1 code points, so no conversion alters them.
    QTest::newRow("latin-1 byte for byte")
        << int(Plain) << QByteArray("(\xE9\xFF)\n") << QStringList{QString::fromLatin1("(\xE9\xFF)")} << false
        << QByteArray();
    // clang-format on
}

// The row's setup is applied to the rig's profile before receive_command starts the reception,
// because the engine reads those settings when bytes arrive.
void TestReceiveEngine::endConditions()
{
    QFETCH(int, setup);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(bool, finished);
    QFETCH(QByteArray, pending);
    ReceiveRig rig;
    Profile &p = rig.profile();
    switch (Setup(setup)) {
    case SecondPercent: p.EndSecondPercent = true; break;
    case Iso: p.PunchType = 3; break;
    case Eia: p.PunchType = 2; break;
    case EndString:
        p.EndOnString = true;
        p.EndofReceiveString = "M30";
        break;
    case EmptyEndString: p.EndOnString = true; break;
    case Etx: p.EndChar3 = true; break;
    case Strip: p.stripSet = " "; break;
    case NoEndChar20: p.EndChar20 = false; break;
    default: break;
    }
    QSignalSpy received(&rig.rx(), &ReceiveEngine::programReceived);
    rig.station.receive_command();
    rig.arrive(bytes, 20);
    if (Setup(setup) == EndString) // the line after the end string arrives with it and is treated too
        lines = QStringList{"N80 G1", "N90 M30", "N100"};
    QCOMPARE(rig.doc.lines(), lines);
    QCOMPARE(received.count(), finished ? 1 : 0);
    // The line buffer is only checked when the reception has not finished, since a finished
    // reception throws away whatever follows.
    if (!finished)
        QCOMPARE(rig.rx().lineBuffer(), pending);
    if (finished) {
        QVERIFY(rig.panel.notes.contains("Finished Receiving"));
        // After a finish the station's cancel flag is set; that flag is what makes later input be
        // ignored.
        QVERIFY(rig.station.flags().cancel); // later input is thrown away
    }
}

// Every ASCII line-end style maps to the same lines. The rows split across chunks show that the
// engine carries the state of a half-seen line end from one arrival to the next, and the "empty
// line" rows show that a second line end in a row stores an empty string.
void TestReceiveEngine::lineEndsAsPunched_data()
{
    // clang-format off
    QTest::addColumn<int>("punchType");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("lines");
    using Chunks = QList<QByteArray>;
    const QStringList g123{"G1", "G2", "G3"};
    const QStringList withEmpty{"G1", "", "G2"};
    QTest::newRow("ascii cr lf") << 1 << Chunks{"G1\r\nG2\r\nG3\r\n"} << g123;
    // The two CRs after each LF belong to that line end, so they do not create empty lines.
    QTest::newRow("ascii lf cr cr") << 1 << Chunks{"G1\n\r\rG2\n\r\rG3\n\r\r"} << g123;
    QTest::newRow("ascii lf") << 1 << Chunks{"G1\nG2\nG3\n"} << g123;
    QTest::newRow("ascii cr alone") << 1 << Chunks{"G1\rG2\rG3\r"} << g123;
    QTest::newRow("ascii cr cr lf") << 1 << Chunks{"G1\r\r\nG2\r\r\nG3\r\r\n"} << g123;
    QTest::newRow("cr lf split over chunks") << 1 << Chunks{"G1\r", "\nG2\r", "\nG3\r", "\n"} << g123;
    QTest::newRow("lf cr cr split over chunks") << 1 << Chunks{"G1\n\r", "\rG2\n", "\r\rG3\n"} << g123;
    QTest::newRow("empty line, cr lf") << 1 << Chunks{"G1\r\n\r\nG2\r\n"} << withEmpty;
    QTest::newRow("empty line, lf cr cr") << 1 << Chunks{"G1\n\r\r\n\r\rG2\n\r\r"} << withEmpty;
    QTest::newRow("empty line, lf") << 1 << Chunks{"G1\n\nG2\n"} << withEmpty;
    // With CR alone as the line end, two CRs in a row produce one empty line between G1 and G2.
    QTest::newRow("empty line, cr alone") << 1 << Chunks{"G1\r\rG2\r"} << withEmpty;
    // NUL and DC2 between CR and LF are dropped and do not break up the CR LF pair. The explicit
    // length is needed because of the embedded NUL.
    QTest::newRow("control characters between cr and lf") << 1 << Chunks{QByteArray("G1\r\x00\x12\nG2\r\nG3\r\n", 13)}
                                                           << g123;
    // ISO: N has even parity already, "1" carries the parity bit; CR is 0x8D, LF 0x0A.
    QTest::newRow("iso cr lf") << 3 << Chunks{"\x4E\xB1\x8D\x0A\x4E\xB2\x8D\x0A"} << QStringList{"N1", "N2"};
    // The ISO form of LF CR CR is read the same way as the ASCII one, so no empty lines appear.
    QTest::newRow("iso lf cr cr") << 3 << Chunks{"\x4E\xB1\x0A\x8D\x8D\x4E\xB2\x0A\x8D\x8D"}
                                  << QStringList{"N1", "N2"};
    QTest::newRow("iso cr alone") << 3 << Chunks{"\x4E\xB1\x8D\x4E\xB2\x8D"} << QStringList{"N1", "N2"};
    // CR LF twice in a row gives one empty line, just as it does in ASCII.
    QTest::newRow("iso empty line") << 3 << Chunks{"\x4E\xB1\x8D\x0A\x8D\x0A\x4E\xB2\x8D\x0A"}
                                    << QStringList{"N1", "", "N2"};
    // EIA: 0x0D is "*", 0x80 ends the line.
    QTest::newRow("eia star") << 2 << Chunks{"\x67\x01\x37\x01\x0D\x02\x80\x0D\x80"} << QStringList{"G1X1*2", "*"};
    // clang-format on
}

// The profile's PunchType selects how bytes are decoded: 1 for the ASCII rows, 2 for EIA and 3 for
// ISO, matching the Eia and Iso setups above. An empty line buffer at the end proves that every
// byte was used as text or as part of a line end.
void TestReceiveEngine::lineEndsAsPunched()
{
    QFETCH(int, punchType);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, lines);
    ReceiveRig rig;
    rig.profile().PunchType = punchType;
    rig.station.receive_command();
    for (const QByteArray &chunk : std::as_const(chunks))
        rig.arrive(chunk);
    QCOMPARE(rig.doc.lines(), lines);
    QCOMPARE(rig.rx().lineBuffer(), QByteArray());
}

// 500 copies of the 10-byte "N10 G1 X1\n" make exactly 5000 bytes. The engine answers a chunk that
// size with XOFF (0x13) and, once it has taken the chunk in, XON (0x11). A 4096-byte chunk gets
// neither byte, so the limit lies at 4096 or above.
void TestReceiveEngine::bigChunkIsBracketedByXoffXon()
{
    ReceiveRig rig;
    rig.station.receive_command();
    QByteArray chunk;
    while (chunk.size() < 5000)
        chunk += "N10 G1 X1\n";
    rig.arrive(chunk.left(5000));
    QCOMPARE(rig.wire(), QByteArray("\x13\x11"));
    QCOMPARE(rig.doc.lineCount(), 500);
    // A chunk at the limit is not bracketed.
    ReceiveRig small;
    small.station.receive_command();
    small.arrive(QByteArray(4096, 'X'));
    QCOMPARE(small.wire(), QByteArray());
}

// When sending by line with WaitForSignal set, the station waits for DC1 from the machine before
// it starts. A DC3 arriving during the send clears clearToSend, stops the send loop's timer and
// turns the LED off; a later DC1 turns the LED back on and lets the send run to the last line.
void TestReceiveEngine::machineFlowControlDuringByLineSend()
{
    ReceiveRig rig;
    Profile &p = rig.profile();
    p.SendByLine = 1;
    p.WaitForSignal = true;
    rig.doc.setLines({"G1", "G2", "G3"});
    rig.station.send_command();
    rig.settle();
    QVERIFY(rig.station.flags().waitingForDC1);
    // The LED record is cleared so the checks below only see changes caused by the flow-control
    // bytes.
    rig.panel.leds.clear();
    rig.link->inputNow("\x11");
    // The test waits until at least one line has gone out, or the send has ended, so that the DC3
    // arrives while the send is under way.
    QVERIFY(rig.until([&] { return rig.station.sender().linesSent() > 0 || !rig.station.flags().sending; }));
    rig.arrive("\x13");
    QVERIFY(!rig.station.flags().clearToSend);
    QVERIFY(!rig.station.sender().loopTimer().isActive());
    QVERIFY(rig.panel.leds.contains(false));
    rig.arrive("\x11");
    QVERIFY(rig.station.flags().clearToSend);
    QCOMPARE(rig.panel.leds.last(), true);
    QVERIFY(rig.until([&] { return !rig.station.flags().sending; }));
    QVERIFY(rig.wire().contains("G3\r\n"));
}

// With CommHandshake set to 4, a DC1 byte inside a chunk throws away the rest of that chunk. G1 is
// stored, "G2" stays in the buffer unfinished, and G3 and G4 are never read.
void TestReceiveEngine::rtsCtsDropsRestOfChunkAtDC1()
{
    ReceiveRig rig;
    rig.profile().CommHandshake = 4;
    rig.station.receive_command();
    rig.arrive("G1\nG2\x11G3\nG4\n");
    QCOMPARE(rig.doc.lines(), QStringList({"G1"}));
    QCOMPARE(rig.rx().lineBuffer(), QByteArray("G2"));
}

void TestReceiveEngine::idleTimerEndsProgram_data()
{
    // clang-format off
    QTest::addColumn<bool>("autoServe");
    QTest::newRow("plain") << false;
    QTest::newRow("auto serve") << true;
    // clang-format on
}

// With an idle time of 0 the timer never starts, so the unfinished "G2" stays in the buffer. The
// second receive_command starts a fresh document, because the earlier G1 is missing from the lines
// checked later. The "(S* job)" line is what the auto-serve case reads as its request, giving a
// file name ending in JOB.
void TestReceiveEngine::idleTimerEndsProgram()
{
    QFETCH(bool, autoServe);
    ReceiveRig rig;
    Profile &p = rig.profile();
    p.AutoReceiveTimer = true;
    p.AutoReceiveSeconds = 0;
    p.AutoServe = autoServe;
    rig.station.receive_command();
    rig.arrive("G1\nG2");
    // An idle time of 0 never ends the program.
    QVERIFY(!rig.rx().endOfFileTimer().isActive());
    QCOMPARE(rig.doc.lines(), QStringList({"G1"}));

    p.AutoReceiveSeconds = 1;
    rig.station.receive_command();
    // The interval is shortened after receive_command and before any bytes arrive, so the test
    // waits 10 ms rather than the profile's 1 second. The arrival is what starts the timer.
    rig.rx().endOfFileTimer().setInterval(10);
    rig.arrive("%\n(S* job)\nG1\nG2", 0);
    QVERIFY(rig.rx().endOfFileTimer().isActive());
    if (!autoServe) {
        QSignalSpy received(&rig.rx(), &ReceiveEngine::programReceived);
        QVERIFY(rig.until([&] { return received.count() == 1; }));
        QCOMPARE(rig.doc.lines(), QStringList({"%", "(S* job)", "G1", "G2"})); // partial line stored
    } else {
        // The partial line is stored, the request found: the server waits for the program to save.
        QVERIFY(rig.until([&] { return rig.server().savePending(); }));
        QVERIFY(rig.server().requestFileName().endsWith("JOB"));
        QVERIFY(rig.panel.notes.last().startsWith("Waiting to Receive File JOB"));
    }
}

// With EndChar20 on, the DC4 after 12 lines of 101 bytes (1212 bytes in all) closes the file.
// Progress notes appear at 600 and at 1200 bytes only. Each LF is written as CR LF, and the
// document stays empty because the lines go straight to the file.
void TestReceiveEngine::directFileShowsProgressAndWritesCrLf()
{
    ReceiveRig rig;
    rig.profile().EndChar20 = true;
    QVERIFY(rig.rx().receiveToFile(rig.dir.file("direct.nc")));
    QByteArray program;
    for (int i = 0; i < 12; ++i)
        program += QByteArray(100, char('A' + i)) + "\n";
    rig.arrive(program + "\x14", 20);
    QVERIFY(rig.until([&] { return !rig.rx().directFileOpen(); }));
    QStringList progress;
    for (const QString &n : rig.panel.notes)
        if (n.startsWith("Received "))
            progress << n;
    QCOMPARE(progress, QStringList({"Received 600 Chars", "Received 1200 Chars"}));
    QVERIFY(rig.panel.notes.contains("Finished Receiving Direct"));
    QCOMPARE(rig.dir.read("direct.nc"), QByteArray(program).replace("\n", "\r\n"));
    QCOMPARE(rig.doc.lineCount(), 0);

    // A file that cannot be created is reported, nothing starts.
    QVERIFY(!rig.rx().receiveToFile(rig.dir.file("no/such/dir.nc")));
    QVERIFY(rig.panel.messages.last().body.contains("no/such/dir.nc"));
}

// A failed read is reported as a note while the reception goes on. After that, 100000 NULs, 200000
// pseudo-random bytes and 100000 'Y's with no line end must never grow the buffer or any stored
// line past kLineCap.
void TestReceiveEngine::garbageIsBounded()
{
    ReceiveRig rig;
    rig.station.receive_command();
    // A device that fails a read is reported; the reception goes on.
    rig.link->failNextRead();
    rig.arrive("G0\n");
    QVERIFY(rig.panel.notes.contains("Error reading buffer"));
    QCOMPARE(rig.doc.lines(), QStringList({"G0"}));
    QByteArray noise;
    quint32 x = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A linear congruential step seeded with 12345 produces the same noise on every run. Bits
        // 16 to 23 of each state are used as the next byte.
        x = x * 1103515245u + 12345u;
        noise.append(char(x >> 16));
    }
    rig.arrive(QByteArray(100000, '\0'));
    rig.arrive(noise);
    rig.arrive(QByteArray(100000, 'Y'));
    QVERIFY(rig.rx().lineBuffer().size() <= ReceiveEngine::kLineCap);
    for (const QString &l : rig.doc.lines())
        QVERIFY(l.size() <= ReceiveEngine::kLineCap);
}

// The panel's clearType moves from 0 to 1 when the reception is cancelled. Lines stored before the
// cancel are kept, and G3, which arrives afterwards, is ignored.
void TestReceiveEngine::cancelFaceStopsReception()
{
    ReceiveRig rig;
    rig.station.receive_command();
    QCOMPARE(rig.panel.clearType, 0);
    rig.arrive("G1\nG2\n");
    rig.rx().cancelReception();
    QVERIFY(rig.station.flags().cancel);
    QCOMPARE(rig.panel.clearType, 1);
    rig.arrive("G3\n");
    QCOMPARE(rig.doc.lines(), QStringList({"G1", "G2"})); // kept, later input ignored
}

// The journal's name comes from the machine name, with the space turned into '_', and it lives in
// the rig's directory. Each line is written with CR LF as it arrives, and the next receive_command
// empties the journal.
void TestReceiveEngine::journalHoldsEveryLine()
{
    ReceiveRig rig;
    rig.station.setMachineName("Mill 1");
    rig.station.receive_command();
    rig.arrive("%\nO1\nG1 X1\n");
    const QString journal = rig.dir.file("recovery-Mill_1.nc");
    QCOMPARE(rig.rx().journal().path(), journal);
    QCOMPARE(rig.dir.read("recovery-Mill_1.nc"), QByteArray("%\r\nO1\r\nG1 X1\r\n"));
    // The next reception starts a new journal.
    rig.station.receive_command();
    QCOMPARE(rig.dir.read("recovery-Mill_1.nc"), QByteArray());
}

void TestReceiveEngine::portGoneEndsReception_data()
{
    // clang-format off
    QTest::addColumn<bool>("autoServe");
    QTest::newRow("reception") << false;
    QTest::newRow("auto serve") << true;
    // clang-format on
}

// A hang-up reaches the test through Station::portLost as "<device>: <reason>". The port is then
// closed and cancel is set. The unfinished "G1 X" is also written to the journal with a CR LF.
void TestReceiveEngine::portGoneEndsReception()
{
    QFETCH(bool, autoServe);
    ReceiveRig rig;
    rig.station.setMachineName("Mill");
    if (autoServe)
        rig.rx().set_auto_serve(true);
    rig.station.receive_command();
    QString lost;
    // The signal is connected before any bytes arrive or the line hangs up, so the emission cannot
    // be missed. The lambda writes to `lost` by reference, which `until` polls for up to 2000 ms.
    connect(&rig.station, &Station::portLost, this, [&](const QString &why) { lost = why; });
    rig.arrive("%\nO5\nG1 X1\nG1 X");
    rig.link->hangUpNow("Device disconnected");
    QVERIFY(rig.until([&] { return !lost.isEmpty(); }, 2000));
    QCOMPARE(lost, rig.link->deviceName() + ": Device disconnected");
    QVERIFY(!rig.station.portOpen());
    QVERIFY(rig.station.flags().cancel);
    const QByteArray received("%\r\nO5\r\nG1 X1\r\nG1 X\r\n"); // the part line too
    if (!autoServe) {
        QCOMPARE(rig.dir.read("recovery-Mill.nc"), received);
        QVERIFY(rig.panel.notes.last().startsWith(lost));
        return;
    }
    // The server's next reception would empty the journal: the program is kept by name.
    const QStringList kept = QDir(rig.dir.path()).entryList({"unsaved-Mill-*.nc"});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(rig.dir.read(kept.first()), received);
    QVERIFY(rig.panel.notes.last().startsWith(lost));
    QCOMPARE(rig.doc.lineCount(), 0);
}

// FailingWrites makes one write to direct.nc fail with ENOSPC for as long as its scope lasts. The
// failure clears the directFile flag, the message carries the system's "No space left on device"
// text, no finish note appears, and no temporary file is left behind.
void TestReceiveEngine::directFileFailureKeepsOldFile()
{
    ReceiveRig rig;
    rig.dir.write("direct.nc", "OLD\r\n");
    QVERIFY(rig.rx().receiveToFile(rig.dir.file("direct.nc")));
    rig.arrive("%\nO1\n");
    {
        FailingWrites faults("direct.nc", 1, ENOSPC);
        rig.arrive("G1 X1\n");
    }
    QVERIFY(!rig.station.flags().directFile);
    QVERIFY2(rig.panel.messages.last().body.contains("No space left on device"),
             qPrintable(rig.panel.messages.last().body));
    QVERIFY(!rig.panel.notes.contains("Finished Receiving Direct"));
    // The chosen file is only replaced by a complete reception.
    QCOMPARE(rig.dir.read("direct.nc"), QByteArray("OLD\r\n"));
    QCOMPARE(leftoverTemporaries(rig.dir.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestReceiveEngine)
#include "tst_receiveengine.moc"
