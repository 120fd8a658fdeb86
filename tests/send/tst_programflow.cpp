// Loops and subprograms as the machine sees them: which lines go out, in which order, and the
// messages and outcomes when a loop block or a subprogram cannot be found.
#include "SendRig.h"
#include "send/ProgramFlow.h"

#include <QTest>

using namespace norvane;

// Every program runs through a real send on a SendRig, and the bytes on the fake link are
// compared.
class TestProgramFlow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void flow_data();
    void flow();
    void endlessLoopRunsUntilCancel();
    void byLineAppliesLoopsButNotSubprograms();
    void blockSearch();
};

namespace {
// Rows write programs and expected output as '|'-separated lines.
QStringList split(const char *text) { return QString::fromLatin1(text).split(u'|'); }
} // namespace

void TestProgramFlow::flow_data()
{
    // clang-format off
    QTest::addColumn<bool>("subprograms");
    QTest::addColumn<QStringList>("program");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<SendOutcome>("outcome");

    const SendOutcome ok = SendOutcome::Finished, cancelled = SendOutcome::Cancelled;
    // (LOOP 10,2) jumps back to N10 twice, so the block runs three times; a count of n gives n + 1
    // passes.
    QTest::newRow("loop count 2: three passes")
        << false << split("O1|N10 G1|N20 X1|(LOOP 10,2)|M30")
        << split("O1|N10 G1|N20 X1|N10 G1|N20 X1|N10 G1|N20 X1|M30") << QString() << ok;
    QTest::newRow("loop count 1: two passes") << false << split("N10 A|(LOOP 10,1)|B")
                                              << split("N10 A|N10 A|B") << QString() << ok;
    QTest::newRow("negative count behaves like 1")
        << false << split("N10 A|(LOOP 10,-4)|B") << split("N10 A|N10 A|B") << QString() << ok;
    QTest::newRow("blanks in the loop line") << false << split("N10 A|(LOOP 1 0 , 1 )|B")
                                             << split("N10 A|N10 A|B") << QString() << ok;
    // The send stops at the loop line but still finishes normally, with one message.
    QTest::newRow("block not found") << false << split("N10 A|(LOOP 99,2)|B") << split("N10 A")
                                     << QStringLiteral("Block 99,2 not found\nin (LOOP 99,2)") << ok;
    // M98 P2000 runs O2000 until M99 returns to the next line. The call, the label and M99 are not
    // sent, and M30 ends the send before the subprogram text.
    QTest::newRow("subprogram expanded, nothing after M30")
        << true << split("O1000|N1 G0|M98 P2000|N2 G1|M30|O2000|N100 X1|M99")
        << split("O1000|N1 G0|N100 X1|N2 G1|M30") << QString() << ok;
    // ':2' labels work like O labels. The nested call returns through D and then B, giving A C E D
    // B.
    QTest::newRow("colon labels and nested calls")
        << true << split("A|M98 P2|B|M30|:2|C|M98 P3|D|M99|:3|E|M99")
        << split("A|C|E|D|B|M30") << QString() << ok;
    QTest::newRow("unknown subprogram, labels present: sent as is")
        << true << split("O1000|M98 P3000|M30|O2000|M99") << split("O1000|M98 P3000|M30") << QString() << ok;
    // With no labels at all, the unknown call cancels the send and posts a message.
    QTest::newRow("unknown subprogram, no labels: cancelled")
        << true << split("G1|M98 P3000|G2") << split("G1") << QStringLiteral("Subprogram 3000 not found\nin M98 P3000")
        << cancelled;
    QTest::newRow("P0 is an ordinary line") << true << split("M98 P0|G1") << split("M98 P0|G1") << QString() << ok;
    // M99 with no active call stops the send with a message, yet the outcome stays Finished.
    QTest::newRow("M99 without a call") << true << split("G1|M99|G2") << split("G1")
                                        << QStringLiteral("Can't Return From Subprogram 0\nin M99") << ok;
    QTest::newRow("M30 in a comment ends the send") << true << split("G1|(END M30)|G2") << split("G1|(END M30)")
                                                    << QString() << ok;
    QTest::newRow("without subprograms M98/M99/M30 are plain lines")
        << false << split("M98 P2|M30|O2|M99") << split("M98 P2|M30|O2|M99") << QString() << ok;
    // The sixth nested call exceeds the limit of five. Every line before it is an M98 or a label,
    // so nothing is sent.
    QTest::newRow("sixth nested call cancels")
        << true << split("M98 P1|M30|O1|M98 P2|M99|O2|M98 P3|M99|O3|M98 P4|M99|O4|M98 P5|M99|O5|M98 P6|M99|O6|X|M99")
        << QStringList() << QStringLiteral("Subprogram 6 nested more than 5 deep\nin M98 P6") << cancelled;
    // clang-format on
}

