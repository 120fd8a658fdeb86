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
#include "ui/TSettingsDialog.h"

#include <QAction>
#include <QDir>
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
    void utilityStartsItsProgram();
    void helpOpensTheManual();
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
    // Saving the settings stores the choice.
    win.w->ConfigurationClick();
    win.w->settingsDialog()->findChild<QPushButton *>(QStringLiteral("SaveButton"))->click();
    QCOMPARE(IniFile(win.dir.file(QStringLiteral("DNC.ini")))
                 .readString(QStringLiteral("Mill"), QStringLiteral("PrintColumns")),
             QStringLiteral("4"));
}

void TestWindowTools::utilityStartsItsProgram()
{
    Window win;
    // A stand-in program that writes down where it ran and what it was given (whole, by a
    // rename, so that the test never reads it half written).
    QDir().mkpath(win.dir.file(QStringLiteral("bin")));
    const QString record = win.dir.file(QStringLiteral("record.out"));
    win.dir.write(QStringLiteral("bin/record"),
                  "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '" + record.toLocal8Bit() + ".part' && mv '" +
                      record.toLocal8Bit() + ".part' '" + record.toLocal8Bit() + "'\n");
    QFile::setPermissions(win.dir.file(QStringLiteral("bin/record")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    win.dir.write(QStringLiteral("DNCUtilities.ini"),
                  "[Utilities]\nUtility2=Record,bin/record,1\nUtility3=Plot,/nowhere/plot\n"
                  "Utility4=Check,scripts/check.pcu\n");
    win.dir.write(QStringLiteral("A B.NC"), "G1\n");
    // Relative to the window's folder, as a user would write it in the file.
    QDir::setCurrent(win.dir.path());
    win.w = nullptr;
    win.w = std::make_unique<TPunch_d>(win.dir.path(), &win.dialogs);
    win.w->startUp({});
    QVERIFY(!win.w->utilityAction(0)->isVisible());
    QCOMPARE(win.w->utilityAction(1)->text(), QStringLiteral("Record"));
    QVERIFY(win.w->utilityAction(1)->isVisible());

    win.w->utilityAction(1)->trigger(); // kind 1 with an empty editor
    QCOMPARE(win.dialogs.messages.last().title, QStringLiteral("No File Selected"));
    QVERIFY(win.w->station().load_command(win.dir.file(QStringLiteral("A B.NC"))));
    win.w->utilityAction(1)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record) && QFileInfo(record).size() > 0, 10000);
    QFile out(record);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QStringList got = QString::fromLocal8Bit(out.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(got, (QStringList{QDir(win.dir.file(QStringLiteral("bin"))).canonicalPath(),
                               win.dir.file(QStringLiteral("A B.NC"))}));

    win.w->utilityAction(2)->trigger();
    QCOMPARE(win.dialogs.messages.last().title, QStringLiteral("Can't find"));
    QCOMPARE(win.dialogs.messages.last().body, QStringLiteral("/nowhere/plot"));
    // A script utility runs in the station's script host: one that does not compile is told.
    QDir().mkpath(win.dir.file(QStringLiteral("scripts")));
    win.dir.write(QStringLiteral("scripts/check.pcu"), "this is not ( a script\n");
    win.w->utilityAction(3)->trigger();
    QCOMPARE(win.dialogs.messages.last().title, QStringLiteral("Script Error"));
    QVERIFY2(win.dialogs.messages.last().body.startsWith(QStringLiteral("Cannot load scripts/check.pcu")),
             qPrintable(win.dialogs.messages.last().body));
    QString ran;
    win.w->setScriptRunner([&ran](const QString &path) {
        ran = path;
        return true;
    });
    win.w->utilityAction(3)->trigger();
    QCOMPARE(ran, QStringLiteral("scripts/check.pcu"));
}

void TestWindowTools::helpOpensTheManual()
{
    Window win;
    // Without a manual of the shop's own, the one of the program is opened at topic 100.
    QVERIFY(QFileInfo::exists(win.w->helpFile()));
    QVERIFY(win.w->helpFile().endsWith(QStringLiteral("/Norvane.html")));
    win.w->HelpIndexClick();
    QCOMPARE(win.dialogs.openedUrls.size(), 1);
    QCOMPARE(win.dialogs.openedUrls.first().fragment(), QStringLiteral("topic100"));
    QFile manual(win.dialogs.openedUrls.first().toLocalFile());
    QVERIFY(manual.open(QIODevice::ReadOnly));
    const QByteArray html = manual.readAll();
    QVERIFY(html.contains("id=\"topic100\""));
    QVERIFY(html.contains("id=\"topic80\""));
    win.w->showHelp(80);
    QCOMPARE(win.dialogs.openedUrls.last().fragment(), QStringLiteral("topic80"));
    // A shop's own manual in the user files folder wins.
    win.dir.write(QStringLiteral("Norvane.html"), "<html></html>");
    QCOMPARE(TPunch_d::helpFilePath(win.dir.path()), win.dir.file(QStringLiteral("Norvane.html")));
}

QTEST_MAIN(TestWindowTools)
#include "tst_windowtools.moc"
