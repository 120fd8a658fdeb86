// The sibling program against the stand-in on a private session bus: Load From and Send To
// Vistaro (with and without a current file, the sibling missing, a failing call), and the drip
// feed over a FakeLink: the control-kind filter, no before string and no DC4, the after string as
// it is, the machine's start signal in both output methods, Escape mid-feed and a sibling call
// failing mid-feed.
#include "SiblingProcess.h"
#include "config/IniFile.h"
#include "fakes/CtlRun.h"
#include "fakes/PtyPair.h"
#include "send/SendRig.h"
#include "serial/PortMap.h"

#include <QDBusMessage>
#include <QTest>

using namespace norvane;

// QTest runs each private slot in turn, and each slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class TestSibling : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void loadFromVistaro_data();
    void loadFromVistaro();
    void sendToVistaro_data();
    void sendToVistaro();
    void siblingMissing();
    void failingCall_data();
    void failingCall();
    void dripFeedControlKind_data();
    void dripFeedControlKind();
    void dripFeedWaitsForDC1_data();
    void dripFeedWaitsForDC1();
    void dripFeedEscapeMidLine();
    void dripFeedSiblingFailsMidFeed();
    void dripFeedWriteErrorStops();
    void ctlDripOverPty();
};

namespace {

// What the sibling holds, as it was given (a direct call on the bus).
QString siblingValue(const char *method)
{
    // Asks the sibling directly over the session bus, bypassing the station, so a test checks what
    // actually arrived rather than what the station believes it sent.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.brightmill.Vistaro"), QStringLiteral("/Vistarox"),
        QStringLiteral("org.brightmill.Vistaro.Vistarox"), QLatin1StringView(method)));
    // A failed call gives an error reply with no arguments, so value(0) yields an empty QVariant
    // and the result is an empty string.
    return reply.arguments().value(0).toString();
}

// Only the titles are kept, so a test can compare the order of the message boxes shown without
// matching their bodies.
QStringList messageTitles(const RecordingPanel &panel)
{
    QStringList out;
    for (const RecordingPanel::Message &m : panel.messages)
        out << m.title;
    return out;
}

// These two titles appear in this order when a load or send finds no sibling; a DNC run shows only
// this first one.
const QString kRequires = QStringLiteral("This Program Requires Vistaro Editor to be Installed");
const QString kUnable = QStringLiteral("Unable to Link to Vistaro");

// A program with both kinds of subprogram calls, an empty line and a comment.
const QStringList kFeed{QStringLiteral("%"),         QStringLiteral("O1000"),     QStringLiteral("G0 X1"),
                        QStringLiteral("M98 P2000"), QStringLiteral("CALL SUB1"), QStringLiteral(""),
                        QStringLiteral("RTS"),       QStringLiteral("M99"),       QStringLiteral("M30"),
                        QStringLiteral("%")};

} // namespace

void TestSibling::initTestCase()
{
    if (!SiblingProcess::busAvailable())
        QSKIP("no session bus (run under dbus-run-session)");
}

void TestSibling::loadFromVistaro_data()
{
    // clang-format off
    QTest::addColumn<QStringList>("program");
    QTest::newRow("a program") << QStringList{"%", "O0012", "G1 X5", "%"};
    // An empty program must still replace the editor's "old text", leaving the editor empty rather
    // than unchanged.
    QTest::newRow("an empty program") << QStringList{};
    // clang-format on
}

void TestSibling::loadFromVistaro()
{
    QFETCH(QStringList, program);
    SiblingProcess sibling;
    QVERIFY(sibling.start(program, {"--file-name", "/parts/O0012.NC"}));
    SendRig rig;
    // Text already in the editor, so the comparison below proves it was replaced.
    rig.program({"old text"});
    QVERIFY(rig.station.load_from_vistaro());
    QCOMPARE(rig.doc.lines(), program);
    QCOMPARE(rig.station.currentFile(), QStringLiteral("/parts/O0012.NC"));
    QCOMPARE(rig.panel.fileName, QStringLiteral("/parts/O0012.NC"));
    // A successful load shows no message box.
    QVERIFY(rig.panel.messages.isEmpty());
}

