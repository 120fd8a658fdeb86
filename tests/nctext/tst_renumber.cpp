// Renumbering a program: which lines get a block number, how comments, "/", NE/END and spacing
// are treated, the start and step limits, and the pass itself (cancel, Escape, active line,
// modified mark).
#include "fakes/RecordingPanel.h"
#include "fakes/TestDir.h"
#include "nctext/Renumber.h"
#include "station/LineDocument.h"
#include "station/Station.h"

#include <QtTest>

#include <functional>

using namespace norvane;

// Registers RenumberSettings with Qt's meta-type system so that QTest::addColumn<RenumberSettings>
// and QFETCH can carry a whole settings object through each data row.
Q_DECLARE_METATYPE(norvane::RenumberSettings)

namespace {

// Start 10, step 10, spaces on, comments "(" ")" not numbered, every line eligible.
RenumberSettings example()
{
    RenumberSettings s;
    s.startText = QStringLiteral("10");
    s.incrementText = QStringLiteral("10");
    s.addSpaces = true;
    return s;
}

// Builds a variant of example() by applying one lambda to a copy. Each data row then states only
// the switches it changes and shares every other field.
RenumberSettings with(const std::function<void(RenumberSettings &)> &change)
{
    RenumberSettings s = example();
    change(s);
    return s;
}

// Each line of this program meets a different rule. In the expected rows only the fourth, sixth
// and eighth lines take a number (N10, N20, N30). The other lines come back as they were, and the
// counter does not advance for them.
const QStringList kExample = {
    QStringLiteral("%"),
    QStringLiteral("O1000 (PART)"),
    QStringLiteral("(TOOL 1)"),
    QStringLiteral("N5 G90 G0 X0Y0"),
    QStringLiteral("G1X10.F100 (CUT)"),
    QStringLiteral("/M08"),
    QStringLiteral("IF [#1 NE 0] GOTO 20"),
    QStringLiteral("N7 G0 Z5"),
};

} // namespace

// Each *_data() slot fills a table, and QtTest then runs the slot of the same name without the
// suffix once per row.
class TestRenumber : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lines_data();
    void lines();
    void limits_data();
    void limits();
    void escapeStopsThePass();
    void cancelFlagClearedAtStart();
    void activeLineAndModifiedMark();
    void stationUsesProfileAndPanel();
    void hostileLines();
};

