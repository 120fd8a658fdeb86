// The main window driven headless: start-up from the command line and DNC.ini, the Clear and
// Cancel faces, the close question, language files, the machine switch, capitals typing,
// loading over unsaved text and the shortcut dropdown.
#include "ScriptedDialogs.h"
#include "config/IniFile.h"
#include "fakes/FakeLink.h"
#include "fakes/TestDir.h"
#include "receive/ReceiveEngine.h"
#include "send/SendEngine.h"
#include "station/Station.h"
#include "ui/NcEditor.h"
#include "ui/TPunch_d.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <QElapsedTimer>

#include <memory>

using namespace norvane;

namespace {
const QByteArray kIni = "[Norvane]\n"
                        "LanguageFile=Default - English\n"
                        "LastMachine=Lathe\n"
                        "PrintMargin=7\n"
                        "EditorReadOnly=0\n"
                        "[Dirs]\n"
                        "[Mill]\n"
                        "CommBaudRate=9600\n"
                        "DefaultExt=.NC\n"
                        "[Lathe]\n"
                        "CommBaudRate=4800\n"
                        "CommPort=2\n";

// A private user files folder, its scripted dialogs and the window started on them.
struct Fixture
{
    TestDir dir;
    ScriptedDialogs dialogs;
    FakeClock clock;
    FakeLink *link = nullptr;
    std::unique_ptr<TPunch_d> w;
    bool minimised = false;
    QString deadDevice; // a port whose cable is out: it cannot be opened

    void start(const QByteArray &ini, const QStringList &args = {})
    {
        if (!ini.isNull())
            dir.write(QStringLiteral("DNC.ini"), ini);
        w = std::make_unique<TPunch_d>(dir.path(), &dialogs);
        // The machines' ports are fakes: the window works as on a shop PC with its cables in.
        w->station().setClock(&clock);
        w->station().setLinkFactory([this](const QString &device) {
            auto l = std::make_unique<FakeLink>(device, &clock);
            l->failOpen(device == deadDevice);
            link = l.get();
            return l;
        });
        minimised = w->startUp(args);
    }
    template <typename T> T *child(const char *name) const
    {
        return w->findChild<T *>(QLatin1StringView(name));
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QString status() const { return child<QLabel>("StatusLabel")->text(); }
    QComboBox *machines() const { return child<QComboBox>("MachineDropdown"); }
    void chooseMachine(const QString &name) const
    {
        QComboBox *m = machines();
        m->setCurrentIndex(m->findText(name));
        Q_EMIT m->activated(m->currentIndex());
    }
    QString iniValue(const QString &section, const QString &key) const
    {
        return IniFile(dir.file(QStringLiteral("DNC.ini"))).readString(section, key);
    }
};

// Runs the window's event loop until `done` or five seconds pass; time passes on the fake clock.
template <typename F> bool until(Fixture &f, F done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) {
        QCoreApplication::processEvents();
        f.clock.advance(1000000);
    }
    return done();
}

QStringList numbered(int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QStringLiteral("N%1G1X%1").arg(i);
    return l;
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startUp_data();
    void startUp();
    void machineListRows();
    void clearAndCancelFaces();
    void clearKeepsShortProgramsOnClipboard_data();
    void clearKeepsShortProgramsOnClipboard();
    void clearUnderAutoServeResetsAndWaits();
    void closeQuery_data();
    void closeQuery();
    void languageFileAndBack();
    void machineSwitchCancelsSend();
    void keyboardRules();
    void loadAsksBeforeReplacingUnsavedText();
    void fileDroppedFromOutside();
    void selectStartMarksTheClickedLine();
    void shortcutDropdown();
    void sendStates();
    void deadPortStaysShownAndBoxesOnce();
    void focusStartsInTheEditor();
    void autoServeRoundThroughTheWindow();
    void directFileAndRenumberMenus();
};

void TestMainWindow::startUp_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("ini");   // null: no DNC.ini
    QTest::addColumn<QStringList>("args"); // "@name": a file in the user folder
    QTest::addColumn<QString>("machine");
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("message"); // the first box: title, or "title|body"
    QTest::addColumn<QString>("statusStart");