void TestSibling::sendToVistaro_data()
{
    // clang-format off
    QTest::addColumn<QString>("currentFile");
    QTest::newRow("with a current file") << "/parts/MINE.NC";
    // An empty current file is still sent, and the check below expects the sibling's old name to
    // be cleared to empty.
    QTest::newRow("without one") << "";
    // clang-format on
}

void TestSibling::sendToVistaro()
{
    QFETCH(QString, currentFile);
    SiblingProcess sibling;
    // The sibling starts with "OLD" and "/old.nc", so both checks below show values that were
    // overwritten.
    QVERIFY(sibling.start({"OLD"}, {"--file-name", "/old.nc"}));
    SendRig rig;
    rig.program({"%", "O2", "G1 X\xE9", "%"}); // a Latin-1 character survives the bus
    rig.station.setCurrentFile(currentFile);
    QVERIFY(rig.station.send_to_vistaro());
    // Each line is sent with a CRLF after it, the last one included: four lines give
    // "%\r\nO2\r\nG1 X\xE9\r\n%\r\n".
    QCOMPARE(siblingValue("GetProgramText"), QString("%\r\nO2\r\nG1 X\xE9\r\n%\r\n"));
    QCOMPARE(siblingValue("GetFileName"), currentFile);
    QVERIFY(rig.panel.messages.isEmpty());
}

void TestSibling::siblingMissing()
{
    SendRig rig;
    rig.program({"kept"});
    QVERIFY(!rig.station.load_from_vistaro());
    QCOMPARE(messageTitles(rig.panel), (QStringList{kRequires, kUnable}));
    // A failed load leaves the editor text as it was.
    QCOMPARE(rig.doc.lines(), QStringList{"kept"});
    rig.panel.messages.clear();
    QVERIFY(!rig.station.send_to_vistaro());
    QCOMPARE(messageTitles(rig.panel), (QStringList{kRequires, kUnable}));

    // DNC From Vistaro tells only the first; nothing waits for a start signal afterwards and
    // the buttons are back.
    rig.panel.messages.clear();
    // Waiting for the start signal is switched on, so the check below proves the run stopped
    // before it ever began to wait.
    rig.profile().WaitForSignal = true;
    QVERIFY(!rig.station.dnc_from_vistaro());
    QCOMPARE(messageTitles(rig.panel), QStringList{kRequires});
    QVERIFY(!rig.station.flags().waitingForDC1);
    QVERIFY(!rig.station.flags().dripFeed);
    // Each disable of the buttons was matched by an enable, so the panel is left usable.
    QCOMPARE(rig.panel.enableCount, rig.panel.disableCount);
    QVERIFY(rig.wire().isEmpty());
}

void TestSibling::failingCall_data()
{
    // clang-format off
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("editorAfter"); // what was done before the failure stays done
    // If the text call fails, nothing is loaded and the editor keeps "kept".
    QTest::newRow("program text") << "GetProgramText" << QStringList{"kept"};
    // If the name call fails, the text "NEW" has already been loaded, which shows the text is
    // fetched before the name.
    QTest::newRow("file name") << "GetFileName" << QStringList{"NEW"};
    // clang-format on
}

