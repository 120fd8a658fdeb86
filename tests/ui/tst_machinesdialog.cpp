// The machines dialog driven as a user drives it: add (copy or new), delete, rename, reorder and
// close, then DNC.ini, the main window's machine list and the active machine checked; names that
// clash refused; the reorder rebuild keeping what it does not move.
#include "WindowRig.h"
#include "fakes/SmallDisk.h"
#include "ui/TMachines.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

using namespace norvane;

namespace {
// Fixture DNC.ini with a leading comment, the Norvane and Dirs sections, then the machines mill,
// Lathe and Default in that file order, and a comment line just above Lathe. The tests compare
// written files to these exact bytes, so editing it changes what reorderOnClose expects.
const QByteArray kIni = "; shop machines\n"
                        "[Norvane]\n"
                        "LanguageFile=Default - English\n"
                        "LastMachine=mill\n"
                        "\n"
                        "[Dirs]\n"
                        "Dir1=Jobs,/nc/\n"
                        "\n"
                        "[mill]\n"
                        "CommBaudRate=9600\n"
                        "CommPort=3\n"
                        "\n"
                        "; the lathe by the door\n"
                        "[Lathe]\n"
                        "CommBaudRate=4800\n"
                        "\n"
                        "[Default]\n"
                        "CommPort=9\n";

// Adds a handle on the machines dialog to WindowRig. Call open() before the other helpers, because
// they all reach the dialog's children through d.
struct Rig : WindowRig
{
    TMachines *d = nullptr;
    // Looked up by object name on every call, so it always sees the dialog's current list widget.
    QListWidget *list() const { return d->findChild<QListWidget *>("MachineList"); }
    void open()
    {
        // Opens the dialog through the main window's own handler, then takes the dialog the window
        // keeps. A failed QVERIFY here only returns from open(), and the test goes on after it.
        w->MachinesClick();
        d = w->machinesDialog();
        QVERIFY(d->isVisible());
    }
    void select(const QString &name) const
    {
        // If no row matches exactly, the check fails and the current row stays as it was.
        const auto found = list()->findItems(name, Qt::MatchExactly);
        QVERIFY(!found.isEmpty());
        list()->setCurrentItem(found.first());
    }
    QStringList listed() const
    {
        QStringList out;
        // Reads the rows in display order, so it shows moves made with the arrows before anything
        // is written.
        for (int i = 0; i < list()->count(); ++i)
            out << list()->item(i)->text();
        return out;
    }
    void type(const char *box, const QString &text) const
    {
        auto *e = d->findChild<QLineEdit *>(QLatin1StringView(box));
        // Clearing first makes the typed text replace what the dialog filled in; EditNameEdit
        // already shows the selected name. keyClicks sends real key events into the edit.
        e->clear();
        QTest::keyClicks(e, text);
    }
    // Matching on QAbstractButton finds push buttons and tool buttons alike.
    void click(const char *name) const { d->findChild<QAbstractButton *>(QLatin1StringView(name))->click(); }
};
} // namespace

class TestMachinesDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addCopiesTheSelectedMachineOrStartsNew_data();
    void addCopiesTheSelectedMachineOrStartsNew();
    void sameNameRefused_data();
    void sameNameRefused();
    void renameMatchesTheHeaderWhateverItsCase();
    void reorderOnClose();
    void arrowsAtTheEndsAndCloseWithoutReorderLeaveTheFile();
    void deletingTheActiveMachineChoosesTheFirst();
};

void TestMachinesDialog::addCopiesTheSelectedMachineOrStartsNew_data()
{
    QTest::addColumn<QString>("selected");
    QTest::newRow("copy of the selected machine") << "mill";
    // An empty name means select() is not called, so no row is current when Add runs.
    QTest::newRow("nothing selected") << "";
}