    QTest::newRow("last machine") << kIni << QStringList{} << "Lathe" << false << 0 << ""
                                  << "COM2 Ready";
    QByteArray readOnly = kIni;
    readOnly.replace("EditorReadOnly=0", "EditorReadOnly=1");
    QTest::newRow("read-only editor") << readOnly << QStringList{} << "Lathe" << false << 0 << ""
                                      << "COM2 Ready";
    QByteArray gone = kIni;
    gone.replace("LastMachine=Lathe", "LastMachine=Deleted");
    QTest::newRow("last machine deleted") << gone << QStringList{} << "" << false << 0 << ""
                                          << "COM1 Ready";
    QTest::newRow("/m with machine") << kIni << QStringList{"/m", "<Mill>"} << "Mill" << true << 0 << ""
                                     << "COM1";
    QTest::newRow("name of a machine, not a file")
        << kIni << QStringList{"Mill"} << "Mill" << false << 0 << ""
        << "COM1";
    QTest::newRow("file loaded") << kIni << QStringList{"@O1.nc"} << "Lathe" << false << 3 << ""
                                 << "COM2";
    // Told in a box with its path; the status line keeps the port's state.
    QTest::newRow("missing file reported") << kIni << QStringList{"@none.nc"} << "Lathe" << false << 0
                                           << "Can't find|@none.nc"
                                           << "COM2 Ready";
    QTest::newRow("no DNC.ini") << QByteArray() << QStringList{} << "" << false << 0
                                << "Can't Find INI file @DNC.ini"
                                << "COM1";
    QTest::newRow("empty DNC.ini") << QByteArray("") << QStringList{} << "" << false << 0 << ""
                                   << "COM1";
    QTest::newRow("malformed DNC.ini")
        << QByteArray("\xff\xfe garbage\n[[Mill\n=x\n[Lathe]\nCommBaudRate=fast\n") << QStringList{"@O1.nc"}
        << "Lathe" << false << 3 << ""
        << "COM1";
    // clang-format on
}

void TestMainWindow::startUp()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, args);
    QFETCH(QString, machine);
    QFETCH(bool, minimised);
    QFETCH(int, lines);
    QFETCH(QString, message);
    QFETCH(QString, statusStart);
    Fixture f;
    f.dir.write(QStringLiteral("O1.nc"), "%\r\nG1X1\r\n%\r\n");
    for (QString &a : args)
        if (a.startsWith(u'@'))
            a = f.dir.file(a.mid(1));
    f.start(ini, args);
    QCoreApplication::processEvents(); // what start-up leaves for the running window
    QCOMPARE(f.w->station().machineName(), machine);
    QCOMPARE(f.machines()->currentText(), machine);
    QCOMPARE(f.w->applicationTitle(), machine + QStringLiteral(" DNC"));
    QCOMPARE(f.minimised, minimised);
    QCOMPARE(f.w->editor()->lineCount(), lines);
    const auto &first = f.dialogs.messages;
    QCOMPARE(first.isEmpty()
                 ? QString()
                 : first.first().title + (message.contains(u'|') ? u'|' + first.first().body : QString()),
             QString(message).replace(u'@', f.dir.path()));
    QVERIFY2(f.status().startsWith(statusStart), qPrintable(f.status()));
    QVERIFY(!f.w->editor()->isModified());
    QCOMPARE(f.w->editor()->isReadOnly(), ini.contains("EditorReadOnly=1"));
    QCOMPARE(f.w->printMargin(), ini.contains("PrintMargin=7") ? 7 : 0);
}

void TestMainWindow::machineListRows()
{
    for (int n : {3, 20, 25}) {
        QByteArray ini = "[Norvane]\n";
        for (int i = 0; i < n; ++i)
            ini += "[M" + QByteArray::number(i) + "]\n";
        Fixture f;
        f.start(ini);
        QCOMPARE(f.machines()->count(), n);
        QCOMPARE(f.machines()->maxVisibleItems(), n <= 20 ? n + 1 : 20);
        QCOMPARE(f.machines()->currentText(), QStringLiteral("M0"));
    }
}