void TestRenumber::lines_data()
{
    // clang-format off
    QTest::addColumn<RenumberSettings>("settings");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    // The three variants are built once and shared by the rows below.
    const auto spacesOff = with([](RenumberSettings &s) { s.addSpaces = false; });
    const auto existingOnly = with([](RenumberSettings &s) { s.existingOnly = true; });
    const auto includeComments = with([](RenumberSettings &s) { s.includeComments = true; });

    // Old numbers N5 and N7 are discarded and the counter runs 10, 20, 30 over the lines it
    // numbers. With spaces on, a renumbered line gets a blank between words ("X0Y0" becomes "X0
    // Y0"), and "/M08" takes its number after the slash. Lines left unnumbered, such as
    // "G1X10.F100 (CUT)", keep their spacing.
    QTest::newRow("example, spaces on")
        << example() << kExample
        << QStringList{"%", "O1000 (PART)", "(TOOL 1)", "N10 G90 G0 X0 Y0", "G1X10.F100 (CUT)", "/ N20 M08",
                       "IF [#1 NE 0] GOTO 20", "N30 G0 Z5"};
    // With spaces off, the blanks of renumbered lines are removed ("N10G90G0X0Y0"), while lines
    // that take no number keep theirs.
    QTest::newRow("example, spaces off")
        << spacesOff << kExample
        << QStringList{"%", "O1000 (PART)", "(TOOL 1)", "N10G90G0X0Y0", "G1X10.F100 (CUT)", "/N20M08",
                       "IF [#1 NE 0] GOTO 20", "N30G0Z5"};

    // Blank lines, lines starting with "$" or ":", and a line whose N is followed by a letter
    // ("NB5") are not numbered and are not rewritten at all.
    QTest::newRow("left alone: blanks, $, :, NB")
        << example() << QStringList{"   ", "\t", "$AB", ":100", "NB5 X1"}
        << QStringList{"   ", "\t", "$AB", ":100", "NB5 X1"};
    // Leading blanks, tabs and control characters go before the new number is put in front.
    QTest::newRow("leading blanks and controls dropped") << example() << QStringList{" \t\x01N5 G1"}
                                                         << QStringList{"N10 G1"};
    // With existingOnly, "G1 X5" takes no number, so the counter is still at 10 when it reaches
    // the line that already had N3.
    QTest::newRow("existing only") << existingOnly << QStringList{"G1 X5", "N3 G1 X5"}
                                   << QStringList{"G1 X5", "N10 G1 X5"};
    // With existingOnly and comments excluded, a commented line is left entirely as it was. Unlike
    // the next row, its comment is not moved.
    QTest::newRow("existing only, commented line left")
        << existingOnly << QStringList{"N4 G0 (RAPID) X5"} << QStringList{"N4 G0 (RAPID) X5"};

    // Comments excluded: the old number is dropped and the comment is moved to the end without a
    // blank, which leaves two blanks where it stood. No number is used up.
    QTest::newRow("comment excluded: number removed, comment to end")
        << example() << QStringList{"N4 G0 (RAPID) X5", "N5 (A)"} << QStringList{"G0  X5(RAPID)", "(A)"};
    QTest::newRow("unclosed comment excluded") << example() << QStringList{"G1 (OPEN"} << QStringList{"G1 (OPEN"};
    // With comments included, the comment goes to the end after a blank, and a comment-only line
    // is numbered as well.
    QTest::newRow("included comment moves to end, spaces on")
        << includeComments << QStringList{"N1 G0 (RAPID) X5", "(TOOL 1)"}
        << QStringList{"N10 G0 X5 (RAPID)", "N20 (TOOL 1)"};
    QTest::newRow("included comment, spaces off")
        << with([](RenumberSettings &s) { s.includeComments = true;
            s.addSpaces = false; })
        << QStringList{"N1 G0 (RAPID) X5"} << QStringList{"N10G0X5(RAPID)"};
    // A ")" before "(" forms no comment. The line is numbered, but only the blank after the old
    // number goes and no spacing is added.
    QTest::newRow("close before open: no comment, no spacing")
        << example() << QStringList{"N5 G1 ) X ("} << QStringList{"N10G1 ) X ("};
    // With no start character, "(A B)" is plain text and is spaced like other words, giving "( A
    // B)".
    QTest::newRow("no comment character: comments are text")
        << with([](RenumberSettings &s) { s.startCommentChar.clear(); }) << QStringList{"N5 G1 (A B)"}
        << QStringList{"N10 G1 ( A B)"};
    // A start character beginning with N would clash with block numbers, so no comments are
    // recognised: "NOTE" and "(A)" are plain text.
    QTest::newRow("comment character starting with N: no comments")
        << with([](RenumberSettings &s) { s.startCommentChar = QStringLiteral("NOTE");
            s.addSpaces = false; })
        << QStringList{"N5 G1 NOTE X1)", "N6 G1 (A)"} << QStringList{"N10G1NOTEX1)", "N20G1(A)"};
    // An empty end character falls back to ")", so "(A)" is still closed and moves to the end.
    QTest::newRow("empty end character counts as )")
        << with([](RenumberSettings &s) { s.endCommentChar.clear(), s.includeComments = true;
            s.addSpaces = false; })
        << QStringList{"N5 G1 (A) X1"} << QStringList{"N10G1X1(A)"};

    // The N inside "END" is not taken as a block number; the new number goes in front, after the
    // "/" when there is one.
    QTest::newRow("END protected") << spacesOff << QStringList{"END1", "/END"} << QStringList{"N10END1", "/N20END"};
    // Protection only stops the split at that N. With spaces on, the letters of END are still
    // separated one by one.
    QTest::newRow("END spaced like any letters") << example() << QStringList{"END1"} << QStringList{"N10 E N D1"};
    QTest::newRow("NE protected") << spacesOff << QStringList{"G1 NE5"} << QStringList{"N10G1NE5"};
    // The N of "SIN" is taken as the block number: the text before it stays and "10" is inserted
    // after it.
    QTest::newRow("only NE and END protected") << spacesOff << QStringList{"#1=SIN[30]"}
                                               << QStringList{"#1=SIN10[30]"};
    QTest::newRow("split at first N") << example() << QStringList{"G1 N5 X1"} << QStringList{"G1 N10 X1"};
    // Leading digits without an N count as the old number and are replaced.
    QTest::newRow("leading number without N") << spacesOff << QStringList{"100 G1", "G1 X5"}
                                              << QStringList{"N10G1", "N20G1X5"};
    QTest::newRow("tab in old number") << spacesOff << QStringList{"N5\tG1"} << QStringList{"N10G1"};
    // A tab after the old number is dropped with it, but a control character after the blank is
    // kept.
    QTest::newRow("control character after number kept") << spacesOff << QStringList{"N5 \x02G1"}
                                                         << QStringList{"N10\x02G1"};
    // Lower-case "n" is not a block number, so a new N10 goes in front of the unchanged text.
    QTest::newRow("lower-case n is not a block number") << spacesOff << QStringList{"n5 g1"}
                                                       << QStringList{"N10n5g1"};
    // Step 0 removes numbers instead of assigning them. Spacing still applies ("G1X5" becomes "G1
    // X5").
    QTest::newRow("step 0 removes numbers")
        << with([](RenumberSettings &s) { s.incrementText = QStringLiteral("0"); })
        << QStringList{"N5 G1X5", "G0 Z1"} << QStringList{"G1 X5", "G0 Z1"};
    // clang-format on
}

