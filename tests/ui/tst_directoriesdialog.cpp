// The directory shortcuts dialog driven as a user drives it: the grid read from Dirs, Add, Edit
// and Remove through the single-shortcut dialog, the arrows, Save and Cancel, then DNC.ini and the
// main window's shortcut dropdown checked.
#include "WindowRig.h"
#include "ui/TDirectories.h"
#include "ui/TNewDirectory.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace norvane;

namespace {
// The Dirs section holds a key that is not DirN, a path with a comma in it and a line with no
// comma; the tests below expect the comma-less line to be dropped and each remaining value to
// split at its first comma.
const QByteArray kIni = "[Norvane]\n"
                        "LastMachine=Mill\n"
                        "[Dirs]\n"
                        "Jobs=Jobs,/cnc,old/\n"
                        "broken=no comma\n"
                        "Dir2=Mill programs,/nc/mill/\n"
                        "[Mill]\n"
                        "CommPort=1\n";

struct Rig : WindowRig
{
    // Set only by open(); null until then, so every helper that uses it needs open() first.
    TDirectories *d = nullptr;
    QTableWidget *grid() const { return d->findChild<QTableWidget *>("Grid"); }
    void open()
    {
        // A QVERIFY failing here returns only from open(), so the calling test goes on and fails
        // at its next use of d.
        w->DirectoriesClick();
        d = w->directoriesDialog();
        QVERIFY(d->isVisible());
    }
    QStringList shortcutItems() const
    {
        // The dropdown lists an empty first entry, then each shortcut's description in upper case.
        auto *c = w->findChild<QComboBox *>(QStringLiteral("ShortcutDropdown"));
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    void click(const char *name) const { d->findChild<QAbstractButton *>(QLatin1StringView(name))->click(); }
    // Fills the single-shortcut dialog that Add or Edit opened and presses OK.
    void enter(const QString &description, const QString &path) const
    {
        TNewDirectory *n = d->newDirectory();
        QVERIFY(n->isVisible());
        auto *desc = n->findChild<QLineEdit *>("DescriptionEdit");
        // Clearing first matters for Edit, which opens with the row's current text filled in.
        desc->clear();
        QTest::keyClicks(desc, description);
        auto *p = n->findChild<QLineEdit *>("PathEdit");
        p->clear();
        QTest::keyClicks(p, path);
        // Return in the path field stands for OK, so the dialog must be hidden afterwards.
        QTest::keyClick(p, Qt::Key_Return);
        QVERIFY(!n->isVisible());
    }
};
} // namespace

class TestDirectoriesDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gridAndDropdownFromTheFile();
    void elevenShortcuts();
    void addEditRemoveAndSave();
    void cancelKeepsEditsButUndoesAMove();
    void arrowsAtTheEnds();
};

void TestDirectoriesDialog::gridAndDropdownFromTheFile()
{
    Rig r;
    r.start(kIni);
    r.open();
    // "Jobs=Jobs,/cnc,old/" gives description Jobs and path "/cnc,old/", and "broken" gives no row
    // at all.
    QCOMPARE(r.d->rows(), (QList<DirShortcut>{{"Jobs", "/cnc,old/"}, {"Mill programs", "/nc/mill/"}}));
    QCOMPARE(r.shortcutItems(), (QStringList{"", "JOBS", "MILL PROGRAMS"}));
    QCOMPARE(r.grid()->horizontalHeaderItem(1)->text(), QStringLiteral("Path"));
}

void TestDirectoriesDialog::elevenShortcuts()
{
    Rig r;
    QByteArray ini = "[Norvane]\n[Dirs]\n";
    for (int i = 1; i <= 11; ++i)
        ini += "Dir" + QByteArray::number(i) + "=D" + QByteArray::number(i) + ",/d" + QByteArray::number(i) +
               "/\n";
    r.start(ini + "[Mill]\n");
    auto *c = r.w->findChild<QComboBox *>(QStringLiteral("ShortcutDropdown"));
    // Eleven shortcuts plus the leading empty entry make 12 items, of which the dropdown shows at
    // most 10 at once.
    QCOMPARE(c->count(), 12);
    QCOMPARE(c->maxVisibleItems(), 10);
    r.open();
    QCOMPARE(r.grid()->rowCount(), 11);
}

