// The script host on a station: the four profile scripts with their load and run order, the
// output and input steps, scripts that fail or never end, and the example scripts.
#include "script/ScriptRig.h"

#include <QTest>

using namespace norvane;

// Each test builds a ScriptRig of its own, so no script state, profile or panel record carries
// over from one test to the next.
class TestScriptHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void outputStep_data();
    void outputStep();
    void outputScriptThatIsNotAScript();
    void sendScriptGlobalsDoNotReachTheOutputScript();
    void punchFromTheSendScriptSendsOnce();
    void sendScriptDecidesTheSend_data();
    void sendScriptDecidesTheSend();
    void outputScriptErrorCancelsTheSend_data();
    void outputScriptErrorCancelsTheSend();
    void runawayScriptIsHalted_data();
    void runawayScriptIsHalted();
    void sendFromAFilterIsRefused();
    void inputScriptRunsAtLoadAndForEveryLine();
    void inputScriptExampleUpperCasesAndListsTools();
    void inputScriptErrorStopsTheReception();
    void onlyTheKindLoadedLastIsReady();
};

namespace {
// M01 is the line that the "drop" filter empties, and M30 is the line the require-m30 example
// looks for.
const QStringList kProgram{"G1", "M01", "M30"};
} // namespace

// endBoxes counts the message entries whose title is empty and whose body is exactly "end". The
// second check in outputStep also requires that no other message appeared.
void TestScriptHost::outputStep_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<bool>("byLine");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("endBoxes");
    // With StripBlankLines on, the emptied M01 line is not sent at all. With it off, the line goes
    // out as a bare CR LF.
    const QByteArray drop = "if sdo.GetIOLine() == 'M01' then sdo.SetIOLine('') end";
    // IsFirstLine and IsLastLine are true on G1 and M30 respectively, so those lines get " F" and
    // " L" appended.
    const QByteArray flags = "sdo.SetIOLine(sdo.GetIOLine() .. (sdo.IsFirstLine() and ' F' or '') .. "
                             "(sdo.IsLastLine() and ' L' or ''))";
    // Global2 starts at 0 and keeps its value from one line to the next within one send, so the
    // three lines get 1, 2 and 3.
    const QByteArray counter =
        "sdo.Global2 = sdo.Global2 + 1 sdo.SetIOLine(sdo.GetIOLine() .. ' ' .. sdo.Global2)";
    // clang-format off
    QTest::newRow("no SetIOLine") << QByteArray("local l = sdo.GetIOLine()") << false << false << QByteArray("G1\r\nM01\r\nM30\r\n") << 0;
    QTest::newRow("emptied, blank lines stripped") << drop << true << false << QByteArray("G1\r\nM30\r\n") << 0;
    QTest::newRow("emptied, blank lines kept") << drop << false << false << QByteArray("G1\r\n\r\nM30\r\n") << 0;
    QTest::newRow("emptied by line, stripped") << drop << true << true << QByteArray("G1\r\nM30\r\n") << 0;
    QTest::newRow("first and last line") << flags << false << false << QByteArray("G1 F\r\nM01\r\nM30 L\r\n") << 1;
    QTest::newRow("first and last line by line") << flags << false << true << QByteArray("G1 F\r\nM01\r\nM30 L\r\n") << 1;
    QTest::newRow("globals last through the send") << counter << false << false << QByteArray("G1 1\r\nM01 2\r\nM30 3\r\n") << 0;
    // clang-format on
}

// The output script is named in the profile before send(), which loads and runs it for each
// program line in both the by-character and the by-line modes.
void TestScriptHost::outputStep()
{
    QFETCH(QByteArray, source);
    QFETCH(bool, strip);
    QFETCH(bool, byLine);
    QFETCH(QByteArray, wire);
    QFETCH(int, endBoxes);
    ScriptRig rig;
    rig.program(kProgram);
    rig.profile().StripBlankLines = strip;
    rig.profile().SendByLine = byLine ? 1 : 0;
    rig.profile().OutputFilter = rig.script(QStringLiteral("out.pcu"), source);
    QCOMPARE(rig.send(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), wire);
    QCOMPARE(rig.messageBodies().count(QStringLiteral("|end")), endBoxes);
    QCOMPARE(rig.messageBodies().size(), endBoxes);
}

