// The utility items of DNCUtilities.ini and the setup-sheet launcher: field extraction, which
// items show, and what each command starts with which arguments in which folder.
#include "fakes/TestDir.h"
#include "station/Utilities.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace norvane;

// m_dir is shared by every test in this object, so files written by one test stay for the later
// ones. setupSheet therefore uses a separate folder for each row.
class TestUtilities : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void getField_data();
    void getField();
    void loading();
    void utilityCommand_data();
    void utilityCommand();
    void setupSheet_data();
    void setupSheet();

private:
    TestDir m_dir;
};

void TestUtilities::getField_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("field");
    // Builds "f1,f2,…,f102," to show the field limit: field 100 returns the rest of the value,
    // including later commas and the trailing one, and there is no field 101.
    QString many;
    for (int i = 1; i <= 102; ++i)
        many += QStringLiteral("f%1,").arg(i);
    // clang-format off
    QTest::newRow("first of three") << "Plot,/t/plot,1" << 1 << "Plot";
    QTest::newRow("second") << "Plot,/t/plot,1" << 2 << "/t/plot";
    QTest::newRow("last runs to the end") << "Plot,/t/plot,1" << 3 << "1";
    QTest::newRow("beyond the fields") << "Plot,/t/plot,1" << 4 << "";
    QTest::newRow("no comma: whole value") << "Plot" << 1 << "Plot";
    QTest::newRow("no comma: no second") << "Plot" << 2 << "";
    // Fields are numbered from 1 and split at commas. A field that is just an apostrophe stands
    // for a comma, but not when it is the first field. A missing or empty field returns an empty
    // string.
    QTest::newRow("apostrophe is a comma") << "A,',2" << 2 << ",";
    QTest::newRow("apostrophe first stays") << "',x" << 1 << "'";
    QTest::newRow("empty middle") << "A,,2" << 2 << "";
    QTest::newRow("field 100 takes the rest") << many << 100 << "f100,f101,f102,";
    QTest::newRow("no field 101") << many << 101 << "";
    // clang-format on
}

void TestUtilities::getField()
{
    QFETCH(QString, value);
    QFETCH(int, n);
    QFETCH(QString, field);
    QCOMPARE(get_field(value, n), field);
}

void TestUtilities::loading()
{
    // Keys Utility1 to Utility10 always give ten items, in key order. An item is hidden when its
    // key is missing or empty, or when its kind is not a number; the last case also adds a warning
    // naming the key. Two fields give kind 0.
    m_dir.write(QStringLiteral("DNCUtilities.ini"), "[Utilities]\n"
                                                    "Utility1=Mark,check.pcu\n"
                                                    "Utility2=\n"
                                                    "Utility3=Backplot,/opt/tools/plot,1\n"
                                                    "Utility4=Odd,/bin/true,x\n"
                                                    "Utility10=Last,/bin/true,2\n");
    QStringList warnings;
    const UtilityItems items = loadUtilities(m_dir.path(), &warnings);
    QList<bool> shown;
    for (const UtilityItem &i : items)
        shown.append(i.visible);
    QCOMPARE(shown, (QList<bool>{true, false, true, false, false, false, false, false, false, true}));
    QCOMPARE(items[0].caption, QStringLiteral("Mark"));
    QCOMPARE(items[0].kind, 0);
    QCOMPARE(items[2].command, QStringLiteral("/opt/tools/plot"));
    QCOMPARE(items[2].kind, 1);
    QCOMPARE(items[9].kind, 2);
    QCOMPARE(warnings.size(), 1); // the kind that is no number hides its item and says why
    QVERIFY(warnings.first().contains(QStringLiteral("Utility4")));
    // Loading from a folder that does not exist still returns the items, with item 0 hidden. The
    // warnings list may be omitted.
    QVERIFY(!loadUtilities(m_dir.file(QStringLiteral("none/")))[0].visible);
}

void TestUtilities::utilityCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<int>("launch");
    QTest::addColumn<QString>("program"); // relative to the test folder; or the message body
    QTest::addColumn<QStringList>("arguments");
    // A kind 1 item needs the editor's file. Kind 2 uses the selection only when exactly one file
    // is selected, otherwise the editor's file, and a message when there is neither. Kind 0 passes
    // the editor's file if there is one. A command without a folder is looked for in the program
    // folder and gets no working folder. A missing command gives a T_CANT_FIND message with its
    // path, and the setup-sheet program gets "/F" joined to the file.
    QTest::addColumn<QString>("folder");
    const int program = int(Launch::Kind::Program), script = int(Launch::Kind::Script),
              message = int(Launch::Kind::Message);
    // clang-format off
    QTest::newRow("kind 1 without a file") << "tools/plot" << 1 << "" << QStringList{} << message << "" << QStringList{} << "";
    QTest::newRow("kind 1 with the editor's file") << "tools/plot" << 1 << "/nc/A B.NC" << QStringList{} << program << "tools/plot" << QStringList{"/nc/A B.NC"} << "tools/";
    QTest::newRow("kind 2 takes the selection") << "tools/plot" << 2 << "/nc/A.NC" << QStringList{"/nc/S.NC"} << program << "tools/plot" << QStringList{"/nc/S.NC"} << "tools/";
    QTest::newRow("kind 2, two selected: editor's file") << "tools/plot" << 2 << "/nc/A.NC" << QStringList{"/1", "/2"} << program << "tools/plot" << QStringList{"/nc/A.NC"} << "tools/";
    QTest::newRow("kind 2 without either") << "tools/plot" << 2 << "" << QStringList{"/1", "/2"} << message << "" << QStringList{} << "";
    QTest::newRow("kind 0 without a file") << "tools/plot" << 0 << "" << QStringList{} << program << "tools/plot" << QStringList{} << "tools/";
    QTest::newRow("no folder: the program's own") << "view" << 0 << "/nc/A.NC" << QStringList{} << program << "prog/view" << QStringList{"/nc/A.NC"} << "";
    QTest::newRow("missing command") << "tools/none" << 0 << "/nc/A.NC" << QStringList{} << message << "tools/none" << QStringList{} << "";
    QTest::newRow("setup-sheet program gets /F") << "tools/tabrix" << 1 << "/nc/A.NC" << QStringList{} << program << "tools/tabrix" << QStringList{"/F/nc/A.NC"} << "tools/";
    QTest::newRow("script, no argument") << "check.pcu" << 1 << "/nc/A.NC" << QStringList{} << script << "prog/check.pcu" << QStringList{} << "";
    QTest::newRow(".PCU is a program") << "tools/CHECK.PCU" << 0 << "" << QStringList{} << program << "tools/CHECK.PCU" << QStringList{} << "tools/";
    // clang-format on
}

