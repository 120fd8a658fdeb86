// The station's profile life cycle: loading with its after-load actions, storing from the
// settings form, the machine switch, and the language; and the commands every front-end calls:
// start-up with the command line, the quiet headless set-up, Clear/Cancel, Select Start and the
// Direct File and auto-serve questions.
#include "config/IniFile.h"
#include "fakes/FakeLink.h"
#include "fakes/RecordingPanel.h"
#include "fakes/TestDir.h"
#include "station/CommandLine.h"
#include "station/LineDocument.h"
#include "station/Station.h"

#include <QtTest>

using namespace norvane;

// Each test slot that has a matching _data slot runs once per row that the _data slot adds, and
// fetches that row's columns by name with QFETCH.
class TestStation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void afterLoadActions_data();
    void afterLoadActions();
    void switchClearsUsbConverterAndCancelsSend();
    void switchIgnoredBeforeReady();
    void storeWithoutMachineGoesToDefault();
    void storeAppliesLanguageAndAutoServe();
    void failedStoreIsReportedAndKeepsProfile();
    void commandLine_data();
    void commandLine();
    void startUp_data();
    void startUp();
    void startUpPortFailureHasNoBox();
    void quietSetUpOpensNothing();
    void clearCommand_data();
    void clearCommand();
    void selectStartIsWrittenToTheMachine();
    void directFileAsksToTurnAutoServeOff();
};

namespace {
// Builds a Station over a scratch folder, a recording panel, a line document and a fake clock.
// station is declared after panel, doc and clock, so it is destroyed before them and never
// outlives the objects it was handed by reference.
struct Rig
{
    TestDir dir;
    RecordingPanel panel;
    LineDocument doc;
    FakeClock clock;
    std::unique_ptr<Station> station;

    // Points at the FakeLink made by the latest factory call. The station owns that link through
    // the returned unique_ptr. The pointer stays null until the station first asks for a link.
    FakeLink *link = nullptr;
    // Read inside the factory on every call, so setting it after construction still makes later
    // opens of that device fail (startUpPortFailureHasNoBox relies on this).
    QString deadDevice; // a port that cannot be opened

    // A null array writes no DNC.ini, which gives the "no DNC.ini" start-up row. Rig("") is not
    // null, so it writes an empty file.
    explicit Rig(const QByteArray &ini)
    {
        if (!ini.isNull())
            dir.write("DNC.ini", ini);
        station = std::make_unique<Station>(ProfileStore(dir.path()), panel, doc);
        station->setClock(&clock);
        // The lambda captures this, which is sound only because the station is a member and dies
        // with the Rig.
        station->setLinkFactory([this](const QString &device) {
            auto l = std::make_unique<FakeLink>(device, &clock);
            l->failOpen(device == deadDevice);
            link = l.get();
            return l;
        });
    }
};
// Mill is a plain machine on port 2. Lathe is auto-serve and stores WaitForSignal=0, which loading
// overrides (see afterLoadActions).
const QByteArray kIni = "[Norvane]\n"
                        "[Mill]\nCommPort=2\nAutoServe=0\n"
                        "[Lathe]\nCommPort=3\nAutoServe=1\nWaitForSignal=0\n";
} // namespace

// Lathe and Mill from kIni, one with auto serve and one without.
void TestStation::afterLoadActions_data()
{
    // clang-format off
    QTest::addColumn<QString>("machine");
    QTest::addColumn<bool>("autoServe");
    QTest::newRow("auto serve") << "Lathe" << true;
    QTest::newRow("plain machine") << "Mill" << false;
    // clang-format on
}

void TestStation::afterLoadActions()
{
    QFETCH(QString, machine);
    QFETCH(bool, autoServe);
    Rig rig(kIni);
    // read_setting_values loads the profile and then runs the after-load actions. Their effects on
    // the panel are what this test checks.
    rig.station->read_setting_values(machine);
    Station &s = *rig.station;
    QCOMPARE(s.profile().AutoServe, autoServe);
    QVERIFY(s.flags().reopen);
    QVERIFY(!rig.panel.colours.isEmpty());
    // The first status colour tells the two modes apart: blue for an auto-serve machine, red
    // otherwise.
    QCOMPARE(rig.panel.colours.first(), autoServe ? kStatusBlue : kStatusRed);
    QCOMPARE(rig.panel.viewApplied, 1);
    if (autoServe) {
        // Receiving is armed and waits for server commands: buttons off, Cancel face.
        QVERIFY(s.profile().WaitForSignal);
        QVERIFY(rig.panel.disableCount > 0);
        // clearType 0 is the Cancel face and 1 is the Clear face, the same coding as the face
        // column of clearCommand_data.
        QCOMPARE(rig.panel.clearType, 0);
        QVERIFY(rig.panel.notes.contains("Waiting for Server Command"));
    } else {
        QVERIFY(rig.panel.enableCount > 0);
        QCOMPARE(rig.panel.clearType, 1);
        QVERIFY(!rig.panel.notes.contains("Waiting for Server Command"));
    }
}

