// The NC editor: address colouring codes, the colours the shipped settings give it, byte-exact
// files, and the modified mark rules.
#include "config/Colour.h"
#include "config/IniFile.h"
#include "config/Profile.h"
#include "fakes/TestDir.h"
#include "ui/AddressColours.h"
#include "ui/NcEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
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
    void filesRoundTripByteForByte_data();
    void filesRoundTripByteForByte();
    void onlyUserEditsSetModified();
    void typingEditsAndUndo();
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
    editor.appendLine(QStringLiteral("X1"));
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
    QTest::addColumn<QString>("file");
    const QString data = QDir::cleanPath(QStringLiteral(NORVANE_TEST_DATA "/../../data"));
    QTest::newRow("sample DNC.ini") << data + QStringLiteral("/DNC.ini");
    QTest::newRow("demo DNC.ini") << data + QStringLiteral("/demo/DNC.ini");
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

void TestNcEditor::filesRoundTripByteForByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lines");
    QTest::newRow("CR LF") << QByteArray("%\r\nO1000\r\nG0X1\r\n%\r\n") << 4;
    QTest::newRow("LF, no final ending") << QByteArray("%\nO1\nM30") << 3;
    QTest::newRow("Latin-1 and blank lines") << QByteArray("(\xE9\xB0\xFF)\r\n\r\n\r\nM30\r\n") << 4;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestNcEditor::filesRoundTripByteForByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, lines);
    TestDir dir;
    dir.write(QStringLiteral("in.nc"), bytes);
    NcEditor editor;
    QString error;
    QVERIFY(editor.loadFile(dir.file(QStringLiteral("in.nc")), &error));
    QCOMPARE(editor.lineCount(), lines);
    QVERIFY(!editor.isModified());
    QVERIFY(editor.saveFile(dir.file(QStringLiteral("out.nc")), &error));
    QCOMPARE(dir.read(QStringLiteral("out.nc")), bytes);
    // Saving somewhere that cannot be written reports the reason and keeps the text.
    QVERIFY(!editor.saveFile(dir.file(QStringLiteral("no/such/folder/out.nc")), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(editor.lineCount(), lines);
}

void TestNcEditor::onlyUserEditsSetModified()
{
    NcEditor editor;
    editor.appendLine(QStringLiteral("G1X1"));
    editor.insertLine(0, QStringLiteral("%"));
    editor.setLine(1, QStringLiteral("G1X2"));
    editor.setText(QStringLiteral("A\nB"));
    editor.setLines({QStringLiteral("%"), QStringLiteral("M30")});
    QVERIFY(!editor.isModified());
    editor.setCaretLine(1);
    QTest::keyClick(editor.viewport(), Qt::Key_End);
    QTest::keyClicks(&editor, QStringLiteral("X"));
    QVERIFY(editor.isModified());
    QCOMPARE(editor.line(1), QStringLiteral("M30X"));
    editor.setModified(false);
    editor.selectAll();
    editor.cut();
    QVERIFY(editor.isModified());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("%\nM30X"));
}

void TestNcEditor::typingEditsAndUndo()
{
    NcEditor editor;
    editor.setLines({QStringLiteral("G0X1"), QStringLiteral("M30")});
    editor.setCaretLine(0);
    QTest::keyClick(&editor, Qt::Key_End);
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, QStringLiteral("Y2"));
    QCOMPARE(editor.lines(), (QStringList{"G0X1", "Y2", "M30"}));
    QTest::keyClick(&editor, Qt::Key_Home);
    QTest::keyClick(&editor, Qt::Key_Backspace); // joins with the line above
    QCOMPARE(editor.lines(), (QStringList{"G0X1Y2", "M30"}));
    for (int i = 0; i < 4; ++i)
        editor.undo();
    QCOMPARE(editor.lines(), (QStringList{"G0X1", "M30"}));
    editor.redo();
    QCOMPARE(editor.lineCount(), 3);
    QVERIFY(editor.find(QStringLiteral("m30"), false));
    QCOMPARE(editor.selectedText(), QStringLiteral("M30"));
    QCOMPARE(editor.replaceAll(QStringLiteral("X"), QStringLiteral("Z"), true), 1);
    QCOMPARE(editor.line(0), QStringLiteral("G0Z1"));
    // The program's own change makes the old history meaningless: undo does nothing after it.
    editor.appendLine(QStringLiteral("%"));
    editor.undo();
    QCOMPARE(editor.line(0), QStringLiteral("G0Z1"));
}

QTEST_MAIN(TestNcEditor)
#include "tst_nceditor.moc"