void TestSibling::failingCall()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, editorAfter);
    SiblingProcess sibling;
    QVERIFY(sibling.start({"NEW"}, {"--fail", failing}));
    SendRig rig;
    rig.program({"kept"});
    QVERIFY(!rig.station.load_from_vistaro());
    QCOMPARE(rig.doc.lines(), editorAfter);
    QCOMPARE(rig.panel.messages.size(), 1);
    // Both %1 are filled with the method name, for example "Vistaro GetFileName: GetFileName
    // failed".
    QCOMPARE(rig.panel.messages[0].body, QStringLiteral("Vistaro %1: %1 failed").arg(failing));
    // In both rows the current file stays empty, because the name never arrived.
    QCOMPARE(rig.station.currentFile(), QString());

    rig.panel.messages.clear();
    SiblingProcess failingSet;
    sibling.stop();
    QVERIFY(failingSet.start({"X"}, {"--fail", "SetFileName"}));
    QVERIFY(!rig.station.send_to_vistaro());
    QCOMPARE(rig.panel.messages.size(), 1);
    QVERIFY(rig.panel.messages[0].body.startsWith(QStringLiteral("Vistaro SetFileName:")));

    // A text the bus cannot carry whole (a NUL in it) is refused, not cut short at the NUL.
    rig.panel.messages.clear();
    // Whatever the sibling holds now is recorded, so the final check can prove the refused send
    // changed nothing.
    const QString held = siblingValue("GetProgramText");
    rig.program({"G1 X1", QString("G1 Y2") + QChar(0) + "Z3"});
    QVERIFY(!rig.station.send_to_vistaro());
    QCOMPARE(rig.panel.messages.size(), 1);
    QCOMPARE(rig.panel.messages[0].body,
             QStringLiteral("Vistaro SetProgramText: the text holds a NUL character"));
    QCOMPARE(siblingValue("GetProgramText"), held);
}

void TestSibling::dripFeedControlKind_data()
{
    // clang-format off
    QTest::addColumn<int>("controlKind");
    QTest::addColumn<QStringList>("sent");
    // Besides CALL and RTS, the empty line is dropped: the ten feed lines shrink to seven.
    QTest::newRow("kind 2 drops CALL and RTS") << 2
        << QStringList{"%", "O1000", "G0 X1", "M98 P2000", "M99", "M30", "%"};
    // Here M98 P2000, the empty line and M99 are dropped, again leaving seven of the ten lines.
    QTest::newRow("kind 0 drops M98 and M99") << 0
        << QStringList{"%", "O1000", "G0 X1", "CALL SUB1", "RTS", "M30", "%"};
    // clang-format on
}

void TestSibling::dripFeedControlKind()
{
    QFETCH(int, controlKind);
    QFETCH(QStringList, sent);
    SiblingProcess sibling;
    QVERIFY(sibling.start(kFeed, {"--control-kind", QString::number(controlKind)}));
    SendRig rig;
    // The drip feed takes its lines from the sibling, so this editor line must not appear on the
    // wire.
    rig.program({"the editor is not sent"});
    Profile &p = rig.profile();
    p.CommHandshake = 1;
    // A before string and DC4 are both set, yet the wire check expects neither on a feed from the
    // sibling.
    p.BeforeString = QStringLiteral("BEFORE");
    p.SendChar20 = true;
    // Each <n> becomes the byte with that decimal value: 18 is 0x12 and 20 is 0x14, giving
    // "\x12%\x14".
    p.AfterString = QStringLiteral("<18>%<20>"); // three bytes, as they are
    QVERIFY(rig.station.dnc_from_vistaro());
    QCOMPARE(rig.waitEnded(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), crlf(sent) + QByteArray("\x12%\x14"));
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("Finished Sending"));
    QVERIFY(rig.panel.notes.contains(QStringLiteral("G0 X1"))); // each line shown as it goes
    QVERIFY(!rig.station.flags().dripFeed);
    QCOMPARE(rig.panel.enableCount, 1);
    // The walk as the sibling saw it: begun, its control kind, position 0, then line by line.
    const QStringList calls = sibling.calls();
    // The walk opens with Begin, ControlKind and Position 0, then repeats AtEnd, CurrentLine and
    // Advance once per line.
    QCOMPARE(calls.mid(0, 6),
             (QStringList{"Begin ", "ControlKind", "Position 0", "AtEnd", "CurrentLine", "Advance"}));
    // There are ten Advances for ten feed lines although only seven are sent, so filtered lines
    // are still walked past.
    QCOMPARE(calls.count(QStringLiteral("Advance")), kFeed.size());
    // The loop ends on an AtEnd call made after the last Advance.
    QVERIFY(calls.lastIndexOf(QStringLiteral("AtEnd")) > calls.lastIndexOf(QStringLiteral("Advance")));
}