// G-code in a .pcu file fails to load: the program is sent unchanged, one "Script Error" message
// names the file, and the output script is not ready. A utility script cannot use io, and a file
// that starts with a compiled chunk's header fails with a message about the binary chunk.
void TestScriptHost::outputScriptThatIsNotAScript()
{
    ScriptRig rig;
    rig.program(kProgram);
    rig.dir.write(QStringLiteral("prog.pcu"), "G01 X10 Y20\nM30\n");
    rig.profile().OutputFilter = rig.dir.file(QStringLiteral("prog.pcu"));
    QCOMPARE(rig.send(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), crlf(kProgram)); // sent unchanged
    QCOMPARE(rig.panel.messages.size(), 1);
    QCOMPARE(rig.panel.messages[0].title, QStringLiteral("Script Error"));
    QVERIFY(
        rig.panel.messages[0].body.startsWith(QStringLiteral("Cannot load ") + rig.profile().OutputFilter));
    QVERIFY(!rig.host.isReady(ScriptHost::Output));

    // A compiled chunk is refused as well: only source text loads.
    rig.panel.messages.clear();
    QVERIFY(rig.run("local f = io.open('x')").outcome == ScriptHost::RunOutcome::Failed); // no io library
    const QByteArray binary = "\x1bLua\x54\x00";
    rig.dir.write(QStringLiteral("bin.pcu"), binary);
    QCOMPARE(rig.host.runUtility(rig.dir.file(QStringLiteral("bin.pcu"))).outcome,
             ScriptHost::RunOutcome::Failed);
    QVERIFY(rig.panel.messages.last().body.contains(QStringLiteral("binary chunk")));
}

// The send script sets Global1 to 5, yet the output script reads 0, so "G1 0" is sent. The two
// scripts do not share globals.
void TestScriptHost::sendScriptGlobalsDoNotReachTheOutputScript()
{
    ScriptRig rig;
    rig.program({QStringLiteral("G1")});
    rig.profile().SendEvent =
        rig.script(QStringLiteral("send.pcu"), "sdo.Global1 = 5 sdo.Note('send script ran')");
    rig.profile().OutputFilter = rig.script(QStringLiteral("out.pcu"),
                                            "sdo.SetIOLine(sdo.GetIOLine() .. ' ' .. tostring(sdo.Global1))");
    QCOMPARE(rig.send(), SendOutcome::Finished);
    QVERIFY(rig.panel.notes.contains(QStringLiteral("send script ran")));
    QCOMPARE(rig.wire(), QByteArray("G1 0\r\n"));
}

// Punch called from the send script sends the program once, by character, even though SendByLine
// is 1. The note after Punch still runs, exactly one end is recorded, and the station is no longer
// sending.
void TestScriptHost::punchFromTheSendScriptSendsOnce()
{
    ScriptRig rig;
    rig.program(kProgram);
    rig.profile().SendByLine = 1; // Punch sends by character whatever the profile says
    rig.profile().SendEvent = rig.script(QStringLiteral("send.pcu"), "sdo.Punch() sdo.Note('after punch')");
    QCOMPARE(rig.send(), SendOutcome::Finished);
    rig.settle(20);
    QCOMPARE(rig.wire(), crlf(kProgram));
    QCOMPARE(rig.ended.size(), 1);
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("after punch"));
    QVERIFY(!rig.station.flags().sending);
}