void TestRenumber::lines()
{
    QFETCH(RenumberSettings, settings);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    LineDocument doc(before);
    bool cancel = false;
    // No Escape callback is passed, so the pass runs to the end and cancel must stay false.
    renumber(doc, settings, cancel);
    QCOMPARE(doc.lines(), after);
    QVERIFY(!cancel);
}

void TestRenumber::limits_data()
{
    // clang-format off
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("after");

    // A start above 1000 is held at 1000, and the second line follows at 1010.
    QTest::newRow("start above 1000") << "5000" << "10" << QStringList{"N1000 G1", "N1010 G1"};
    QTest::newRow("negative start") << "-5" << "10" << QStringList{"N0 G1", "N10 G1"};
    // Rounding halves to even: 2.5 gives 2, 3.5 gives 4, so the second number is 2 + 4 = 6.
    QTest::newRow("halves to even") << "2.5" << "3.5" << QStringList{"N2 G1", "N6 G1"};
    // Both fields are evaluated as expressions: 2*50 = 100 and 10/2 = 5.
    QTest::newRow("expressions") << "2*50" << "10/2" << QStringList{"N100 G1", "N105 G1"};
    QTest::newRow("invalid start reads 0") << "abc" << "10" << QStringList{"N0 G1", "N10 G1"};
    // A step above 100 is held at 100: 10, then 110.
    QTest::newRow("step above 100") << "10" << "250" << QStringList{"N10 G1", "N110 G1"};
    QTest::newRow("negative step becomes 5") << "10" << "-3" << QStringList{"N10 G1", "N15 G1"};
    // A step that cannot be read counts as 0, which, as in "step 0 removes numbers", strips every
    // number.
    QTest::newRow("invalid step removes numbers") << "10" << "x" << QStringList{"G1", "G1"};
    // clang-format on
}

void TestRenumber::limits()
{
    QFETCH(QString, start);
    QFETCH(QString, step);
    QFETCH(QStringList, after);
    // One line already numbered and one without, so each row shows both the start and the step.
    LineDocument doc(QStringList{"N1 G1", "G1"});
    RenumberSettings s = example();
    s.startText = start;
    s.incrementText = step;
    bool cancel = false;
    renumber(doc, s, cancel);
    QCOMPARE(doc.lines(), after);
}

// Escape is looked at after every line except blank ones and "%"/"$"/":" lines; once pressed,
// the lines already rewritten stay and the rest are left.
void TestRenumber::escapeStopsThePass()
{
    LineDocument doc(QStringList{"%", "", "N1 G1", "O100", "N2 G1", "N3 G1"});
    int asked = 0;
    bool cancel = false;
    // The lambda counts its calls and reports Escape on the second one. "%" and the blank line are
    // not asked, "N1 G1" is renumbered, and the pass stops at "O100".
    const RenumberResult r = renumber(doc, example(), cancel, [&] { return ++asked == 2; });
    QCOMPARE(asked, 2); // after "N1 G1" and after "O100"
    QVERIFY(cancel);
    QVERIFY(r.cancelled);
    QCOMPARE(r.renumbered, 1);
    QCOMPARE(doc.lines(), (QStringList{"%", "", "N10 G1", "O100", "N2 G1", "N3 G1"}));
    // The one line rewritten before Escape still marks the document as modified.
    QVERIFY(doc.isModified());
}