void TestMainWindow::clearAndCancelFaces()
{
    Fixture f;
    f.start(kIni);
    NcEditor *ed = f.w->editor();
    QPushButton *clear = f.button("ClearButton");
    f.w->ReceiveButtonClick();
    QCOMPARE(clear->text(), QStringLiteral("Cancel"));
    QVERIFY(!f.button("SendButton")->isEnabled());
    QVERIFY(!f.button("PrintWindowButton")->isEnabled());
    QVERIFY(clear->isEnabled());
    QCOMPARE(f.status(), QStringLiteral("Waiting For Data"));
    ed->document().appendLine(QStringLiteral("%"));
    ed->document().appendLine(QStringLiteral("G1X1"));

    // Cancel stops the reception and keeps what arrived.
    clear->click();
    QCOMPARE(clear->text(), QStringLiteral("Clear"));
    QVERIFY(f.button("SendButton")->isEnabled());
    QCOMPARE(ed->lineCount(), 2);
    QVERIFY(f.w->station().flags().cancel);
    QCOMPARE(f.status(), QStringLiteral("COM2 Ready"));

    // Now Clear empties the editor and forgets the file.
    clear->click();
    QCOMPARE(ed->lineCount(), 0);
    QVERIFY(f.child<QLineEdit>("FilenameDisplayBox")->text().isEmpty());
    QVERIFY(f.w->currentFile().isEmpty());
}

void TestMainWindow::clearKeepsShortProgramsOnClipboard_data()
{
    // clang-format off
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("copied");
    QTest::newRow("1999 lines") << 1999 << true;
    QTest::newRow("2000 lines") << 2000 << false;
    // clang-format on
}

void TestMainWindow::clearKeepsShortProgramsOnClipboard()
{
    QFETCH(int, lines);
    QFETCH(bool, copied);
    Fixture f;
    f.start(kIni);
    const QStringList program = numbered(lines);
    f.w->editor()->document().setLines(program);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    f.w->ClearButtonClick();
    QCOMPARE(f.w->editor()->lineCount(), 0);
    QCOMPARE(QApplication::clipboard()->text(), copied ? program.join(u'\n') : QStringLiteral("before"));
}

void TestMainWindow::clearUnderAutoServeResetsAndWaits()
{
    Fixture f;
    f.start(kIni);
    f.w->station().profile().AutoServe = true;
    f.w->editor()->document().setLines({QStringLiteral("(G*O1000)")});
    f.w->ClearButtonClick();
    QCOMPARE(f.w->editor()->lineCount(), 0);
    QCOMPARE(f.status(), QStringLiteral("Waiting for Server Command"));
    QCOMPARE(f.button("ClearButton")->text(), QStringLiteral("Cancel"));
    QVERIFY(!f.button("ReceiveButton")->isEnabled());
}

void TestMainWindow::closeQuery_data()
{
    // clang-format off
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("answer");     // 6 Yes, 7 No
    QTest::addColumn<QString>("saveTo"); // empty: the save dialog is cancelled; "@x": file in the user folder
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("saved");
    QTest::newRow("not modified: no question") << false << 0 << "" << true << false;
    QTest::newRow("No closes without saving") << true << 7 << "" << true << false;
    QTest::newRow("Yes then Cancel stays open") << true << 6 << "" << false << false;
    QTest::newRow("Yes and saving closes") << true << 6 << "@saved.nc" << true << true;
    QTest::newRow("Yes but writing fails stays open") << true << 6 << "@no/such/dir/x.nc" << false << false;
    // clang-format on
}