void TestStation::switchClearsUsbConverterAndCancelsSend()
{
    Rig rig(kIni);
    Station &s = *rig.station;
    // Without setReady every switch is refused (see switchIgnoredBeforeReady).
    s.setReady(true);
    QVERIFY(s.switch_machine("Mill"));
    // These two are set by hand on Mill so the next switch can be seen clearing them.
    s.profile().usbConverter = true;
    s.flags().sending = true;
    QVERIFY(s.switch_machine("Lathe"));
    QCOMPARE(s.machineName(), QString("Lathe"));
    QCOMPARE(s.profile().CommPort, 3);
    QVERIFY(!s.profile().usbConverter);
    QVERIFY(!s.flags().sending);
    // An empty name only forgets the machine.
    QVERIFY(!s.switch_machine(""));
    QCOMPARE(s.machineName(), QString());
    // The port number is still Lathe's 3, so forgetting the name leaves the loaded profile in
    // place.
    QCOMPARE(s.profile().CommPort, 3);
}

void TestStation::switchIgnoredBeforeReady()
{
    Rig rig(kIni);
    QVERIFY(!rig.station->switch_machine("Lathe"));
    QCOMPARE(rig.station->machineName(), QString());
    // Ready, but the file has no Lathe section: the switch is refused.
    Rig empty("[Norvane]\n");
    empty.station->setReady(true);
    QVERIFY(!empty.station->switch_machine("Lathe"));
}

void TestStation::storeWithoutMachineGoesToDefault()
{
    // An empty DNC.ini has no machine, so storing from the form goes to a Default section. The
    // Norvane section is also created, ahead of it.
    Rig rig("");
    Station &s = *rig.station;
    SettingsForm f = s.settingsForm();
    // The port comes in as form text. "4" ends up as the integer 4, both in the file and in the
    // live profile.
    f.portText = "4";
    QVERIFY(s.set_settings(f).ok);
    const IniFile ini(rig.dir.file("DNC.ini"));
    QCOMPARE(ini.sections(), QStringList({"Norvane", "Default"}));
    QCOMPARE(ini.readInteger("Default", "CommPort", 0), 4);
    QCOMPARE(s.profile().CommPort, 4);
}

void TestStation::storeAppliesLanguageAndAutoServe()
{
    Rig rig(kIni);
    rig.dir.write("de.lang", "[Language]\nT_WAITING_FOR_SERVER_COMMAND=Warte auf Befehl\n");
    Station &s = *rig.station;
    s.setReady(true);
    s.switch_machine("Mill");
    SettingsForm f = s.settingsForm();
    f.languageFile = "de.lang";
    // Turning auto serve on through the form takes effect at once: the status turns blue and the
    // translated waiting note is shown.
    f.values.AutoServe = true;
    QVERIFY(s.set_settings(f).ok);
    QCOMPARE(s.languageFile(), QString("de.lang"));
    QCOMPARE(s.tr(T_WAITING_FOR_SERVER_COMMAND), QString("Warte auf Befehl"));
    QCOMPARE(s.tr(T_READY), QString("Ready"));
    QCOMPARE(rig.panel.colours.last(), kStatusBlue);
    QCOMPARE(rig.panel.lastNote(), QString("Warte auf Befehl"));
    QVERIFY(s.profile().AutoServe && s.profile().WaitForSignal);

    f = s.settingsForm();
    // This name selects the built-in English texts again.
    f.languageFile = "Default - English";
    QVERIFY(s.set_settings(f).ok);
    QCOMPARE(s.tr(T_WAITING_FOR_SERVER_COMMAND), QString("Waiting for Server Command"));
}

void TestStation::failedStoreIsReportedAndKeepsProfile()
{
    // With this file set_settings reports failure. The live profile must then compare equal to the
    // copy taken before the store.
    Rig rig("[Mill]\nCommBaudRate=7200\nCommPort=2\n");
    Station &s = *rig.station;
    s.setReady(true);
    s.switch_machine("Mill");
    const Profile before = s.profile();
    SettingsForm f = s.settingsForm();
    f.portText = "7";
    const StoreResult r = s.set_settings(f);
    QVERIFY(!r.ok);
    QCOMPARE(s.profile(), before);
}