// An empty source means the row runs the example script named in the first column. `told` only has
// to appear somewhere in the notes, the abort questions or the message bodies.
void TestScriptHost::sendScriptDecidesTheSend_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("source"); // empty: the example named by `script`
    QTest::addColumn<QStringList>("program");
    QTest::addColumn<QList<bool>>("abortAnswers");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("told"); // a status text or message that says why
    const QStringList noEnd{"G1 X1", "(M30 IS MISSING)"};
    // clang-format off
    QTest::newRow("example: no M30") << "require-m30.pcu" << QByteArray() << noEnd << QList<bool>{} << false << "The program has no M30: it is not sent.";
    QTest::newRow("example: with M30") << "require-m30.pcu" << QByteArray() << kProgram << QList<bool>{} << true << "Finished Sending";
    // Answering the Stop question with Ignore lets the script carry on to its note, but the
    // program is still not sent.
    QTest::newRow("Stop answered Ignore: the script goes on") << "" << QByteArray("sdo.Stop('no') sdo.Note('after stop')") << kProgram << QList<bool>{false} << false << "after stop";
    QTest::newRow("run-time error") << "" << QByteArray("error('refused')") << kProgram << QList<bool>{} << false << "send.pcu:2: refused";
    QTest::newRow("Cancel") << "" << QByteArray("sdo.Cancel()") << kProgram << QList<bool>{} << false << "COM1 Ready";
    // clang-format on
}

// The panel's default answers are cleared, so the only answers given are the ones listed in
// abortAnswers. Whatever the script decided, exactly one end must be recorded and the send loop
// must be stopped, leaving the station free.
void TestScriptHost::sendScriptDecidesTheSend()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, source);
    QFETCH(QStringList, program);
    QFETCH(QList<bool>, abortAnswers);
    QFETCH(bool, sent);
    QFETCH(QString, told);
    ScriptRig rig;
    rig.program(program);
    rig.panel.answers.clear();
    rig.panel.abortAnswers = abortAnswers;
    rig.profile().SendEvent =
        source.isEmpty() ? exampleScript(script) : rig.script(QStringLiteral("send.pcu"), source);
    QCOMPARE(rig.send(), sent ? SendOutcome::Finished : SendOutcome::Cancelled);
    QCOMPARE(rig.wire(), sent ? crlf(program) : QByteArray());
    const QStringList said = rig.panel.notes + rig.panel.abortAsked + rig.messageBodies();
    QVERIFY2(said.join(u'\n').contains(told), qPrintable(said.join(u'\n')));
    QCOMPARE(rig.ended.size(), 1);
    // The station is free for the next send.
    QVERIFY(!rig.station.flags().sending);
    QVERIFY(!rig.station.sendLoopRunning());
}

void TestScriptHost::outputScriptErrorCancelsTheSend_data()
{
    QTest::addColumn<int>("byLine");
    QTest::newRow("by character") << 0;
    QTest::newRow("by line") << 1;
}

// SendChar20 and AfterString "%" are set so that any end-of-program bytes would show on the wire.
// Since only "G1\r\n" arrives, the error on G2 stops the send before anything else goes out, in
// both modes, and transferFailed fires once.
void TestScriptHost::outputScriptErrorCancelsTheSend()
{
    QFETCH(int, byLine);
    ScriptRig rig;
    rig.program({QStringLiteral("G1"), QStringLiteral("G2"), QStringLiteral("G3"), QStringLiteral("M30")});
    rig.profile().SendByLine = byLine;
    rig.profile().SendChar20 = true; // the end of a program would show as DC4
    rig.profile().AfterString = QStringLiteral("%");
    QSignalSpy failed(&rig.host, &ScriptHost::transferFailed);
    rig.profile().OutputFilter =
        rig.script(QStringLiteral("filter.pcu"), "if sdo.GetIOLine() == 'G2' then error('bad line') end");
    QCOMPARE(rig.send(), SendOutcome::Cancelled);
    QCOMPARE(rig.wire(), QByteArray("G1\r\n")); // nothing after the failing line
    QCOMPARE(rig.ended.size(), 1);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("Send Cancelled"));
    QCOMPARE(rig.panel.messages.size(), 1);
    QVERIFY(rig.panel.messages[0].body.endsWith(QStringLiteral("filter.pcu:2: bad line")));
    QVERIFY(!rig.station.flags().sending);
}