void TestMainWindow::closeQuery()
{
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(QString, saveTo);
    QFETCH(bool, closes);
    QFETCH(bool, saved);
    Fixture f;
    f.start(kIni, {QStringLiteral("<Mill>")});
    f.w->editor()->document().setLines({QStringLiteral("%"), QStringLiteral("G1X1")});
    f.w->editor()->setModified(modified);
    if (answer)
        f.dialogs.answers << answer;
    if (!saveTo.isEmpty())
        f.dialogs.savePaths << QString(saveTo).replace(u'@', f.dir.path());
    f.w->show();

    QCOMPARE(f.w->close(), closes);
    QCOMPARE(f.dialogs.questions.size(), modified ? 1 : 0);
    if (answer == 6) {
        // The save dialog offers the machine's extension (Mill: ".NC") and the shown file name.
        QCOMPARE(f.dialogs.lastSaveFilter, QStringLiteral("CNC files (*.NC);;All files (*)"));
        QCOMPARE(f.dialogs.lastSaveSuffix, QStringLiteral("NC"));
    }
    if (modified)
        QCOMPARE(f.dialogs.questions.first(),
                 QStringLiteral("Save Text|Text Not Saved. Do You Want to Save it?"));
    QCOMPARE(QFile::exists(f.dir.file(QStringLiteral("saved.nc"))), saved);
    if (saved)
        QCOMPARE(f.dir.read(QStringLiteral("saved.nc")), QByteArray("%\r\nG1X1\r\n"));
    // The active machine is remembered only by a close that went through.
    QCOMPARE(f.iniValue(QStringLiteral("Norvane"), QStringLiteral("LastMachine")),
             closes ? QStringLiteral("Mill") : QStringLiteral("Lathe"));
    QCOMPARE(f.w->station().flags().closing, closes);
    if (closes) {
        QCOMPARE(f.status(), QStringLiteral("Closing Norvane"));
    } else {
        // Nothing is lost: the text stays, still unsaved.
        QCOMPARE(f.w->editor()->lineCount(), 2);
        QVERIFY(f.w->editor()->isModified());
    }
    if (saveTo.contains(QStringLiteral("no/such"))) {
        QCOMPARE(f.dialogs.messages.last().title, QStringLiteral("Error writing to"));
        QVERIFY(f.dialogs.messages.last().body.contains(QStringLiteral("x.nc")));
    }
}

void TestMainWindow::languageFileAndBack()
{
    Fixture f;
    f.dir.write(QStringLiteral("de.lang"), "[Language]\nT_SEND=Senden\n");
    f.dir.write(QStringLiteral("bad.lang"), QByteArray("\x00\x01[Lang\xff\nT_SEND\n=\n", 16));
    QByteArray ini = kIni;
    ini.replace("LanguageFile=Default - English", "LanguageFile=de.lang");
    f.start(ini);
    QCOMPARE(f.button("SendButton")->text(), QStringLiteral("Senden"));
    QCOMPARE(f.button("ReceiveButton")->text(), QStringLiteral("Receive"));
    QCOMPARE(f.button("CloseButton")->text(), QStringLiteral("Close"));
    QCOMPARE(f.w->station().tr(T_SEND), QStringLiteral("Senden"));

    f.w->applyLanguage(QStringLiteral("Default - English"));
    QCOMPARE(f.button("SendButton")->text(), QStringLiteral("Send"));

    // A path of its own is used as given; garbage leaves English.
    f.w->applyLanguage(f.dir.file(QStringLiteral("de.lang")));
    QCOMPARE(f.button("SendButton")->text(), QStringLiteral("Senden"));
    f.w->applyLanguage(QStringLiteral("bad.lang"));
    QCOMPARE(f.button("SendButton")->text(), QStringLiteral("Send"));
    QCOMPARE(f.w->windowTitle(), QStringLiteral(" Norvane64 [") + f.w->folder() + u']');
}

void TestMainWindow::machineSwitchCancelsSend()
{
    Fixture f;
    f.start(kIni, {QStringLiteral("<Mill>")});
    QCOMPARE(f.w->station().profile().CommBaudRate, 9600);
    f.w->editor()->document().setLines({QStringLiteral("%"), QStringLiteral("G1X1")});
    // A send is running.
    f.w->station().flags().sending = true;
    f.w->station().flags().cancel = false;
    f.w->disable_buttons();
    f.w->set_clear_button(0);

    f.chooseMachine(QStringLiteral("Lathe"));
    QVERIFY(!f.w->station().flags().sending);
    QVERIFY(f.w->station().flags().cancel);
    QCOMPARE(f.w->editor()->lineCount(), 2); // cancelling keeps the text
    QCOMPARE(f.w->station().machineName(), QStringLiteral("Lathe"));
    QCOMPARE(f.w->station().profile().CommBaudRate, 4800);
    QCOMPARE(f.w->applicationTitle(), QStringLiteral("Lathe DNC"));
    QCOMPARE(f.button("ClearButton")->text(), QStringLiteral("Clear"));
    QVERIFY(f.button("SendButton")->isEnabled());
    QCOMPARE(f.status(), QStringLiteral("COM2 Ready"));
}