void TestStation::commandLine_data()
{
    // clang-format off
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("sibling");
    // Rows show the parser's rules. "/m" or "/M" means minimised and "9" sets loadFromSibling. A
    // machine is the text after '<', up to an optional '>', with any text around it dropped. The
    // first argument left over is the file. Only the first three arguments are examined, so
    // "late.nc", the fourth, is ignored.
    QTest::addColumn<QString>("machine"); // "-" for none
    QTest::addColumn<QString>("file");
    QTest::newRow("/m and machine") << QStringList{"/m", "<Lathe>"} << true << false << "Lathe"
                                    << "";
    QTest::newRow("9 and file") << QStringList{"9", "O1.nc"} << false << true << "-"
                                << "O1.nc";
    QTest::newRow("file before machine") << QStringList{"a.nc", "<Mill", "b.nc"} << false << false << "Mill"
                                         << "a.nc";
    QTest::newRow("text around brackets") << QStringList{"x<Mill 2>y"} << false << false << "Mill 2"
                                          << "";
    QTest::newRow("only three looked at") << QStringList{"/M", "9", "<L>", "late.nc"} << true << true << "L"
                                          << "";
    QTest::newRow("first remaining is the file") << QStringList{"a.nc", "b.nc"} << false << false << "-"
                                                 << "a.nc";
    QTest::newRow("none") << QStringList{} << false << false << "-"
                          << "";
    // clang-format on
}

void TestStation::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(bool, minimised);
    QFETCH(bool, sibling);
    QFETCH(QString, machine);
    QFETCH(QString, file);
    const CommandLine c = CommandLine::parse(args);
    QCOMPARE(c.minimised, minimised);
    QCOMPARE(c.loadFromSibling, sibling);
    QCOMPARE(c.hasMachine ? c.machine : QStringLiteral("-"), machine);
    QCOMPARE(c.file, file);
}

void TestStation::startUp_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("ini");   // null: no DNC.ini
    QTest::addColumn<QStringList>("args"); // "@name": a file in the user folder
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("notLoaded"); // "@name" or empty
    // LastMachine=lathe selects [Lathe] and is reported in the section's own spelling. A
    // LastMachine that names no section, or an unknown "<Drill>", gives no machine. A bare
    // argument equal to a section name picks that machine instead of being taken as a file. A
    // missing file is returned in fileNotLoaded. Without DNC.ini the first box is titled with the
    // full ini path.
    QTest::addColumn<QString>("message");   // the first message box's title, "@" for the user folder

    const QByteArray ini = "[Norvane]\nLastMachine=lathe\n[Mill]\nCommPort=2\n[Lathe]\nCommPort=3\n";
    QTest::newRow("last machine, as listed") << ini << QStringList{} << "Lathe" << "" << "";
    QTest::newRow("first machine without LastMachine")
        << QByteArray("[Mill]\n[Lathe]\n") << QStringList{} << "Mill" << "" << "";
    QTest::newRow("LastMachine deleted") << QByteArray("[Norvane]\nLastMachine=Gone\n[Mill]\n") << QStringList{}
                                         << "" << "" << "";
    QTest::newRow("machine on the command line") << ini << QStringList{"/m", "<MILL>"} << "Mill" << "" << "";
    QTest::newRow("unknown machine on the command line") << ini << QStringList{"<Drill>"} << "" << "" << "";
    QTest::newRow("a machine's name, not a file") << ini << QStringList{"Mill"} << "Mill" << "" << "";
    QTest::newRow("file loaded") << ini << QStringList{"@O1.nc"} << "Lathe" << "" << "";
    QTest::newRow("missing file") << ini << QStringList{"@none.nc"} << "Lathe" << "@none.nc" << "";
    QTest::newRow("no DNC.ini") << QByteArray() << QStringList{"@O1.nc"} << "" << ""
                                << "Can't Find INI file @DNC.ini";
    // clang-format on
}