void TestMachinesDialog::addCopiesTheSelectedMachineOrStartsNew()
{
    QFETCH(QString, selected);
    Rig r;
    r.start(kIni);
    r.open();
    // The list follows the machine sections in file order; Norvane and Dirs are not listed.
    QCOMPARE(r.listed(), (QStringList{"mill", "Lathe", "Default"}));
    if (!selected.isEmpty())
        r.select(selected);
    // The name is typed with blanks around it; the expected "Lathe 2" shows they are trimmed off.
    r.type("AddNameEdit", " Lathe 2 ");
    // Return in the edit triggers Add as the dialog's default button, and adding closes the
    // dialog.
    QTest::keyClick(r.d->findChild<QLineEdit *>("AddNameEdit"), Qt::Key_Return); // Add is the default
    QVERIFY(!r.d->isVisible());
    QCOMPARE(r.machineItems(), (QStringList{"mill", "Lathe", "Default", "Lathe 2"}));
    const IniFile ini(r.dir.file("DNC.ini"));
    // With nothing selected, the new section gets only DefaultDir, set to the user folder. With
    // mill selected, mill's keys are copied, so CommPort is 3.
    if (selected.isEmpty()) {
        QCOMPARE(ini.keys("Lathe 2"), QStringList{"DefaultDir"});
        QCOMPARE(ini.readString("Lathe 2", "DefaultDir"), r.dir.path());
    } else {
        QCOMPARE(ini.keys("Lathe 2"), (QStringList{"CommBaudRate", "CommPort"}));
        QCOMPARE(ini.readString("Lathe 2", "CommPort"), QStringLiteral("3"));
    }
    // The active machine stays; the file keeps everything else.
    QCOMPARE(r.w->station().machineName(), QStringLiteral("mill"));
    // The new section comes after the original bytes, which stay unchanged.
    QVERIFY(r.ini().startsWith(kIni));
}

void TestMachinesDialog::sameNameRefused_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    // A different letter case, blanks around the name, and a rename onto another machine all count
    // as clashes.
    QTest::newRow("add, other case") << "AddButton"
                                     << "MILL";
    QTest::newRow("add, blanks around") << "AddButton"
                                        << " lathe ";
    QTest::newRow("rename onto another") << "RenameButton"
                                         << "default";
}

void TestMachinesDialog::sameNameRefused()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    Rig r;
    r.start(kIni);
    r.open();
    r.select("Lathe");
    // Add reads AddNameEdit and Rename reads EditNameEdit. Lathe is selected, so a rename would
    // act on it.
    r.type(button == "AddButton" ? "AddNameEdit" : "EditNameEdit", name);
    r.click(qPrintable(button));
    QCOMPARE(r.dialogs.messages.size(), 1);
    QCOMPARE(r.dialogs.messages.first().title, QStringLiteral("A machine of this name already exists"));
    QVERIFY(r.d->isVisible()); // open to put the name right
    // The file, the window's dropdown and the dialog's list all stay as they were.
    QCOMPARE(r.ini(), kIni);
    QCOMPARE(r.machineItems(), (QStringList{"mill", "Lathe", "Default"}));
    QCOMPARE(r.listed(), (QStringList{"mill", "Lathe", "Default"}));
}

void TestMachinesDialog::renameMatchesTheHeaderWhateverItsCase()
{
    Rig r;
    r.start(kIni);
    r.open();
    r.select("mill");
    // Selecting a row puts its name into the edit box.
    QCOMPARE(r.d->findChild<QLineEdit *>("EditNameEdit")->text(), QStringLiteral("mill"));
    r.type("EditNameEdit", "Mill A");
    r.click("RenameButton");
    QVERIFY(r.dialogs.messages.isEmpty());
    QCOMPARE(r.listed(), (QStringList{"Mill A", "Lathe", "Default"}));
    QCOMPARE(r.machineItems(), (QStringList{"Mill A", "Lathe", "Default"}));
    // The active machine was renamed: it stays active under its new name.
    QCOMPARE(r.w->station().machineName(), QStringLiteral("Mill A"));
    QCOMPARE(r.machines()->currentText(), QStringLiteral("Mill A"));
    // Only the header line changes; keys, blank lines and comments stay where they were.
    QByteArray expected = kIni;
    expected.replace("[mill]", "[Mill A]");
    QCOMPARE(r.ini(), expected);

    // Only the letter case of its own name: allowed.
    r.type("EditNameEdit", "MILL A");
    r.click("RenameButton");
    QCOMPARE(r.machineItems().first(), QStringLiteral("MILL A"));
    QCOMPARE(leftoverTemporaries(r.dir.path()), QStringList());
}