void TestProgramFlow::flow()
{
    QFETCH(bool, subprograms);
    QFETCH(QStringList, program);
    QFETCH(QStringList, sent);
    QFETCH(QString, message);
    SendRig rig;
    rig.program(program);
    rig.profile().UseSubprograms = subprograms;
    // SendChar20 adds a 0x14 byte, but only after a finished send, as the check below expects.
    rig.profile().SendChar20 = true;
    QTEST(rig.send(), "outcome");
    QByteArray expected = sent.isEmpty() ? QByteArray() : crlf(sent);
    QFETCH(SendOutcome, outcome);
    if (outcome == SendOutcome::Finished)
        expected += '\x14';
    QCOMPARE(rig.wire(), expected);
    QCOMPARE(rig.panel.messages.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(rig.panel.messages.first().body, message);
}

void TestProgramFlow::endlessLoopRunsUntilCancel()
{
    SendRig rig;
    rig.program(split("N10 A|(LOOP 10,0)|B"));
    bool pressed = false;
    // The listener runs as virtual time advances and presses Escape only once, after 500 bytes
    // have been written.
    rig.clock.addListener([&rig, &pressed] {
        if (!pressed && rig.link && rig.link->bytesWritten() >= 500)
            rig.panel.escapePending = pressed = true;
    });
    QCOMPARE(rig.send(), SendOutcome::Cancelled);
    // "N10 A" plus CR LF is 7 bytes, so 40 copies make 280 bytes. That is under 500, so all 40 are
    // certainly sent before the cancel.
    QVERIFY(rig.wire().startsWith(crlf(QStringList(40, QStringLiteral("N10 A")))));
    QVERIFY(!rig.wire().contains('B'));
    // The next send starts with a fresh loop state.
    rig.program(split("N10 A|(LOOP 10,1)|B"));
    // Clearing the spy makes waitEnded wait for this send's signal instead of the old one.
    rig.ended.clear();
    // The wire keeps everything written so far, so only the bytes after this offset belong to the
    // new send.
    const qint64 before = rig.wire().size();
    QCOMPARE(rig.send(), SendOutcome::Finished);
    QCOMPARE(rig.wire().mid(before), crlf(split("N10 A|N10 A|B")));
}

void TestProgramFlow::byLineAppliesLoopsButNotSubprograms()
{
    SendRig rig;
    rig.program(split("N10 A|(LOOP 10,1)|M98 P2|M30|O2|M99"));
    rig.profile().SendByLine = 1;
    rig.profile().UseSubprograms = true;
    // A by-line send applies the loop but sends M98, M30, O2 and M99 as plain lines.
    QCOMPARE(rig.send(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), crlf(split("N10 A|N10 A|M98 P2|M30|O2|M99")));
}

void TestProgramFlow::blockSearch()
{
    SendRig rig;
    rig.program(split("O1|N10 A|N10.4 B|XN20|N30 M99|N40|N50"));
    ProgramFlow rules(rig.station);
    const int count = rig.doc.lineCount();
    QCOMPARE(rules.findBlock(10, count), std::optional<int>(2)); // first match wins
    QCOMPARE(rules.findBlock(20, count), std::optional<int>(4)); // N as the second character
    QCOMPARE(rules.findBlock(30, count), std::optional<int>(5)); // the M99 line itself is examined
    QCOMPARE(rules.findBlock(40, count), std::nullopt);          // but nothing after it
    rig.program(split("N1|N2"));
    // Block 2 is on the last line, which the search never examines.
    QCOMPARE(rules.findBlock(2, 2), std::nullopt); // the last line is never examined
}

QTEST_GUILESS_MAIN(TestProgramFlow)
#include "tst_programflow.moc"