void TestStation::startUp()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, args);
    QFETCH(QString, machine);
    QFETCH(QString, notLoaded);
    QFETCH(QString, message);
    Rig rig(ini);
    // O1.nc is the file that the "@O1.nc" rows load successfully.
    rig.dir.write("O1.nc", "%\r\nG1X1\r\n%\r\n");
    const QString folder = rig.dir.path();
    // '@' becomes the scratch folder's path in the arguments and in both expected strings, so
    // "@O1.nc" becomes a full path.
    for (QString &a : args)
        a.replace(u'@', folder);
    Station &s = *rig.station;
    // Set before start-up so the test can check that start_up clears it.
    s.flags().sending = true;
    const Station::StartUp r = s.start_up(CommandLine::parse(args));
    QCOMPARE(s.machineName(), machine);
    QCOMPARE(r.fileNotLoaded, QString(notLoaded).replace(u'@', folder));
    QCOMPARE(rig.panel.messages.isEmpty() ? QString() : rig.panel.messages.first().title,
             QString(message).replace(u'@', folder));
    // A file named on the command line goes to the editor before the profile is loaded.
    const QString file = args.isEmpty() ? QString() : args.last();
    // Every ".nc" argument reaches the panel's loader, including the missing none.nc; the panel is
    // asked to load it anyway.
    QCOMPARE(rig.panel.loadedFiles, file.endsWith(QStringLiteral(".nc")) ? QStringList{file} : QStringList{});
    QCOMPARE(rig.panel.viewApplied, 1);
    // The language view is applied only when a DNC.ini exists, while the main view is applied in
    // every row.
    QCOMPARE(rig.panel.languageViews, ini.isNull() ? 0 : 1);
    QVERIFY(!s.flags().sending);
    // The port ends up open and the station ready in every row, even without an ini file or a
    // machine.
    QVERIFY(s.portOpen());
    QVERIFY(s.isReady());
}

void TestStation::startUpPortFailureHasNoBox()
{
    Rig rig(kIni);
    // CommPort=2 opens /dev/ttyS1, so the Mill's port fails to open.
    rig.deadDevice = "/dev/ttyS1"; // the mill's COM2
    Station &s = *rig.station;
    s.start_up(CommandLine::parse({"<Mill>"}));
    // During start-up the failure goes only to the status note, never to a message box.
    QCOMPARE(rig.panel.lastNote(), QString("Cannot Initialize Serial Port: Comm 2"));
    QVERIFY(rig.panel.messages.isEmpty());
    // Once started, a failure is told in a box.
    QVERIFY(s.isReady());
    // The same failure, once the station is ready, is also shown in a box whose body repeats the
    // note.
    s.comm_open();
    QCOMPARE(rig.panel.messages.size(), 1);
    QCOMPARE(rig.panel.messages.last().body, QString("Cannot Initialize Serial Port: Comm 2"));
    // A port refused for want of permission says how to get it.
    rig.link->denyOpen();
    s.comm_open();
    QCOMPARE(rig.panel.messages.size(), 2);
    // For a refused permission, the box body adds the device and the group to join on a second
    // line.
    QCOMPARE(
        rig.panel.messages.last().body,
        QString(
            "Cannot Initialize Serial Port: Comm 2\n/dev/ttyS1: Permission denied (join the group dialout)"));
}

void TestStation::quietSetUpOpensNothing()
{
    // CommentColor holds a value that is not a colour, and exactly one warning comes back for this
    // file.
    Rig rig("[Norvane]\nLanguageFile=de.lang\n[Mill]\nCommPort=2\nAutoServe=1\nCommentColor=no colour\n");
    rig.dir.write("de.lang", "[Language]\nT_READY=Bereit\n");
    Station &s = *rig.station;
    // Warnings are returned to the caller rather than shown. The language named under [Norvane] is
    // applied (T_READY becomes "Bereit").
    const QStringList warnings = s.load_machine_quietly("Mill");
    QCOMPARE(s.machineName(), QString("Mill"));
    QCOMPARE(s.profile().CommPort, 2);
    // AutoServe is loaded but not armed: the next lines check that nothing was opened, noted,
    // enabled or disabled.
    QVERIFY(s.profile().AutoServe);
    QCOMPARE(s.tr(T_READY), QString("Bereit"));
    QCOMPARE(warnings.size(), 1);
    // No after-load actions: nothing armed, no port, nothing on the status line.
    QVERIFY(!s.portOpen());
    QVERIFY(rig.panel.notes.isEmpty());
    QCOMPARE(rig.panel.disableCount + rig.panel.enableCount, 0);
}

