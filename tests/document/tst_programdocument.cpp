// The program text as a core document: byte-exact files, the modified-mark rule, user edits
// with undo and redo, find and replace, read-only, and the signals a view follows.
#include "document/ProgramDocument.h"
#include "fakes/TestDir.h"

#include <QSignalSpy>
#include <QtTest>

using namespace norvane;

class TestProgramDocument : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void filesRoundTripByteForByte_data();
    void filesRoundTripByteForByte();
    void onlyUserEditsSetModified();
    void editsUndoAndRedo();
    void pastedTextBecomesLines_data();
    void pastedTextBecomesLines();
    void findAndReplace();
    void readOnlyRefusesUserEdits();
    void viewsAreTold();
};

void TestProgramDocument::filesRoundTripByteForByte_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("lines"); // joined by "|"
    QTest::newRow("CR LF") << QByteArray("%\r\nO1000\r\nG0X1\r\n%\r\n") << QByteArray("%|O1000|G0X1|%");
    QTest::newRow("LF, no final ending") << QByteArray("%\nO1\nM30") << QByteArray("%|O1|M30");
    QTest::newRow("Latin-1 and blank lines")
        << QByteArray("(\xE9\xB0\xFF)\r\n\r\n\r\nM30\r\n") << QByteArray("(\xE9\xB0\xFF)|||M30");
    // A lone CR is part of the line it is in, so it survives a load and a save.
    QTest::newRow("lone CR, last line") << QByteArray("G1\r\nM30\r") << QByteArray("G1|M30\r");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // clang-format on
}

void TestProgramDocument::filesRoundTripByteForByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, lines);
    TestDir dir;
    dir.write(QStringLiteral("in.nc"), bytes);
    ProgramDocument doc;
    doc.setModified(true);
    QString error;
    QVERIFY(doc.loadFile(dir.file(QStringLiteral("in.nc")), &error));
    QCOMPARE(doc.text().toLatin1().replace('\n', '|'), lines);
    const int count = doc.lineCount();
    QVERIFY(!doc.isModified());
    QVERIFY(doc.saveFile(dir.file(QStringLiteral("out.nc")), &error));
    QCOMPARE(dir.read(QStringLiteral("out.nc")), bytes);
    // Saving somewhere that cannot be written reports the reason and keeps the text.
    QVERIFY(!doc.saveFile(dir.file(QStringLiteral("no/such/folder/out.nc")), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(doc.lineCount(), count);
    // A file that cannot be read leaves the text as it was.
    QVERIFY(!doc.loadFile(dir.file(QStringLiteral("missing.nc")), &error));
    QCOMPARE(doc.lineCount(), count);
}

void TestProgramDocument::onlyUserEditsSetModified()
{
    ProgramDocument doc;
    doc.appendLine(QStringLiteral("G1X1"));
    doc.insertLine(0, QStringLiteral("%"));
    doc.setLine(1, QStringLiteral("G1X2\nY3")); // a line never holds an ending
    QCOMPARE(doc.line(1), QStringLiteral("G1X2 Y3"));
    doc.setText(QStringLiteral("A\nB"));
    doc.setLines({QStringLiteral("%"), QStringLiteral("M30")});
    doc.clear();
    doc.setLines({QStringLiteral("%"), QStringLiteral("M30")});
    QVERIFY(!doc.isModified());
    doc.moveCaret(TextPos{1, 99}, false);
    doc.replaceSelection("X");
    QVERIFY(doc.isModified());
    QCOMPARE(doc.line(1), QStringLiteral("M30X"));
    doc.setModified(false);
    doc.selectAll();
    QCOMPARE(doc.selectedText(), QStringLiteral("%\nM30X"));
    doc.deleteSelection();
    QVERIFY(doc.isModified());
    QCOMPARE(doc.lines(), QStringList{QString()});
}

void TestProgramDocument::editsUndoAndRedo()
{
    ProgramDocument doc;
    doc.setLines({QStringLiteral("G0X1"), QStringLiteral("M30")});
    doc.moveCaret(TextPos{0, 4}, false);
    doc.replaceSelection("\n");
    doc.replaceSelection("Y");
    doc.replaceSelection("2");
    QCOMPARE(doc.lines(), (QStringList{"G0X1", "Y2", "M30"}));
    doc.moveCaret(TextPos{1, 0}, false);
    doc.deleteBackward(); // joins with the line above
    QCOMPARE(doc.lines(), (QStringList{"G0X1Y2", "M30"}));
    QCOMPARE(doc.caret(), (TextPos{0, 4}));
    doc.moveCaret(TextPos{0, 6}, false);
    doc.deleteForward(); // joins with the line below
    QCOMPARE(doc.lines(), (QStringList{"G0X1Y2M30"}));
    doc.moveCaret(TextPos{0, 99}, false);
    doc.deleteForward(); // nothing after the last line's end
    QVERIFY(!doc.isReadOnly());
    for (int i = 0; i < 5; ++i)
        doc.undo();
    QCOMPARE(doc.lines(), (QStringList{"G0X1", "M30"}));
    QCOMPARE(doc.caret(), (TextPos{0, 4}));
    QVERIFY(!doc.canUndo());
    doc.redo();
    QCOMPARE(doc.lines(), (QStringList{"G0X1", "", "M30"}));
    QCOMPARE(doc.caret(), (TextPos{1, 0}));
    // The program's own change makes the old history meaningless: undo does nothing after it.
    doc.appendLine(QStringLiteral("%"));
    QVERIFY(!doc.canUndo() && !doc.canRedo());
    doc.undo();
    QCOMPARE(doc.lines(), (QStringList{"G0X1", "", "M30", "%"}));
}

void TestProgramDocument::pastedTextBecomesLines_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("pasted");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("caretLine");
    QTest::addColumn<int>("caretCol");
    // Pasted into "G1|X1" between "G1" and "X1".
    QTest::newRow("one line") << QByteArray("Y2") << QStringList{"G1Y2X1"} << 0 << 4;
    QTest::newRow("CR LF lines") << QByteArray("Y2\r\nZ3\r\n") << QStringList{"G1Y2", "Z3", "X1"} << 2 << 0;
    QTest::newRow("cut after the CR") << QByteArray("Y2\r\nZ3\r") << QStringList{"G1Y2", "Z3X1"} << 1 << 2;
    QTest::newRow("empty") << QByteArray() << QStringList{"G1X1"} << 0 << 2;
    // clang-format on
}