void TestMainWindow::keyboardRules()
{
    Fixture f;
    f.start(kIni);
    f.w->show();
    NcEditor *ed = f.w->editor();
    ed->setFocus();
    QTest::keyClicks(ed, QStringLiteral("g01x-1.5;(abc)"));
    QCOMPARE(ed->document().line(0), QStringLiteral("G01X-1.5;(ABC)"));
    QVERIFY(ed->isModified());
    QLineEdit *shortcut = f.child<QComboBox>("ShortcutDropdown")->lineEdit();
    shortcut->clear();
    QTest::keyClicks(shortcut, QStringLiteral("gx7"));
    QCOMPARE(shortcut->text(), QStringLiteral("GX7"));
    QCOMPARE(f.w->editor()->document().line(0), QStringLiteral("G01X-1.5;(ABC)"));

    // Escape is the Close button: the save question comes first ("No" closes), and the
    // transfer loops see the key once.
    f.dialogs.answers << 7;
    QTest::keyClick(ed, Qt::Key_Escape);
    QVERIFY(!f.w->isVisible());
    QCOMPARE(f.dialogs.questions.size(), 1);
    QVERIFY(f.w->take_escape());
    QVERIFY(!f.w->take_escape());
}

void TestMainWindow::loadAsksBeforeReplacingUnsavedText()
{
    Fixture f;
    f.dir.write(QStringLiteral("A.nc"), "%\nA\n%\n");
    f.dir.write(QStringLiteral("B.nc"), "%\nB\n%\n");
    f.start(kIni);
    auto *list = f.child<QTreeView>("FileList");
    auto *model = static_cast<QFileSystemModel *>(list->model());
    QTRY_VERIFY(model->index(f.dir.file(QStringLiteral("B.nc"))).isValid());
    QTRY_COMPARE(model->rowCount(list->rootIndex()), 3); // DNC.ini, A.nc, B.nc
    NcEditor *ed = f.w->editor();
    ed->document().setLines({QStringLiteral("MY EDITS")});
    ed->setModified(true);

    // Two selected: nothing is loaded.
    list->selectionModel()->select(model->index(f.dir.file(QStringLiteral("A.nc"))),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(model->index(f.dir.file(QStringLiteral("B.nc"))),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f.w->GetButtonClick();
    QCOMPARE(f.dialogs.messages.last().title, QStringLiteral("No File Selected"));

    // One selected, unsaved edits: "Yes" and a cancelled save keeps the edits.
    list->selectionModel()->select(model->index(f.dir.file(QStringLiteral("A.nc"))),
                                   QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    f.dialogs.answers << 6;
    f.w->GetButtonClick();
    QCOMPARE(ed->document().line(0), QStringLiteral("MY EDITS"));
    QVERIFY(ed->isModified());

    // "No" loads the file and makes it the current file.
    f.dialogs.answers << 7;
    f.w->GetButtonClick();
    QCOMPARE(ed->document().lines(), (QStringList{"%", "B", "%"}));
    QVERIFY(!ed->isModified());
    QCOMPARE(f.w->currentFile(), f.dir.file(QStringLiteral("B.nc")));
    QCOMPARE(f.child<QLineEdit>("FilenameDisplayBox")->text(), QStringLiteral("B.nc"));
}

void TestMainWindow::fileDroppedFromOutside()
{
    Fixture f;
    f.dir.write(QStringLiteral("D.nc"), "%\nDROPPED\n%\n");
    f.start(kIni);
    f.w->load_editor_file(f.dir.file(QStringLiteral("O9.nc"))); // missing: the current file stays empty
    NcEditor *ed = f.w->editor();
    ed->document().setLines({QStringLiteral("MY EDITS")});
    ed->setModified(true);
    auto drop = [&] {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(f.dir.file(QStringLiteral("D.nc")))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ed->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ed->viewport(), &dropped);
    };
    // Under auto serve, "No" to switching it off cancels the drop.
    f.w->station().profile().AutoServe = true;
    f.dialogs.answers << 7;
    drop();
    QCOMPARE(ed->document().line(0), QStringLiteral("MY EDITS"));
    f.w->station().profile().AutoServe = false;
    // Unsaved edits: "Yes" and a cancelled save keep them.
    f.dialogs.answers << 6;
    drop();
    QCOMPARE(ed->document().line(0), QStringLiteral("MY EDITS"));
    // "No": the file is shown with its name; it does not become the current file.
    f.dialogs.answers << 7;
    drop();
    QCOMPARE(ed->document().lines(), (QStringList{"%", "DROPPED", "%"}));
    QCOMPARE(f.child<QLineEdit>("FilenameDisplayBox")->text(), QStringLiteral("D.nc"));
    QVERIFY(f.w->currentFile().isEmpty());
}

void TestMainWindow::selectStartMarksTheClickedLine()
{
    Fixture f;
    f.start(kIni, {QStringLiteral("<Mill>")});
    f.w->show();
    NcEditor *ed = f.w->editor();
    ed->document().setLines(numbered(20));
    QCOMPARE(ed->document().activeLine(), -1); // off at start while Select Start is not ticked
    QAction *selectStart = nullptr;
    for (QAction *a : f.w->findChildren<QAction *>())
        if (a->text() == QStringLiteral("Select Start"))
            selectStart = a;
    QVERIFY(selectStart);
    selectStart->trigger();
    QCOMPARE(f.iniValue(QStringLiteral("Mill"), QStringLiteral("SelectStart")), QStringLiteral("1"));
    const QFontMetrics fm(ed->font());
    QTest::mouseClick(ed->viewport(), Qt::LeftButton, {}, QPoint(20, fm.height() * 5 + 2));
    QCOMPARE(ed->document().activeLine(), 5);
    QCOMPARE(ed->caretLine(), 5);
    selectStart->trigger();
    QCOMPARE(f.iniValue(QStringLiteral("Mill"), QStringLiteral("SelectStart")), QStringLiteral("0"));
    QCOMPARE(ed->document().activeLine(), -1);
}

void TestMainWindow::shortcutDropdown()
{
    Fixture f;
    QDir(f.dir.path()).mkdir(QStringLiteral("progs"));
    const QString progs = f.dir.file(QStringLiteral("progs"));
    QByteArray ini = kIni;
    const QByteArray dirs =
        "[Dirs]\nDir1=Programs," + progs.toUtf8() + "/\nbroken\nDir2=Gone,/no/such/folder/\nDir3=\n";
    const QByteArray lathe = "[Lathe]\nDefaultDir=" + progs.toUtf8() + "\n";
    ini.replace("[Dirs]\n", dirs);
    ini.replace("[Lathe]\n", lathe);
    f.start(ini);
    auto *drop = f.child<QComboBox>("ShortcutDropdown");
    QCOMPARE(drop->count(), 3);
    QCOMPARE(drop->itemText(1), QStringLiteral("PROGRAMS"));
    // The default read folder of the machine is a shortcut: it is shown and opened.
    QCOMPARE(drop->currentIndex(), 1);
    QCOMPARE(f.w->folder(), progs);

    // A shortcut whose folder is gone leaves the list and moves the dropdown to its last item.
    f.w->LevelUpButtonClick();
    QCOMPARE(f.w->folder(), QDir::cleanPath(f.dir.path()));
    QCOMPARE(drop->currentIndex(), 0);
    drop->setCurrentIndex(2);
    Q_EMIT drop->activated(2);
    QCOMPARE(f.w->folder(), QDir::cleanPath(f.dir.path()));
    QCOMPARE(drop->currentIndex(), 2);

    // The empty item shows the drives.
    drop->setCurrentIndex(0);
    Q_EMIT drop->activated(0);
    QVERIFY(f.w->folder().isEmpty());
    QCOMPARE(f.w->windowTitle(), QStringLiteral(" Norvane64 []"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

void TestMainWindow::sendStates()
{
    Fixture f;
    f.start(kIni);
    f.w->station().sender().loopTimer().setInterval(0);
    f.w->editor()->document().setLines({QStringLiteral("%"), QStringLiteral("G1 X1"), QStringLiteral("%")});
    QPushButton *clear = f.button("ClearButton");
    // The lathe waits for the machine's start signal: buttons off, Cancel face.
    f.button("SendButton")->click();
    QVERIFY(until(f, [&] { return f.w->station().flags().waitingForDC1; }));
    QCOMPARE(f.status(), QStringLiteral("Waiting For Remote Start"));
    QVERIFY(!f.button("SendButton")->isEnabled() && !f.button("ReceiveButton")->isEnabled());
    QCOMPARE(clear->text(), QStringLiteral("Cancel"));
    f.link->inputNow("\x11");
    QVERIFY(until(f, [&] { return f.status() == QLatin1StringView("Finished Sending"); }));
    QCOMPARE(f.link->written(), QByteArray("%\r\nG1 X1\r\n%\r\n\x14"));
    QVERIFY(f.button("SendButton")->isEnabled());
    QCOMPARE(clear->text(), QStringLiteral("Clear"));

    // Cancel while waiting: nothing is written and the window is ready again.
    const qint64 before = f.link->bytesWritten();
    f.button("SendButton")->click();
    QVERIFY(until(f, [&] { return f.w->station().flags().waitingForDC1; }));
    clear->click();
    QVERIFY(f.button("SendButton")->isEnabled());
    f.link->inputNow("\x11");
    for (int i = 0; i < 50; ++i) { // let the start signal be seen, if anything still waited for it
        QCoreApplication::processEvents();
        f.clock.advance(1000000);
    }
    QCOMPARE(f.link->bytesWritten(), before);
    QCOMPARE(f.w->editor()->lineCount(), 3); // Cancel keeps the program
}

void TestMainWindow::deadPortStaysShownAndBoxesOnce()
{
    Fixture f;
    f.deadDevice = QStringLiteral("/dev/ttyS5");
    f.start(kIni + "[Dead]\nCommPort=6\n");
    const QString failure = QStringLiteral("Cannot Initialize Serial Port: Comm 6");
    auto *settingsLine = f.child<QLabel>("Label1");
    QPushButton *clear = f.button("ClearButton");

    // The switch to a machine whose port fails: one box, and nothing behind or after it says
    // the port is ready.
    f.chooseMachine(QStringLiteral("Dead"));
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages.last().body, failure);
    QCOMPARE(f.dialogs.messages.last().statusBehind, failure);
    QCOMPARE(f.status(), failure);
    QCOMPARE(settingsLine->text(), QStringLiteral("Not Connected"));

    // Clear tries the port again: the status line says so, no new box.
    clear->click();
    clear->click();
    QCOMPARE(f.status(), failure);
    QCOMPARE(f.dialogs.messages.size(), 1);

    // Receive, then Cancel: the failure stays.
    f.button("ReceiveButton")->click();
    QCOMPARE(f.status(), failure);
    QCOMPARE(clear->text(), QStringLiteral("Cancel"));
    clear->click();
    QCOMPARE(f.status(), failure);
    QCOMPARE(f.dialogs.messages.size(), 1);

    // Send waits for the machine's start signal, which cannot come: it ends with the failure.
    f.w->editor()->document().setLines({QStringLiteral("%"), QStringLiteral("G1X1"), QStringLiteral("%")});
    QVERIFY(f.w->station().profile().WaitForSignal);
    f.button("SendButton")->click();
    QCOMPARE(f.status(), failure);
    QVERIFY(!f.w->station().flags().waitingForDC1);
    QVERIFY(!f.w->station().flags().sending);
    QVERIFY(f.button("SendButton")->isEnabled());
    QCOMPARE(clear->text(), QStringLiteral("Clear"));
    QCOMPARE(f.w->editor()->lineCount(), 3);
    QCOMPARE(f.link->bytesWritten(), 0);

    // The cable goes back in: the next Clear opens the port. A later failure is a new one and
    // has its box again.
    f.link->failOpen(false);
    clear->click();
    QCOMPARE(f.status(), QStringLiteral("COM6 Ready"));
    f.w->station().close_port();
    f.link->failOpen(true);
    clear->click();
    QCOMPARE(f.status(), failure);
    QCOMPARE(f.dialogs.messages.size(), 2);
}

void TestMainWindow::focusStartsInTheEditor()
{
    Fixture f;
    f.start(kIni);
    f.w->show();
    QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
    QVERIFY2(f.w->editor()->hasFocus(),
             QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    // Typing goes into the program.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("g1"));
    QCOMPARE(f.w->editor()->document().line(0), QStringLiteral("G1"));
}

void TestMainWindow::autoServeRoundThroughTheWindow()
{
    Fixture f;
    f.dir.write(QStringLiteral("PART7.NC"), "%\r\nO7\r\nG0 X0\r\n%\r\n");
    f.start(kIni + "AutoServe=1\nEndSecondPercent=1\nDefaultExt=.NC\nDefaultDir=" + f.dir.path().toUtf8() +
            "\n");
    f.w->station().sender().loopTimer().setInterval(0);
    f.w->station().receiver().finishedReceivingTimer().setInterval(0);
    QCOMPARE(f.status(), QStringLiteral("Waiting for Server Command"));
    QVERIFY(!f.button("SendButton")->isEnabled());
    QCOMPARE(f.button("ClearButton")->text(), QStringLiteral("Cancel"));

    f.link->inputNow("%\n(G*part7)\n%");
    QVERIFY(until(f, [&] { return f.w->station().flags().waitingForDC1; }));
    QCOMPARE(f.child<QLineEdit>("FilenameDisplayBox")->text(), QStringLiteral("PART7.NC"));
    QCOMPARE(f.w->editor()->document().lines(), QStringList({"%", "O7", "G0 X0", "%"}));
    f.link->inputNow("\x11");
    QVERIFY(until(f, [&] { return f.link->written().contains("G0 X0\r\n%\r\n"); }));
    QVERIFY(until(f, [&] { return f.status() == QLatin1StringView("Waiting for Server Command"); }));
    // Under auto serve the buttons stay off and the server waits again.
    QVERIFY(!f.button("ReceiveButton")->isEnabled());
    QCOMPARE(f.w->editor()->lineCount(), 0);
}

void TestMainWindow::directFileAndRenumberMenus()
{
    Fixture f;
    f.start(kIni);
    f.w->station().sender().loopTimer().setInterval(0);
    f.w->station().receiver().finishedReceivingTimer().setInterval(0);
    f.w->station().profile().WaitForSignal = false;

    // Send Text streams a file from disk; the editor stays empty.
    f.dir.write(QStringLiteral("long.nc"), "%\r\nG1 X1\r\n%\r\n");
    f.dialogs.openPaths << f.dir.file(QStringLiteral("long.nc"));
    f.w->SendTextClick();
    QVERIFY(until(f, [&] { return f.status() == QLatin1StringView("Finished Sending Direct"); }));
    QVERIFY(f.link->written().startsWith("%\r\nG1 X1\r\n%\r\n"));
    QCOMPARE(f.w->editor()->lineCount(), 0);

    // Receive Text writes the program straight into the chosen file.
    f.dialogs.savePaths << f.dir.file(QStringLiteral("in.nc"));
    f.w->CustomItem7Click();
    QCOMPARE(f.child<QLineEdit>("FilenameDisplayBox")->text(), QStringLiteral("in.nc"));
    f.link->inputNow("%\nN1 G0\n%\x14");
    QVERIFY(until(f, [&] { return f.status() == QLatin1StringView("Finished Receiving Direct"); }));
    QCOMPARE(f.dir.read(QStringLiteral("in.nc")), QByteArray("%\r\nN1 G0\r\n%\r\n"));
    QVERIFY(f.button("SendButton")->isEnabled());

    // Renumber with the machine's start and step (5 and 5 by default).
    f.w->editor()->document().setLines({QStringLiteral("G0 X0"), QStringLiteral("N99 G1 X1")});
    f.w->Renumber1Click();
    QCOMPARE(f.w->editor()->document().lines(), QStringList({"N5G0X0", "N10G1X1"})); // spacing off: blanks go
    QVERIFY(f.w->editor()->isModified());
}