void TestMachinesDialog::reorderOnClose()
{
    Rig r;
    r.start(kIni);
    r.open();
    r.select("Default");
    // Two Up clicks move Default from third to first, and the selection follows it.
    r.click("UpButton");
    r.click("UpButton");
    QCOMPARE(r.listed(), (QStringList{"Default", "mill", "Lathe"}));
    QCOMPARE(r.list()->currentItem()->text(), QStringLiteral("Default"));
    QVERIFY(r.d->reordered());
    QCOMPARE(r.ini(), kIni); // nothing written before the dialog closes
    // Escape closes the dialog. The rebuild happens then, and reordered() is reset.
    QTest::keyClick(r.d, Qt::Key_Escape);
    QVERIFY(!r.d->isVisible());
    QVERIFY(!r.d->reordered());
    QCOMPARE(r.machineItems(), (QStringList{"Default", "mill", "Lathe"}));
    QCOMPARE(r.w->station().machineName(), QStringLiteral("mill"));
    // Each section moves with the comment above it. Blank lines separate sections, and the last
    // section, now Lathe, has no trailing blank. The Norvane and Dirs sections stay at the top.
    QCOMPARE(r.ini(), QByteArray("; shop machines\n"
                                 "[Norvane]\n"
                                 "LanguageFile=Default - English\n"
                                 "LastMachine=mill\n"
                                 "\n"
                                 "[Dirs]\n"
                                 "Dir1=Jobs,/nc/\n"
                                 "\n"
                                 "[Default]\n"
                                 "CommPort=9\n"
                                 "\n"
                                 "[mill]\n"
                                 "CommBaudRate=9600\n"
                                 "CommPort=3\n"
                                 "\n"
                                 "; the lathe by the door\n"
                                 "[Lathe]\n"
                                 "CommBaudRate=4800\n"));
}

void TestMachinesDialog::arrowsAtTheEndsAndCloseWithoutReorderLeaveTheFile()
{
    Rig r;
    r.start(kIni);
    // Used here only to count writes to DNC.ini.
    FailingWrites count("DNC.ini", 0, 0);
    const int before = FailingWrites::matchingWrites();
    r.open();
    r.select("mill");
    // Up on the first row and Down on the last do nothing, so reordered() stays false.
    r.click("UpButton");
    r.select("Default");
    r.click("DownButton");
    QVERIFY(!r.d->reordered());
    r.click("UpButton"); // and back down: the order is as before, but it was changed
    r.click("DownButton");
    QVERIFY(r.d->reordered());
    // Closing after a move rewrites the file, so the write count goes up, but the bytes equal
    // kIni.
    r.d->reject();
    // A rebuild in the same order changes nothing in the file.
    QCOMPARE(r.ini(), kIni);
    const int afterReorder = FailingWrites::matchingWrites();
    QVERIFY(afterReorder > before);
    r.open();
    // Closing when nothing was moved writes nothing.
    r.click("CloseButton");
    QCOMPARE(FailingWrites::matchingWrites(), afterReorder);
}

void TestMachinesDialog::deletingTheActiveMachineChoosesTheFirst()
{
    Rig r;
    r.start(kIni);
    r.open();
    // Delete with no row selected still closes the dialog.
    r.click("DeleteButton"); // nothing selected: nothing deleted
    QVERIFY(!r.d->isVisible());
    QCOMPARE(r.ini(), kIni);
    r.open();
    r.select("mill");
    // mill is the active machine. After it is deleted, the first remaining machine, Lathe, becomes
    // active with its own profile (baud rate 4800).
    r.click("DeleteButton");
    QVERIFY(!r.d->isVisible());
    QVERIFY(!IniFile(r.dir.file("DNC.ini")).hasSection("mill"));
    QCOMPARE(r.machineItems(), (QStringList{"Lathe", "Default"}));
    QCOMPARE(r.w->station().machineName(), QStringLiteral("Lathe"));
    QCOMPARE(r.w->station().profile().CommBaudRate, 4800);
    QCOMPARE(r.machines()->currentText(), QStringLiteral("Lathe"));
}

QTEST_MAIN(TestMachinesDialog)
#include "tst_machinesdialog.moc"