void TestRenumber::cancelFlagClearedAtStart()
{
    LineDocument doc(QStringList{"N1 G1"});
    bool cancel = true; // left over from an earlier transfer
    // The flag is reset before the pass, so a stale true does not stop it at once.
    renumber(doc, example(), cancel);
    QCOMPARE(doc.line(0), QStringLiteral("N10 G1"));
}

void TestRenumber::activeLineAndModifiedMark()
{
    // None of these lines takes a number or changes, so the modified mark stays off. The caret and
    // the active line are still moved to the first line.
    LineDocument untouched(QStringList{"%", "O1", "(A)", "%"});
    untouched.setCaretLine(3);
    bool cancel = false;
    renumber(untouched, example(), cancel);
    QVERIFY(!untouched.isModified());
    QCOMPARE(untouched.caretLine(), 0);
    QCOMPARE(untouched.activeLine(), 0);

    // A line that only lost its block number is still a change the editor must offer to save.
    LineDocument numberRemoved(QStringList{"N5 G1 (A)"});
    const RenumberResult r = renumber(numberRemoved, example(), cancel);
    // The number is removed and the comment moved to the end, but the line takes no number, so
    // renumbered stays 0.
    QCOMPARE(numberRemoved.line(0), QStringLiteral("G1(A)"));
    QCOMPARE(r.renumbered, 0);
    QVERIFY(numberRemoved.isModified());
}

void TestRenumber::stationUsesProfileAndPanel()
{
    TestDir dir;
    RecordingPanel panel;
    LineDocument doc(QStringList{"N1 G1", "N2 G1"});
    // The station takes start, step and spacing from its profile and asks the recording panel for
    // Escape.
    Station station(ProfileStore(dir.path()), panel, doc);
    station.profile().RenumberStart = 100;
    station.profile().RenumberIncrement = 2;
    station.profile().AddSpaces = true;
    // A pending Escape stops the pass after the first line, which has already become N100. The
    // cancel state is kept in station.flags().
    panel.escapePending = true;
    const RenumberResult r = station.renumber_command();
    QVERIFY(r.cancelled);
    QVERIFY(station.flags().cancel);
    QCOMPARE(doc.lines(), (QStringList{"N100 G1", "N2 G1"}));
}

// Binary bytes, unbalanced brackets, lone letters and very long lines, under every combination of
// the switches: no crash, no line gained or lost, program markers untouched.
void TestRenumber::hostileLines()
{
    QString binary;
    // Every code point from 0 to 255, control characters included.
    for (int c = 0; c < 256; ++c)
        binary += QChar(c);
    const QStringList program = {binary,
                                 QStringLiteral("%"),
                                 QStringLiteral("(((("),
                                 QStringLiteral("))))N5"),
                                 QStringLiteral("N"),
                                 QStringLiteral("/"),
                                 QStringLiteral("NEND"),
                                 QStringLiteral("N5 (A"),
                                 QString(100000, u'N'),
                                 QString(100000, u'9').prepend(u'N'),
                                 QStringLiteral("\x7f\x01")};
    // The four low bits switch existingOnly, addSpaces, includeComments and an empty end
    // character, giving all 16 combinations.
    for (int combination = 0; combination < 16; ++combination) {
        RenumberSettings s = example();
        s.existingOnly = combination & 1;
        s.addSpaces = combination & 2;
        s.includeComments = combination & 4;
        if (combination & 8)
            s.endCommentChar.clear();
        LineDocument doc(program);
        bool cancel = false;
        renumber(doc, s, cancel);
        // The pass must neither add nor drop lines, and "%" at index 1 must come through
        // unchanged.
        QCOMPARE(doc.lineCount(), program.size());
        QCOMPARE(doc.line(1), QStringLiteral("%"));
    }
}

QTEST_GUILESS_MAIN(TestRenumber)
#include "tst_renumber.moc"