void TestStation::clearCommand_data()
{
    // clang-format off
    QTest::addColumn<bool>("autoServe");
    // Clear with three lines hands the text to the front-end before emptying the editor; 2000
    // lines are emptied without being handed over. Cancel keeps the text. On an auto-serve machine
    // even the Cancel face empties the editor and shows the waiting note.
    QTest::addColumn<int>("face"); // 1 Clear, 0 Cancel
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("linesAfter");
    QTest::addColumn<bool>("kept"); // handed to the front-end before it went
    QTest::addColumn<QString>("status");
    QTest::newRow("Clear empties the editor") << false << 1 << 3 << 0 << true << "COM2 Ready";
    QTest::newRow("Clear of a long program") << false << 1 << 2000 << 0 << false << "COM2 Ready";
    QTest::newRow("Cancel keeps the text") << false << 0 << 3 << 3 << false << "COM2 Ready";
    QTest::newRow("auto serve resets and waits") << true << 0 << 3 << 0 << false << "Waiting for Server Command";
    // clang-format on
}

void TestStation::clearCommand()
{
    QFETCH(bool, autoServe);
    QFETCH(int, face);
    QFETCH(int, lines);
    QFETCH(int, linesAfter);
    QFETCH(bool, kept);
    QFETCH(QString, status);
    Rig rig(kIni);
    Station &s = *rig.station;
    s.start_up(CommandLine::parse({"<Mill>"}));
    // Set after start-up so that start-up's after-load actions ran for a plain Mill in every row.
    s.profile().AutoServe = autoServe;
    QStringList program;
    for (int i = 0; i < lines; ++i)
        program << QStringLiteral("N%1").arg(i);
    rig.doc.setLines(program);
    s.setCurrentFile(rig.dir.file("O1.nc"));
    rig.panel.set_clear_button(face);
    s.flags().sending = true;
    s.close_port(); // Clear opens a closed port again
    s.clear_command();
    QVERIFY(!s.flags().sending);
    QCOMPARE(s.flags().cancel, !autoServe); // a server is armed again at once
    QCOMPARE(rig.doc.lineCount(), linesAfter);
    QCOMPARE(rig.panel.keptTexts, kept ? QStringList{program.join(u'\n')} : QStringList{});
    // The current file is forgotten only by the Clear face on a machine without auto serve.
    QCOMPARE(s.currentFile().isEmpty(), face == 1 && !autoServe);
    QCOMPARE(rig.panel.lastNote(), status);
    QVERIFY(s.portOpen());
}

void TestStation::selectStartIsWrittenToTheMachine()
{
    Rig rig(kIni);
    Station &s = *rig.station;
    s.start_up(CommandLine::parse({"<Lathe>"}));
    // The setting is written to the current machine's section straight away. Mill's section gains
    // no key, and no box is shown.
    s.select_start_command(true);
    QVERIFY(s.profile().SelectStart);
    QCOMPARE(IniFile(rig.dir.file("DNC.ini")).readString("Lathe", "SelectStart"), QString("1"));
    s.select_start_command(false);
    QCOMPARE(IniFile(rig.dir.file("DNC.ini")).readString("Lathe", "SelectStart"), QString("0"));
    QCOMPARE(IniFile(rig.dir.file("DNC.ini")).readString("Mill", "SelectStart"), QString());
    QVERIFY(rig.panel.messages.isEmpty());
}

void TestStation::directFileAsksToTurnAutoServeOff()
{
    Rig rig(kIni);
    Station &s = *rig.station;
    // The panel's queues stand in for the user. openPaths supplies the file dialog's answer and
    // yesNoAnswers the question's answer.
    s.start_up(CommandLine::parse({"<Lathe>"})); // an auto-serve machine
    rig.dir.write("long.nc", "%\r\nG1X1\r\n%\r\n");
    rig.panel.openPaths << rig.dir.file("long.nc");
    // "No" keeps auto serve and asks for no file.
    s.send_text_command();
    QCOMPARE(rig.panel.yesNoAsked,
             QStringList{"Load File|Must Turn off Auto Serve to Load File.\nDo You Want to Turn it Off?"});
    QVERIFY(s.profile().AutoServe);
    QCOMPARE(rig.panel.openPaths.size(), 1);
    // "Yes" turns it off and streams the file; the editor is emptied.
    rig.doc.setLines({"OLD"});
    rig.panel.yesNoAnswers << true;
    s.send_text_command();
    QVERIFY(!s.profile().AutoServe);
    QVERIFY(rig.panel.openPaths.isEmpty());
    QCOMPARE(rig.doc.lineCount(), 0);
    QCOMPARE(rig.panel.fileName, rig.dir.file("long.nc"));
    QVERIFY(s.flags().directFile);
    // A file that cannot be read is told with its path.
    s.stop_command();
    QVERIFY(!s.send_direct_file(rig.dir.file("none.nc")));
    QCOMPARE(rig.panel.messages.last().body, rig.dir.file("none.nc"));
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