void TestProgramDocument::pastedTextBecomesLines()
{
    QFETCH(QByteArray, pasted);
    QFETCH(QStringList, lines);
    QFETCH(int, caretLine);
    QFETCH(int, caretCol);
    ProgramDocument doc;
    doc.appendLine(QStringLiteral("G1X1"));
    doc.moveCaret(TextPos{0, 2}, false);
    doc.replaceSelection(pasted);
    QCOMPARE(doc.lines(), lines);
    QCOMPARE(doc.caret(), (TextPos{caretLine, caretCol}));
    doc.undo();
    QCOMPARE(doc.lines(), QStringList{"G1X1"});
}

void TestProgramDocument::findAndReplace()
{
    ProgramDocument doc;
    doc.setLines({QStringLiteral("G0 X1"), QStringLiteral("m30 x2 X3"), QStringLiteral("%")});
    QVERIFY(doc.find(QStringLiteral("x"), false));
    QCOMPARE(doc.selectionStart(), (TextPos{0, 3}));
    QVERIFY(doc.find(QStringLiteral("x"), false)); // the next one, after the selection
    QCOMPARE(doc.selectionStart(), (TextPos{1, 4}));
    QVERIFY(doc.find(QStringLiteral("X"), true));
    QCOMPARE(doc.selectionStart(), (TextPos{1, 7}));
    QVERIFY(!doc.find(QStringLiteral("X"), true));
    QVERIFY(!doc.find(QString(), false));
    // Replace replaces only a selection that matches, then moves on.
    doc.setCaretLine(0);
    QVERIFY(doc.replaceAndFind(QStringLiteral("m30"), QStringLiteral("M02"), false)); // selects first
    QVERIFY(!doc.replaceAndFind(QStringLiteral("m30"), QStringLiteral("M02"), false));
    QCOMPARE(doc.line(1), QStringLiteral("M02 x2 X3"));
    // Replace all: every match in every line, one undo step.
    QCOMPARE(doc.replaceAll(QStringLiteral("X"), QStringLiteral("U"), false), 3);
    QCOMPARE(doc.lines(), (QStringList{"G0 U1", "M02 U2 U3", "%"}));
    QCOMPARE(doc.replaceAll(QStringLiteral("Q"), QStringLiteral("U"), false), 0);
    doc.undo();
    QCOMPARE(doc.lines(), (QStringList{"G0 X1", "M02 x2 X3", "%"}));
}

void TestProgramDocument::readOnlyRefusesUserEdits()
{
    ProgramDocument doc;
    doc.setLines({QStringLiteral("G1X1")});
    doc.selectAll();
    doc.replaceSelection("Y");
    doc.setReadOnly(true);
    doc.selectAll();
    doc.replaceSelection("Z");
    doc.deleteBackward();
    doc.undo();
    QCOMPARE(doc.replaceAll(QStringLiteral("Y"), QStringLiteral("Z"), true), 0);
    QCOMPARE(doc.lines(), QStringList{"Y"});
    // The program's own changes still go through: a reception into a read-only editor.
    doc.appendLine(QStringLiteral("M30"));
    QCOMPARE(doc.lineCount(), 2);
}

void TestProgramDocument::viewsAreTold()
{
    ProgramDocument doc;
    QSignalSpy text(&doc, &ProgramDocument::textChanged);
    QSignalSpy reset(&doc, &ProgramDocument::textReset);
    QSignalSpy caret(&doc, &ProgramDocument::caretMoved);
    QSignalSpy active(&doc, &ProgramDocument::activeLineChanged);
    QSignalSpy modified(&doc, &ProgramDocument::modificationChanged);
    doc.appendLine(QStringLiteral("G1"));
    doc.appendLine(QStringLiteral("G2"));
    QCOMPARE(text.size(), 2);
    doc.setActiveLine(1);
    doc.markActiveLine(0);
    doc.setActiveLine(-1);
    QCOMPARE(active.size(), 3);
    QCOMPARE(active[0], (QVariantList{1, true}));  // the send's marker: views scroll to it
    QCOMPARE(active[1], (QVariantList{0, false})); // a click: the line is in view already
    QCOMPARE(active[2], (QVariantList{-1, false}));
    QCOMPARE(doc.activeLine(), -1);
    doc.setCaretLine(1);
    QCOMPARE(caret.takeLast(), QVariantList{true});
    doc.selectAll();
    QCOMPARE(caret.takeLast(), QVariantList{false});
    doc.replaceSelection("X");
    QCOMPARE(modified.size(), 1);
    QCOMPARE(caret.takeLast(), QVariantList{true});
    QCOMPARE(reset.size(), 0);
    doc.clear();
    QCOMPARE(reset.size(), 1);
    doc.loadBytes("%\r\n");
    QCOMPARE(reset.size(), 2);
    QCOMPARE(modified.size(), 2); // the load clears the mark
}

QTEST_APPLESS_MAIN(TestProgramDocument)
#include "tst_programdocument.moc"