void TestSibling::dripFeedWaitsForDC1_data()
{
    QTest::addColumn<int>("byLine");
    QTest::newRow("by character") << 0;
    QTest::newRow("by line") << 1;
}

void TestSibling::dripFeedWaitsForDC1()
{
    QFETCH(int, byLine);
    SiblingProcess sibling;
    QVERIFY(sibling.start({"%", "G1 X2", "%"}));
    SendRig rig;
    Profile &p = rig.profile();
    p.CommHandshake = 0;
    p.WaitForSignal = true;
    p.SendByLine = byLine;
    QVERIFY(rig.station.dnc_from_vistaro());
    // Within the short wait the run has not ended and nothing has been written, because it is held
    // until DC1 arrives.
    QCOMPARE(rig.waitEnded(200), SendRig::kNotEnded);
    QVERIFY(rig.wire().isEmpty());
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("Vistaro DNC Waiting for Start"));
    QVERIFY(rig.station.flags().waitingForDC1);
    // While waiting the clear button shows its Cancel face (type 0); enable_buttons later sets it
    // back to 1.
    QCOMPARE(rig.panel.clearType, 0); // Cancel face while waiting
    // inputNow schedules the event at zero bytes written, so it is due at once; 0x11 is DC1, the
    // start signal.
    rig.link->inputNow("\x11");
    QCOMPARE(rig.waitEnded(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), crlf({"%", "G1 X2", "%"}));
}

void TestSibling::dripFeedEscapeMidLine()
{
    SiblingProcess sibling;
    QStringList program;
    // Lines run from "N0 G1 X0" to "N49 G1 X49"; the first ten take 10 bytes each with CRLF, so 40
    // bytes is about four lines.
    for (int i = 0; i < 50; ++i)
        program << QStringLiteral("N%1 G1 X%1").arg(i);
    QVERIFY(sibling.start(program));
    SendRig rig;
    Profile &p = rig.profile();
    p.CommHandshake = 1;
    p.AfterString = QStringLiteral("END");
    // Each clock advance checks the bytes written; at 40 or more it raises Escape, which
    // take_escape consumes once.
    rig.clock.addListener([&rig] {
        if (rig.link && rig.link->written().size() >= 40)
            rig.panel.escapePending = true;
    });
    QVERIFY(rig.station.dnc_from_vistaro());
    QCOMPARE(rig.waitEnded(), SendOutcome::Cancelled);
    const QByteArray wire = rig.wire();
    // The limit of 80 leaves room for a few more lines after the Escape plus "END", far below the
    // whole program.
    QVERIFY2(wire.size() < 80, wire.constData());
    QVERIFY(wire.endsWith("END")); // the after string still follows a cancel
    QVERIFY(rig.panel.notes.contains(QStringLiteral("Send Cancelled")));
    QVERIFY(!rig.panel.notes.contains(QStringLiteral("Finished Sending")));
    QVERIFY(!rig.station.flags().dripFeed);
    QVERIFY(!rig.station.sendLoopRunning());
    QVERIFY(rig.panel.enableCount >= 1);
}