void TestUtilities::utilityCommand()
{
    QFETCH(QString, command);
    QFETCH(int, kind);
    QFETCH(QString, current);
    QFETCH(QStringList, selected);
    QFETCH(int, launch);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    // Recreated on every row. mkpath and an overwrite leave an existing folder and files as they
    // are.
    for (const char *d : {"tools", "prog"})
        QDir().mkpath(m_dir.file(QString::fromLatin1(d)));
    for (const char *f : {"tools/plot", "tools/tabrix", "tools/CHECK.PCU", "prog/view", "prog/check.pcu"})
        m_dir.write(QString::fromLatin1(f), "#!/bin/sh\n");
    const QString root = m_dir.path();
    // Commands with a folder are made absolute under the test root. A bare name stays as it is, so
    // that utilityLaunch resolves it in the program folder passed next.
    UtilityItem item{true, QStringLiteral("Item"), command.contains(u'/') ? root + command : command, kind};
    const Launch l = utilityLaunch(item, current, selected, root + QStringLiteral("prog/"));
    QCOMPARE(int(l.kind), launch);
    if (l.kind == Launch::Kind::Message) {
        // An empty program column marks the no-file case, whose message has no body. Any other
        // value is the path reported as not found.
        QCOMPARE(l.messageTitle, program.isEmpty() ? T_NO_FILE_SELECTED : T_CANT_FIND);
        QCOMPARE(l.messageBody, program.isEmpty() ? QString() : root + program);
        return;
    }
    QCOMPARE(l.program, root + program);
    QCOMPARE(l.arguments, arguments);
    QCOMPARE(l.folder, folder.isEmpty() ? QString() : root + folder);
}

void TestUtilities::setupSheet_data()
{
    QTest::addColumn<bool>("print");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("print") << true << QStringList{"/P", "/F/nc/A.NC", "/NMill 2"} << "/P \"/F/nc/A.NC\" \"/NMill 2";
    QTest::newRow("preview") << false << QStringList{"/F/nc/A.NC", "/NMill 2"} << "\"/F/nc/A.NC\" \"/NMill 2";
    // clang-format on
}

void TestUtilities::setupSheet()
{
    QFETCH(bool, print);
    QFETCH(QStringList, arguments);
    QFETCH(QString, text);
    // One folder per data tag, so the executable created in one row cannot satisfy the "not found"
    // check of another row.
    const QString folder = QStringLiteral("tabrix-") + QLatin1StringView(QTest::currentDataTag());
    const QString tabrix = m_dir.file(folder + u'/');
    // No selected file is checked before the program's existence.
    QCOMPARE(setupSheetLaunch({}, tabrix, m_dir.path(), print, "Mill 2").messageTitle, T_NO_FILE_SELECTED);
    const Launch missing = setupSheetLaunch({"/nc/A.NC"}, tabrix, m_dir.path(), print, "Mill 2");
    QCOMPARE(missing.messageTitle, T_FILE_NOT_FOUND);
    // The not-found body names the folder plus "tabrix", without the ".exe" that is then looked up
    // and launched, with the tabrix folder as working folder.
    QCOMPARE(missing.messageBody, tabrix + QStringLiteral("tabrix"));
    QDir().mkpath(tabrix);
    m_dir.write(folder + QStringLiteral("/tabrix.exe"), "#!/bin/sh\n");
    const Launch l = setupSheetLaunch({"/nc/A.NC", "/nc/B.NC"}, tabrix, m_dir.path(), print, "Mill 2");
    QCOMPARE(int(l.kind), int(Launch::Kind::Program));
    QCOMPARE(l.program, tabrix + QStringLiteral("tabrix.exe"));
    QCOMPARE(l.arguments, arguments);
    QCOMPARE(l.parameterText, text);
    QCOMPARE(l.folder, tabrix);
    // Without TabrixPath the program is looked for in the current folder; the working folder
    // is the user files folder.
    QCOMPARE(setupSheetLaunch({"/nc/A.NC"}, QString(), m_dir.path(), print, "M").messageTitle,
             T_FILE_NOT_FOUND);
}

QTEST_GUILESS_MAIN(TestUtilities)
#include "tst_utilities.moc"