// The coroutine and pcall rows check that neither error handling nor a nested coroutine can keep a
// script running once the stop check has fired.
void TestScriptHost::runawayScriptIsHalted_data()
{
    QTest::addColumn<QByteArray>("source");
    // clang-format off
    QTest::newRow("endless loop") << QByteArray("while true do end");
    QTest::newRow("long Wait") << QByteArray("sdo.Wait(600000)");
    QTest::newRow("an error handler cannot keep it going") << QByteArray("while true do pcall(function() while true do end end) end");
    QTest::newRow("endless loop in a coroutine") << QByteArray("coroutine.wrap(function() while true do end end)()");
    // clang-format on
}

// The stop check answers true on its third poll. The send is given up to 20000 ms but must be
// cancelled in under 10 s, with nothing sent. In the second part, cancel is reset first, so the
// check that it is set again shows that the Escape halt set it.
void TestScriptHost::runawayScriptIsHalted()
{
    QFETCH(QByteArray, source);
    ScriptRig rig;
    rig.program(kProgram);
    int polls = 0;
    rig.host.setStopCheck([&polls] { return ++polls >= 3; }); // the operator's Ctrl+C
    rig.profile().OutputFilter = rig.script(QStringLiteral("out.pcu"), source);
    QElapsedTimer t;
    t.start();
    QCOMPARE(rig.send(20000), SendOutcome::Cancelled);
    QVERIFY(t.elapsed() < 10000);
    QCOMPARE(rig.wire(), QByteArray());
    QVERIFY(rig.panel.messages.isEmpty()); // a halt is not an error

    // Escape in the window halts a utility script the same way, and cancels the transfer.
    rig.host.setStopCheck({});
    rig.panel.escapePending = true;
    rig.station.flags().cancel = false;
    QCOMPARE(rig.run(source).outcome, ScriptHost::RunOutcome::Halted);
    QVERIFY(rig.station.flags().cancel);
}

// Punch inside an output filter is refused. The send is cancelled with nothing on the wire and one
// message says why.
void TestScriptHost::sendFromAFilterIsRefused()
{
    ScriptRig rig;
    rig.program(kProgram);
    rig.profile().OutputFilter = rig.script(QStringLiteral("out.pcu"), "sdo.Punch()");
    QCOMPARE(rig.send(), SendOutcome::Cancelled);
    QCOMPARE(rig.wire(), QByteArray());
    QCOMPARE(rig.panel.messages.size(), 1);
    QVERIFY(rig.panel.messages[0].body.contains(
        QStringLiteral("Punch: cannot send from an input or output script")));
}

// The receive script runs at receive_command. The input script's load run sees the "left over"
// line with the first-line flag set. Each line, and a final empty last line, is printed with
// Global3 reset to 0. "(CLOSED)" is added in place of the empty last line, which is not stored
// itself.
void TestScriptHost::inputScriptRunsAtLoadAndForEveryLine()
{
    ScriptRig rig;
    rig.profile().ReceiveEvent =
        rig.script(QStringLiteral("rx.pcu"), "sdo.Global3 = 7 sdo.Note('receive script ran')");
    rig.profile().InputFilter = rig.script(
        QStringLiteral("in.pcu"),
        "sdo.Print(sdo.GetIOLine() .. (sdo.IsFirstLine() and ' first' or '') .. ' ' .. sdo.Global3)\n"
        "sdo.SetIOLine(sdo.GetIOLine():upper())\n"
        "if sdo.IsLastLine() and sdo.GetIOLine() == '' then sdo.AddLine('(CLOSED)') end");
    rig.host.setIoLine("left over");
    rig.station.receive_command();
    QVERIFY(rig.panel.notes.contains(QStringLiteral("receive script ran")));
    QSignalSpy received(&rig.rx(), &ReceiveEngine::programReceived);
    rig.arrive("%\ng1 x1\n%\n\x14", 20);
    QCOMPARE(received.count(), 1);
    QCOMPARE(rig.doc.lines(), (QStringList{"%", "G1 X1", "%", "(CLOSED)"}));
    // The load run sees the line the last transfer left, with the first-line flag set; the
    // receive script's global was reset by the input script's load.
    QCOMPARE(rig.printed(), (QStringList{"left over first 0", "% first 0", "g1 x1 0", "% 0", " 0"}));
    QCOMPARE(rig.messageBodies().count(QStringLiteral("|end")), 1);
}

