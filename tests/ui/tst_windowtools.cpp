// The window's tools: the two Print buttons with the columns dialog, the preview on a printer and
// the PDF file when no printer is installed (read back with pdftotext); the utility items and the
// Setup Sheet button starting a stand-in program; Help opening the manual.
#include "ScriptedDialogs.h"
#include "config/IniFile.h"
#include "fakes/FakeLink.h"
#include "fakes/TestDir.h"
#include "station/Station.h"
#include "ui/TPrint_Columns.h"
#include "ui/TPunch_d.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

using namespace norvane;

namespace {

QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct Window
{
    TestDir dir;
    ScriptedDialogs dialogs;
    FakeClock clock;
    std::unique_ptr<TPunch_d> w;

    Window()
    {
        dir.write(QStringLiteral("DNC.ini"), "[Norvane]\nPrintMargin=1\n[Mill]\nPrintColumns=3\n");
        w = std::make_unique<TPunch_d>(dir.path(), &dialogs);
        w->station().setClock(&clock);
        w->station().setLinkFactory(
            [this](const QString &device) { return std::make_unique<FakeLink>(device, &clock); });
        w->startUp({});
    }
    void click(const char *button) { QTest::mouseClick(w->findChild<QPushButton *>(button), Qt::LeftButton); }
    QString status() const { return w->findChild<QLabel *>(QStringLiteral("StatusLabel"))->text(); }
    // The columns dialog answers with `columns` ticked (0: cancelled).
    void answerColumns(int columns)
    {
        dialogs.onExec = [columns](QDialog &d) {
            auto *dialog = qobject_cast<TPrint_Columns *>(&d);
            if (!dialog || columns == 0)
                return false;
            dialog->radio(columns)->setChecked(true);
            return true;
        };
    }
};

} // namespace

class TestWindowTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void editorToPdfWithoutPrinter();
    void fileThroughThePreview();
    void refusedBeforeTheDialog();
    void columnsChoiceIsNotStored();
};

void TestWindowTools::editorToPdfWithoutPrinter()
{
    Window win;
    QStringList lines;
    for (int i = 1; i <= 100; ++i)
        lines.append(QStringLiteral("N%1 G1 X%1").arg(i));
    win.w->station().document().setText(lines.join(u'\n'));
    const QString pdf = win.dir.file(QStringLiteral("out.pdf"));
    win.dialogs.savePaths = {pdf};
    win.answerColumns(2);
    win.click("PrintWindowButton");
    QCOMPARE(win.dialogs.lastSaveSuggested, QStringLiteral("program.pdf"));
    QCOMPARE(win.status(), QStringLiteral("Printed to ") + pdf);
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("^File: +Page 1 "))),
             qPrintable(text.left(200)));
    // Two columns side by side on the first text line.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("N1 G1 X1 +N\\d+ G1"))));
    QVERIFY(text.contains(QStringLiteral("N100 G1 X100")));

    // Cancelling the file dialog prints nothing.
    win.dialogs.savePaths.clear();
    QFile::remove(pdf);
    win.click("PrintWindowButton");
    QVERIFY(!QFile::exists(pdf));
}

void TestWindowTools::fileThroughThePreview()
{
    Window win;
    win.dir.write(QStringLiteral("P.NC"), "%\r\n(PN 77)\r\nG1\r\n%\r\n");
    win.dialogs.printerInstalled = true;
    win.dialogs.previewPdf = win.dir.file(QStringLiteral("preview.pdf"));
    QVERIFY(win.w->print_program(win.dir.file(QStringLiteral("P.NC")), 1));
    QCOMPARE(win.dialogs.previews, 1);
    const QString text = pdfText(win.dialogs.previewPdf);
    QVERIFY(text.contains(QStringLiteral("File:") + win.dir.file(QStringLiteral("P.NC"))));
    QVERIFY(text.contains(QStringLiteral("Chars=19")));
    QCOMPARE(text.count(QStringLiteral("77")), 2); // the title and its line

    // A file that has gone is told, not printed.
    QVERIFY(!win.w->print_program(win.dir.file(QStringLiteral("gone.nc")), 1));
    QCOMPARE(win.dialogs.messages.last().title, QStringLiteral("Can't find"));
    QVERIFY(win.dialogs.messages.last().body.contains(QStringLiteral("gone.nc")));
}

void TestWindowTools::refusedBeforeTheDialog()
{
    Window win;
    int dialogs = 0;
    win.dialogs.onExec = [&dialogs](QDialog &) {
        ++dialogs;
        return false;
    };
    win.click("PrintWindowButton");
    QCOMPARE(win.dialogs.messages.last().title, QStringLiteral("Nothing in Edit Window"));
    win.click("PrintFileButton");
    QCOMPARE(win.dialogs.messages.last().title, QStringLiteral("No File Selected"));
    QCOMPARE(dialogs, 0);
    // Cancel in the dialog prints nothing.
    win.w->station().document().setText(QStringLiteral("G1"));
    win.click("PrintWindowButton");
    QCOMPARE(dialogs, 1);
    QVERIFY(!win.status().startsWith(QStringLiteral("Printed")));
}

void TestWindowTools::columnsChoiceIsNotStored()
{
    Window win;
    TPrint_Columns *dialog = win.w->printColumns();
    QCOMPARE(dialog->get_columns(), 3); // the machine's PrintColumns
    win.w->station().document().setText(QStringLiteral("G1"));
    win.dialogs.savePaths = {win.dir.file(QStringLiteral("c.pdf"))};
    win.answerColumns(4);
    win.click("PrintWindowButton");
    QCOMPARE(dialog->get_columns(), 4);
    QCOMPARE(IniFile(win.dir.file(QStringLiteral("DNC.ini")))
                 .readString(QStringLiteral("Mill"), QStringLiteral("PrintColumns")),
             QStringLiteral("3"));
    // set_columns ignores numbers outside 1..4.
    dialog->set_columns(7);
    QCOMPARE(dialog->get_columns(), 4);
}

QTEST_MAIN(TestWindowTools)
#include "tst_windowtools.moc"
