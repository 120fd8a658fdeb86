// The NC editor as a view: address colouring codes, the colours the shipped settings give it,
// keys and the clipboard reaching the document, and the view following the document (scroll
// range, active line, back to the top).
#include "config/Colour.h"
#include "config/IniFile.h"
#include "config/Profile.h"
#include "ui/AddressColours.h"
#include "ui/NcEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace norvane;

class TestNcEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void colouring_data();
    void colouring();
    void colouringOffDrawsPlainWithoutReload();
    void shippedSettingsUseColoursTheEditorShows_data();
    void shippedSettingsUseColoursTheEditorShows();
    void onlyUserEditsSetModified();
    void typingEditsAndUndo();
    void viewFollowsDocument();
};

namespace {
// Red, lime, blue and white in blue-green-red order.
constexpr qint32 kRed = 0x0000FF, kLime = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

QString codes(const std::vector<quint16> &h)
{
    QStringList out;
    for (quint16 c : h)
        out << QString::number(c);
    return out.join(u' ');
}
} // namespace

void TestNcEditor::colouring_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("X word red, G and Y plain") << QByteArray("G01X12.5Y3") << "0 0 0 100 100 100 100 100 0 0";
    // Comment in its style with both brackets; T inside it starts nothing; X after it in X style.
    QTest::newRow("comment, T inside, X after")
        << QByteArray("N10(TOOL 1)X5") << "0 0 0 514 514 514 514 514 514 514 514 100 100";
    QTest::newRow("lower-case x starts nothing") << QByteArray("G1x5") << "0 0 0 0";
    // Row 3 has T too but row 2 (T, bold lime on white) comes first.
    QTest::newRow("first row wins") << QByteArray("T0101") << "217 217 217 217 217";
    // A ")" outside a comment takes the line's most recent code.
    QTest::newRow("stray close bracket") << QByteArray("X1)") << "100 100 100";
    QTest::newRow("black row is plain") << QByteArray("Z9") << "0 0";
    QTest::newRow("empty line") << QByteArray("") << "";
    // clang-format on
}

void TestNcEditor::colouring()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    Profile p;
    p.UseColorHighlight = true;
    p.Address1 = QStringLiteral("X");
    p.Color1 = kRed;
    p.Address2 = QStringLiteral("T");
    p.Color2 = kLime;
    p.Bold2 = true;
    p.BackColor2 = kWhite;
    p.Address3 = QStringLiteral("T");
    p.Color3 = kBlue;
    p.Address4 = QStringLiteral("Z"); // black on black, not bold: code 0
    p.Address5 = QStringLiteral("x");
    p.CommentColor = 0xFF00FF; // fuchsia 5, bold, on blue 4: 514
    p.CommentBold = true;
    p.CommentBackColor = kBlue;
    AddressColours colours;
    colours.set_address_colors(p);
    std::vector<quint16> h;
    colours.DisplayLine(line, h);
    QCOMPARE(codes(h), expected);
}

void TestNcEditor::colouringOffDrawsPlainWithoutReload()
{
    Profile p;
    p.UseColorHighlight = true;
    p.Address1 = QStringLiteral("X");
    p.Color1 = kRed;
    NcEditor editor;
    editor.addressColours().set_address_colors(p);
    editor.document().appendLine(QStringLiteral("X1"));
    QCOMPARE(codes(editor.highlightCodes(0)), QStringLiteral("100 100"));
    editor.addressColours().setEnabled(false);
    QVERIFY(editor.highlightCodes(0).empty());
    // A profile without the box keeps the old table but draws plainly.
    p.UseColorHighlight = false;
    p.Color1 = kBlue;
    editor.addressColours().set_address_colors(p);
    QVERIFY(editor.highlightCodes(0).empty());
    QCOMPARE(editor.addressColours().entries()[0].colour, 1);
}

void TestNcEditor::shippedSettingsUseColoursTheEditorShows_data()
{
    // clang-format off
    QTest::addColumn<QString>("file");
    const QString data = QDir::cleanPath(QStringLiteral(NORVANE_TEST_DATA "/../../data"));
    QTest::newRow("sample DNC.ini") << data + QStringLiteral("/DNC.ini");
    QTest::newRow("demo DNC.ini") << data + QStringLiteral("/demo/DNC.ini");
    // clang-format on
}

