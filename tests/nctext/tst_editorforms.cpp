// The editor forms: a line operation applied to exactly the selected lines of a document, the
// selection restored, queries on the caret line, and a failing transform stopping cleanly.
#include "nctext/EditorForms.h"
#include "nctext/NcWords.h"
#include "station/LineDocument.h"

#include <QtTest>

using namespace norvane;

class TestEditorForms : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void selectionRewrittenAndReselected_data();
    void selectionRewrittenAndReselected();
    void singleLineNotReselected();
    void failingTransformStops();
    void queriesReadCaretLine();
};

namespace {

QStringList program() { return {"N1 X1 Y0", "N2 X2 Y0", "N3 X3 Y0", "N4 X4 Y0", "N5 X5 Y0", "N6 X6 Y0"}; }

} // namespace

void TestEditorForms::selectionRewrittenAndReselected_data()
{
    // clang-format off
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("lines 3 to 5") << 2 << 4;
    QTest::newRow("reported backwards") << 4 << 2;
    // clang-format on
}

void TestEditorForms::selectionRewrittenAndReselected()
{
    QFETCH(int, first);
    QFETCH(int, last);
    LineDocument doc(program());
    doc.selectLines(first, last);
    const LineResult r = Rotate(doc, 90);
    QVERIFY(r.ok);
    QCOMPARE(doc.lines(), (QStringList{"N1 X1 Y0", "N2 X2 Y0", "N3 X0.0 Y3.0", "N4 X0.0 Y4.0", "N5 X0.0 Y5.0",
                                       "N6 X6 Y0"}));
    QCOMPARE(doc.selectionStartLine(), 2);
    QCOMPARE(doc.selectionEndLine(), 4);

    LineDocument replaced(program());
    replaced.selectLines(first, last);
    QCOMPARE(ReplaceValue(replaced, QStringLiteral("Y"), 7), QString());
    QCOMPARE(replaced.lines().mid(1, 5),
             (QStringList{"N2 X2 Y0", "N3 X3 Y7.0", "N4 X4 Y7.0", "N5 X5 Y7.0", "N6 X6 Y0"}));
}

void TestEditorForms::singleLineNotReselected()
{
    LineDocument doc(program());
    doc.setCaretLine(1);
    Remove(doc, QStringLiteral("Y"));
    QCOMPARE(doc.lines().mid(0, 3), (QStringList{"N1 X1 Y0", "N2 X2", "N3 X3 Y0"}));
    QVERIFY(!doc.hasSelection());
}

// Lines before the failing one stay rewritten; it and the rest are left; the error names it.
void TestEditorForms::failingTransformStops()
{
    LineDocument doc(QStringList{"X1", "X2", "G1 X", "X4"});
    doc.selectLines(0, 3);
    const LineResult r = Offset(doc, QStringLiteral("X"), 1);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(QStringLiteral("line 3:")), qPrintable(r.error));
    QCOMPARE(doc.lines(), (QStringList{"X2.", "X3.", "G1 X", "X4"}));
}

void TestEditorForms::queriesReadCaretLine()
{
    LineDocument doc(QStringList{"G1 X1", "G1 X2.5 (TOOL)", "G1 X3"});
    doc.setCaretLine(1);
    QCOMPARE(GetValue(doc, QStringLiteral("x")), 2.5);
    QVERIFY(HasAddress(doc, QStringLiteral("X")));
    QVERIFY(!HasAddress(doc, QStringLiteral("T")));
    QCOMPARE(GetComment(doc), QStringLiteral("(TOOL)"));

    LineDocument empty;
    QCOMPARE(GetValue(empty, QStringLiteral("X")), kNoValue);
    QVERIFY(!HasAddress(empty, QStringLiteral("X")));
    QCOMPARE(GetComment(empty), QString());
    StripSpaces(empty); // nothing to do, nothing to break
    QCOMPARE(empty.lineCount(), 0);
}

QTEST_GUILESS_MAIN(TestEditorForms)
#include "tst_editorforms.moc"