// The example uppercases every line and prints each tool change, "T2 M6" giving "T2 " with a
// trailing space. The left-over T9 line seen by the load run is not listed.
void TestScriptHost::inputScriptExampleUpperCasesAndListsTools()
{
    ScriptRig rig;
    rig.profile().InputFilter = exampleScript(QStringLiteral("uppercase-toollist.pcu"));
    rig.host.setIoLine("T9 M6 (LEFT OVER)");
    rig.station.receive_command();
    rig.arrive("%\no1 (part)\nt1 m6 (drill 5)\nx1 y2\nT2 M6\nm30\n%\n\x14", 20);
    QCOMPARE(rig.doc.lines(),
             (QStringList{"%", "O1 (PART)", "T1 M6 (DRILL 5)", "X1 Y2", "T2 M6", "M30", "%"}));
    QCOMPARE(rig.printed(), (QStringList{"T1 (DRILL 5)", "T2 "}));
    QVERIFY(rig.panel.messages.isEmpty());
}

// The failing line is stored as it arrived, and it is the last line in both the document and the
// CR LF journal. The error sets cancel, runs the Stop action that leaves "COM1 Ready", and G3,
// which arrives later, is not read.
void TestScriptHost::inputScriptErrorStopsTheReception()
{
    ScriptRig rig;
    rig.profile().InputFilter =
        rig.script(QStringLiteral("in.pcu"), "if sdo.GetIOLine():find('BAD') then error('cannot read') end");
    rig.station.receive_command();
    rig.arrive("%\nG1\nBAD LINE\nG2\n", 20);
    rig.settle(20);
    // Everything that arrived up to the failing line is kept, that line as it arrived.
    QCOMPARE(rig.doc.lines(), (QStringList{"%", "G1", "BAD LINE"}));
    QVERIFY(rig.station.flags().cancel);
    QCOMPARE(rig.panel.messages.size(), 1);
    QVERIFY(rig.panel.messages[0].body.endsWith(QStringLiteral("in.pcu:2: cannot read")));
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("COM1 Ready")); // the Stop action ran
    QFile journal(rig.rx().journal().path());
    QVERIFY(journal.open(QIODevice::ReadOnly));
    QCOMPARE(journal.readAll(), QByteArray("%\r\nG1\r\nBAD LINE\r\n"));
    rig.arrive("G3\n", 20); // nothing more is read
    QCOMPARE(rig.doc.lineCount(), 3);
}

// Loading one kind of filter drops the other, so after the input script loads, filterOutput passes
// "G1" through without running any script. Loading also empties the print buffer before the load
// run prints "in".
void TestScriptHost::onlyTheKindLoadedLastIsReady()
{
    ScriptRig rig;
    Profile &p = rig.profile();
    p.InputFilter = rig.script(QStringLiteral("in.pcu"), "sdo.Print('in')");
    p.OutputFilter = rig.script(QStringLiteral("out.pcu"), "sdo.Print('out')");
    QVERIFY(rig.host.load_filter(ScriptHost::Output));
    QVERIFY(rig.host.isReady(ScriptHost::Output));
    QVERIFY(rig.host.load_filter(ScriptHost::Input));
    QVERIFY(rig.host.isReady(ScriptHost::Input));
    QVERIFY(!rig.host.isReady(ScriptHost::Output));
    QCOMPARE(rig.printed(), QStringList{"in"}); // the load emptied the buffer, then the load run
    // After a reception loaded the input script, a send (an auto-serve answer) that does not load
    // the output script passes its lines unchanged.
    QCOMPARE(rig.host.filterOutput("G1"), QByteArray("G1"));
    QCOMPARE(rig.printed(), QStringList{"in"});
    rig.host.forget(ScriptHost::Input);
    QVERIFY(!rig.host.isReady(ScriptHost::Input));
}

QTEST_GUILESS_MAIN(TestScriptHost)
#include "tst_scripthost.moc"