void TestSibling::dripFeedSiblingFailsMidFeed()
{
    SiblingProcess sibling;
    QVERIFY(sibling.start({"A1", "A2", "A3", "A4", "A5"}, {"--fail", "CurrentLine:2"}));
    SendRig rig;
    rig.profile().CommHandshake = 1;
    rig.profile().AfterString = QStringLiteral("END");
    QVERIFY(rig.station.dnc_from_vistaro());
    QCOMPARE(rig.waitEnded(), SendOutcome::Cancelled);
    // Unlike Escape, a failing sibling call ends the feed without the after string.
    QCOMPARE(rig.wire(), crlf({"A1", "A2"})); // ended where it stood: no after string
    QCOMPARE(rig.panel.messages.size(), 1);
    QCOMPARE(rig.panel.messages[0].body, QStringLiteral("Vistaro CurrentLine: CurrentLine failed"));
    // The sender keeps the failure text, and it matches the text shown to the user.
    QCOMPARE(rig.station.sender().dripFeedFailure(), rig.panel.messages[0].body);
    QCOMPARE(rig.panel.enableCount, 1); // the buttons come back
    QVERIFY(!rig.station.flags().dripFeed);
    QVERIFY(!rig.station.flags().sending);
}

void TestSibling::dripFeedWriteErrorStops()
{
    SiblingProcess sibling;
    QVERIFY(sibling.start({"A1", "A2", "A3", "A4"}));
    SendRig rig;
    rig.profile().CommHandshake = 1;
    // Only the first 6 bytes get through, "A1\r\n" and "A2", and every write after that fails.
    rig.link->failWritesAfter(6);
    QVERIFY(rig.station.dnc_from_vistaro());
    QCOMPARE(rig.waitEnded(), SendOutcome::WriteFailed);
    QCOMPARE(rig.wire(), QByteArray("A1\r\nA2"));
    QVERIFY(rig.panel.lastNote().startsWith(QStringLiteral("Error writing to: ")));
    QVERIFY(!rig.panel.notes.contains(QStringLiteral("Finished Sending")));
}

void TestSibling::ctlDripOverPty()
{
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    TestDir dir;
    // The port map sends COM1 to end a of the pty pair; the profile below selects port 1.
    IniFile(PortMap::iniPath(dir.path())).writeString("Ports", "COM1", pair.a());
    IniFile ini(dir.file("DNC.ini"));
    for (const auto &[key, value] : {std::pair{"CommPort", "1"},
                                     {"CommBaudRate", "115200"},
                                     {"CommHandshake", "1"},
                                     {"WaitForSignal", "0"},
                                     {"SendChar20", "0"},
                                     {"AfterString", "M2"}})
        ini.writeString("Mill", key, value);
    // The user directory variable is pointed at the temporary directory holding the ini files
    // written above, and runCtl runs in this same process.
    qputenv("NORVANE_USER_DIR", dir.path().toLocal8Bit());
    // The machine's end is opened before the run, so its bytes are waiting to be read afterwards.
    PtyEnd machine(pair.b());

    // No sibling is running yet, so the drip command fails with code 2 and the "requires" text on
    // stderr.
    const CtlRun missing = runCtlCaptured({"drip", "Mill"});
    QCOMPARE(missing.code, 2);
    QVERIFY(missing.err.contains("This Program Requires Vistaro Editor to be Installed"));

    SiblingProcess sibling;
    QVERIFY(sibling.start({"%", "O1", "M98 P2", "G1 X1", "%"}));
    const CtlRun run = runCtlCaptured({"drip", "Mill"});
    QCOMPARE(run.code, 0);
    QVERIFY(run.err.contains("Finished Sending"));
    QByteArray got;
    // Polls every 10 ms for up to 100 rounds, about a second, until the after string "M2" ends the
    // bytes received.
    for (int i = 0; i < 100 && !got.endsWith("M2"); ++i) {
        got += machine.read();
        QTest::qWait(10);
    }
    // M98 P2 is filtered out, and "M2" follows the last CRLF with no line end of its own.
    QCOMPARE(got, QByteArray("%\r\nO1\r\nG1 X1\r\n%\r\nM2"));
}

QTEST_GUILESS_MAIN(TestSibling)
#include "tst_sibling.moc"