void TestDirectoriesDialog::addEditRemoveAndSave()
{
    Rig r;
    r.start(kIni);
    r.open();
    // Add: a description cannot take a comma; the folder gets its slash.
    r.click("AddButton");
    QCOMPARE(r.d->newDirectory()->windowTitle(), QStringLiteral("Add Shortcut"));
    // "Lathe, old" is stored as "Lathe old" and "/nc/lathe" as "/nc/lathe/", as the check after
    // Remove shows.
    r.enter("Lathe, old", "/nc/lathe");
    // Edit the first row; Browse chooses the folder.
    r.grid()->selectRow(0);
    r.click("EditButton");
    QCOMPARE(r.d->newDirectory()->windowTitle(), QStringLiteral("Edit Shortcut"));
    QCOMPARE(r.d->newDirectory()->findChild<QLineEdit *>("PathEdit")->text(), QStringLiteral("/cnc,old/"));
    // The scripted folder is the answer the next chooseFolder call returns, so it must be queued
    // before Browse is clicked.
    r.dialogs.folderPaths << QStringLiteral("/cnc/new");
    r.d->newDirectory()->findChild<QAbstractButton *>("BrowseButton")->click();
    QCOMPARE(r.d->newDirectory()->findChild<QLineEdit *>("PathEdit")->text(), QStringLiteral("/cnc/new/"));
    r.d->newDirectory()->accept();
    // Remove the second row.
    r.grid()->selectRow(1);
    r.click("RemoveButton");
    QCOMPARE(r.d->rows(), (QList<DirShortcut>{{"Jobs", "/cnc/new/"}, {"Lathe old", "/nc/lathe/"}}));
    QCOMPARE(r.shortcutItems(), (QStringList{"", "JOBS", "MILL PROGRAMS"})); // not before Save

    r.click("SaveButton");
    QVERIFY(!r.d->isVisible());
    // Save rewrites Dirs as Dir1, Dir2 in grid order, dropping the "Jobs" key and the broken line,
    // and leaves the other sections byte for byte.
    QCOMPARE(r.ini(), QByteArray("[Norvane]\nLastMachine=Mill\n[Dirs]\nDir1=Jobs,/cnc/new/\n"
                                 "Dir2=Lathe old,/nc/lathe/\n[Mill]\nCommPort=1\n"));
    QCOMPARE(r.shortcutItems(), (QStringList{"", "JOBS", "LATHE OLD"}));
}

void TestDirectoriesDialog::cancelKeepsEditsButUndoesAMove()
{
    Rig r;
    r.start(kIni);
    r.open();
    r.click("AddButton");
    r.enter("New", "/new/");
    r.click("CancelButton");
    QCOMPARE(r.ini(), kIni);
    // The added row stays in the grid until a Save, a reload or a restart.
    r.open();
    // The two rows from the file plus the cancelled "New" row.
    QCOMPARE(r.grid()->rowCount(), 3);
    r.grid()->selectRow(1);
    r.click("UpButton");
    QCOMPARE(r.d->rows().first().description, QStringLiteral("Mill programs"));
    // Escape acts as Cancel; because a row was moved, the grid is reloaded from the file, which
    // also loses the added row.
    QTest::keyClick(r.d, Qt::Key_Escape);
    QVERIFY(!r.d->isVisible());
    // After a move, Cancel puts the grid back as the file has it.
    QCOMPARE(r.d->rows(), (QList<DirShortcut>{{"Jobs", "/cnc,old/"}, {"Mill programs", "/nc/mill/"}}));
    QVERIFY(!r.d->reordered());
    QCOMPARE(r.ini(), kIni);
}

void TestDirectoriesDialog::arrowsAtTheEnds()
{
    Rig r;
    r.start(kIni);
    r.open();
    const QList<DirShortcut> before = r.d->rows();
    r.grid()->selectRow(0);
    // Up on the first row and Down on the last row are both no-ops.
    r.click("UpButton");
    r.grid()->selectRow(1);
    r.click("DownButton");
    QCOMPARE(r.d->rows(), before);
    // Row 1 is still selected, so Up swaps it with row 0 and the selection follows it.
    r.click("UpButton");
    QCOMPARE(r.d->rows().first().description, QStringLiteral("Mill programs"));
    QCOMPARE(r.grid()->currentRow(), 0);
    r.click("SaveButton");
    // Saving the new order updates the main window's dropdown straight away.
    QCOMPARE(r.shortcutItems(), (QStringList{"", "MILL PROGRAMS", "JOBS"}));
}

QTEST_MAIN(TestDirectoriesDialog)
#include "tst_directoriesdialog.moc"