void TestNcEditor::shippedSettingsUseColoursTheEditorShows()
{
    // A colour outside the editor's table draws nothing: every colour the shipped machines
    // set is black ("no colour") or one the table has.
    QFETCH(QString, file);
    const IniFile ini(file);
    QVERIFY(ini.exists());
    int checked = 0;
    for (const QString &section : ini.sections()) {
        for (const QString &key : ini.keys(section)) {
            if (!key.contains(QStringLiteral("Color"), Qt::CaseInsensitive) ||
                key.compare(QStringLiteral("UseColorHighlight"), Qt::CaseInsensitive) == 0)
                continue;
            const QString text = ini.readString(section, key);
            const auto colour = Colour::parse(text);
            QVERIFY2(colour, qPrintable(section + u'/' + key + u'=' + text));
            QVERIFY2(*colour == 0 || AddressColours::colourIndex(*colour) != 0,
                     qPrintable(section + u'/' + key + u'=' + text));
            ++checked;
        }
    }
    QVERIFY(checked > 0);
}

void TestNcEditor::onlyUserEditsSetModified()
{
    NcEditor editor;
    ProgramDocument &doc = editor.document();
    QSignalSpy modified(&editor, &NcEditor::modificationChanged);
    doc.appendLine(QStringLiteral("G1X1"));
    doc.insertLine(0, QStringLiteral("%"));
    doc.setLine(1, QStringLiteral("G1X2"));
    doc.setText(QStringLiteral("A\nB"));
    doc.setLines({QStringLiteral("%"), QStringLiteral("M30")});
    QVERIFY(!editor.isModified());
    doc.setCaretLine(1);
    QTest::keyClick(editor.viewport(), Qt::Key_End);
    QTest::keyClicks(&editor, QStringLiteral("X"));
    QVERIFY(editor.isModified());
    QCOMPARE(modified.size(), 1);
    QCOMPARE(doc.line(1), QStringLiteral("M30X"));
    editor.setModified(false);
    editor.selectAll();
    editor.cut();
    QVERIFY(editor.isModified());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("%\nM30X"));
    // Paste goes through the document's rules: CR LF lines become lines.
    QApplication::clipboard()->setText(QStringLiteral("G0\r\nM30"));
    editor.paste();
    QCOMPARE(doc.lines(), (QStringList{"G0", "M30"}));
    // Read-only: neither keys nor the clipboard change the text.
    editor.setReadOnly(true);
    QVERIFY(doc.isReadOnly());
    editor.selectAll();
    editor.cut();
    editor.paste();
    QTest::keyClicks(&editor, QStringLiteral("Z"));
    QCOMPARE(doc.lines(), (QStringList{"G0", "M30"}));
}

void TestNcEditor::typingEditsAndUndo()
{
    NcEditor editor;
    ProgramDocument &doc = editor.document();
    doc.setLines({QStringLiteral("G0X1"), QStringLiteral("M30")});
    doc.setCaretLine(0);
    QTest::keyClick(&editor, Qt::Key_End);
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, QStringLiteral("Y2"));
    QCOMPARE(doc.lines(), (QStringList{"G0X1", "Y2", "M30"}));
    QTest::keyClick(&editor, Qt::Key_Home);
    QTest::keyClick(&editor, Qt::Key_Backspace); // joins with the line above
    QCOMPARE(doc.lines(), (QStringList{"G0X1Y2", "M30"}));
    QTest::keyClick(&editor, Qt::Key_End);
    QTest::keyClick(&editor, Qt::Key_Delete); // joins with the line below
    QCOMPARE(doc.lines(), (QStringList{"G0X1Y2M30"}));
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(doc.lineCount(), 2);
    for (int i = 0; i < 4; ++i)
        editor.undo();
    QCOMPARE(doc.lines(), (QStringList{"G0X1", "M30"}));
    editor.redo();
    QCOMPARE(doc.lineCount(), 3);
    // Shift with the arrows selects; typing replaces the selection.
    doc.setCaretLine(2);
    QTest::keyClick(&editor, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&editor, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(doc.selectedText(), QStringLiteral("M3"));
    QTest::keyClicks(&editor, QStringLiteral("G"));
    QCOMPARE(doc.line(2), QStringLiteral("G0"));
}

void TestNcEditor::viewFollowsDocument()
{
    NcEditor editor;
    editor.resize(300, 200);
    editor.show();
    ProgramDocument &doc = editor.document();
    QScrollBar *v = editor.verticalScrollBar();
    // Received lines grow the scroll range; the send's active line is brought into view.
    for (int i = 0; i < 500; ++i)
        doc.appendLine(QStringLiteral("N%1 G1 X1").arg(i));
    QVERIFY(v->maximum() > 400);
    QCOMPARE(v->value(), 0);
    doc.setActiveLine(300);
    QVERIFY(v->value() <= 300 && v->value() + 5 > 300 - v->pageStep());
    // Find brings its match into view.
    QVERIFY(doc.find(QStringLiteral("N480 "), true));
    QVERIFY(v->value() <= 480 && v->value() + v->pageStep() > 480);
    // A cleared text starts at the top again.
    doc.clear();
    QCOMPARE(v->value(), 0);
    QCOMPARE(v->maximum(), 0);
}

QTEST_MAIN(TestNcEditor)
#include "tst_nceditor.moc"
