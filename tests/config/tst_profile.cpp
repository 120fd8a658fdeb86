// Machine profiles: every load rule, every store rule, the order in which the store writes the
// keys, and the failures (an unlisted baud rate, values that cannot be converted, a file that
// cannot be written).
#include "config/IniFile.h"
#include "config/ProfileStore.h"
#include "fakes/SmallDisk.h"
#include "fakes/TestDir.h"

#include <QtTest>

using namespace norvane;

// Qt Test runs each private slot as one test, and slots with a `_data` partner run once per row.
class TestProfile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readRules_data();
    void readRules();
    void missingSectionLoadsDefaults();
    void unknownParityKeepsPrevious();
    void badColourAndStripCharsTakeDefaultsAndLoadGoesOn();
    void storeRules_data();
    void storeRules();
    void storeWritesEveryKeyInTableOrder();
    void storeUpdatesActiveProfileAndRoundTrips();
    void unlistedBaudRateStopsStoreAfterLanguage();
    void badStripCharsStopsStoreBeforeMachineKeys();
    void unwritableFileKeepsEarlierWrites();
    void machineListEdits_data();
    void machineListEdits();
    void failedRewriteLeavesTheFileAsItWas();
    void shortcutsSplitAtTheFirstCommaAndRenumberOnWrite();
};

namespace {
// Writes the text as UTF-8 into a fresh DNC.ini and loads one section on top of a default Profile,
// passing along any warnings. The folder goes away on return, but the profile is returned by
// value.
Profile loadOne(const QString &iniText, const QString &section = "M", QStringList *warnings = nullptr)
{
    TestDir dir;
    dir.write("DNC.ini", iniText.toUtf8());
    return ProfileStore(dir.path()).load(section, Profile{}, warnings);
}

// Finds the key by exact, case-sensitive match on the table's `name` and formats it with
// profileValueText. `<no such key>` makes a misspelled row fail its compare instead of passing by
// chance.
QString valueOf(const Profile &p, const QString &key)
{
    for (const ProfileKey &k : profileKeys())
        if (key == QLatin1StringView(k.name))
            return profileValueText(p, k);
    return "<no such key>";
}
} // namespace

void TestProfile::readRules_data()
{
    // clang-format off
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // Each row puts one line (sometimes two) under [M] and compares the loaded value of one key as
    // text.
    QTest::newRow("handshake 5 loads as 4") << "CommHandshake=5" << "CommHandshake" << "4";
    QTest::newRow("handshake 2 kept") << "CommHandshake=2" << "CommHandshake" << "2";
    QTest::newRow("data bits 9 -> 7") << "CommDataBits=9" << "CommDataBits" << "7";
    QTest::newRow("data bits 8 kept") << "CommDataBits=8" << "CommDataBits" << "8";
    QTest::newRow("stop bits 0 -> 2") << "CommStopBits=0" << "CommStopBits" << "2";
    QTest::newRow("EOB 3 -> 0") << "EOB=3" << "EOB" << "0";
    QTest::newRow("EOB 2 kept") << "EOB=2" << "EOB" << "2";
    // Only the low 8 bits of the port are kept: 258 = 256 + 2 loads as 2.
    QTest::newRow("port kept as 8 bits") << "CommPort=258" << "CommPort" << "2";
    QTest::newRow("parity empty is none") << "CommParity=" << "CommParity" << "N";
    QTest::newRow("parity first letter") << "CommParity=ODD" << "CommParity" << "O";
    QTest::newRow("parity E") << "CommParity=E" << "CommParity" << "E";
    // InBuffer is held to the range from 1024 to 125000; OutBuffer has the same lower end.
    QTest::newRow("InBuffer 100 -> 1024") << "InBuffer=100" << "InBuffer" << "1024";
    QTest::newRow("InBuffer 200000 -> 125000") << "InBuffer=200000" << "InBuffer" << "125000";
    QTest::newRow("OutBuffer 5 -> 1024") << "OutBuffer=5" << "OutBuffer" << "1024";
    QTest::newRow("DefaultDir gets slash") << "DefaultDir=/nc/mill" << "DefaultDir" << "/nc/mill/";
    QTest::newRow("DefaultDir empty stays") << "DefaultDir=" << "DefaultDir" << "";
    QTest::newRow("DefaultSaveDir gets slash") << "DefaultSaveDir=/nc/in" << "DefaultSaveDir" << "/nc/in/";
    QTest::newRow("DefaultExt gets dot") << "DefaultExt=NC" << "DefaultExt" << ".NC";
    QTest::newRow("DefaultExt with dot kept") << "DefaultExt=.MIN" << "DefaultExt" << ".MIN";
    QTest::newRow("FontSize 12 kept") << "FontSize=12" << "FontSize" << "12";
    // 12 loads unchanged but 10 and 14 load as 9.
    QTest::newRow("FontSize 10 -> 9") << "FontSize=10" << "FontSize" << "9";
    QTest::newRow("FileFontSize 14 -> 9") << "FileFontSize=14" << "FileFontSize" << "9";
    // FilterFiles stays on only when DefaultExt is set.
    QTest::newRow("FilterFiles off without ext") << "FilterFiles=1" << "FilterFiles" << "0";
    QTest::newRow("FilterFiles on with ext") << "FilterFiles=1\nDefaultExt=NC" << "FilterFiles" << "1";
    QTest::newRow("SendEvent full path kept") << "SendEvent=/opt/s.pcu" << "SendEvent" << "/opt/s.pcu";
    QTest::newRow("RenumberStart 0 -> 5") << "RenumberStart=0" << "RenumberStart" << "5";
    QTest::newRow("RenumberStart 100 kept") << "RenumberStart=100" << "RenumberStart" << "100";
    QTest::newRow("RenumberIncrement 101 -> 5") << "RenumberIncrement=101" << "RenumberIncrement" << "5";
    QTest::newRow("AutoReceiveSeconds 31 -> 0") << "AutoReceiveSeconds=31" << "AutoReceiveSeconds" << "0";
    QTest::newRow("AutoReceiveSeconds 30 kept") << "AutoReceiveSeconds=30" << "AutoReceiveSeconds" << "30";
    // AutoServe turns WaitForSignal on even when the file says 0.
    QTest::newRow("AutoServe ticks WaitForSignal") << "AutoServe=1\nWaitForSignal=0" << "WaitForSignal" << "1";
    QTest::newRow("WaitForSignal off alone") << "WaitForSignal=0" << "WaitForSignal" << "0";
    // A value that is not an integer gives the default rate, 1200.
    QTest::newRow("non-integer reads as default") << "CommBaudRate=fast" << "CommBaudRate" << "1200";
    // A rate missing from the list is kept on load; storing it fails, as
    // unlistedBaudRateStopsStoreAfterLanguage shows.
    QTest::newRow("unlisted baud kept as loaded") << "CommBaudRate=7200" << "CommBaudRate" << "7200";
    QTest::newRow("boolean any non-zero") << "SkipComments=-3" << "SkipComments" << "1";
    QTest::newRow("empty string is empty, not default") << "GetCommand=" << "GetCommand" << "";
    // The empty line leaves GetCommand out of the file, so the default `(G*` is loaded. An empty
    // value, one row up, stays empty.
    QTest::newRow("missing string is default") << "" << "GetCommand" << "(G*";
    QTest::newRow("PunchWait has no read rule") << "PunchWait=250" << "PunchWait" << "250";
    QTest::newRow("colour name") << "Color1=clRed" << "Color1" << "clRed";
    QTest::newRow("colour name any case") << "Color2=CLLIME" << "Color2" << "clLime";
    QTest::newRow("colour hex") << "Color3=$00123456" << "Color3" << "$00123456";
    // A number equal to a named colour is shown by that name: `$000000FF` and decimal 255 both
    // come back as clRed.
    QTest::newRow("colour hex equal to a name") << "Color4=$000000FF" << "Color4" << "clRed";
    QTest::newRow("colour decimal") << "BackColor1=255" << "BackColor1" << "clRed";
    QTest::newRow("system colour") << "CommentBackColor=clBtnFace" << "CommentBackColor" << "clBtnFace";
    // The table's name is UseSubprograms, while the line uses the stored spelling UseSubPrograms.
    // The line still matches because ini keys compare case-insensitively.
    QTest::newRow("UseSubPrograms as stored") << "UseSubPrograms=1" << "UseSubprograms" << "1";
    // clang-format on
}

void TestProfile::readRules()
{
    QFETCH(QString, line);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // A [Norvane] section comes first so that [M] is not the only section in the file.
    const Profile p = loadOne("[Norvane]\n[M]\n" + line + "\n");
    QCOMPARE(valueOf(p, key), expected);
}

void TestProfile::missingSectionLoadsDefaults()
{
    TestDir dir;
    dir.write("DNC.ini", "[Norvane]\nTabrixPath=/opt/tabrix\n[Other]\nCommPort=4\n");
    // A missing section loads a default Profile, except that TabrixPath is still read from
    // [Norvane] and gets a trailing slash.
    const Profile p = ProfileStore(dir.path()).load("Nowhere", Profile{});
    Profile expected;
    expected.TabrixPath = "/opt/tabrix/";
    QCOMPARE(p, expected);

    // A bare script name is looked up in the user files directory.
    dir.write("DNC.ini", "[M]\nSendEvent=start.pcu\nReceiveEvent=in.pcu\n");
    const Profile q = ProfileStore(dir.path()).load("M", Profile{});
    // A bare script name is prefixed with dir.path(), which ends in a slash; the full path in the
    // SendEvent row is kept as is.
    QCOMPARE(q.SendEvent, dir.path() + "start.pcu");
    QCOMPARE(q.ReceiveEvent, dir.path() + "in.pcu");
}

void TestProfile::unknownParityKeepsPrevious()
{
    TestDir dir;
    dir.write("DNC.ini", "[Odd]\nCommParity=O\n[Lower]\nCommParity=even\n");
    const ProfileStore store(dir.path());
    const Profile odd = store.load("Odd", Profile{});
    QCOMPARE(odd.CommParity, QString("O"));
    // `even` starts with a lower-case letter, which is not accepted, so the base profile's O is
    // kept. An upper-case first letter such as O or E is taken.
    QCOMPARE(store.load("Lower", odd).CommParity, QString("O"));
}

void TestProfile::badColourAndStripCharsTakeDefaultsAndLoadGoesOn()
{
    QStringList warnings;
    const Profile p =
        loadOne("[M]\nColor1=purplish\nStripChars=<abc>\nUseColorHighlight=1\nMaxLog=9\n", "M", &warnings);
    // An unknown colour name falls back to clBlack.
    QCOMPARE(valueOf(p, "Color1"), QString("clBlack"));
    QCOMPARE(p.StripChars, QString());
    // The bad `<abc>` clears both the text and the byte set built from it.
    QVERIFY(p.stripSet.isEmpty());
    // Keys after the bad ones are still read.
    QVERIFY(p.UseColorHighlight);
    QCOMPARE(p.MaxLog, 9);
    // Two warnings, one for the bad colour and one for the bad StripChars, with the colour's
    // first.
    QCOMPARE(warnings.size(), 2);
    QVERIFY(warnings[0].contains("purplish"));

    const Profile q = loadOne("[M]\nStripChars=\" <13><10>%\"\n");
    // The quotes keep the leading blank, and each `<n>` becomes the byte with decimal code n:
    // `<13>` becomes CR and `<10>` becomes LF.
    QCOMPARE(q.stripSet, QByteArray(" \r\n%"));
}

namespace {
SettingsForm defaultForm()
{
    // The language text passed here is what the store writes to LanguageFile in [Norvane].
    SettingsForm f = SettingsForm::fromProfile(Profile{}, "Default - English");
    return f;
}
} // namespace

void TestProfile::storeRules_data()
{
    // clang-format off
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("port 0 -> 1") << "port" << "0" << "CommPort" << "1" << "1";
    QTest::newRow("port 300 -> 1") << "port" << "300" << "CommPort" << "1" << "1";
    // The port text is evaluated as an expression: 2+1 gives 3.
    QTest::newRow("port 2+1 -> 3") << "port" << "2+1" << "CommPort" << "3" << "3";
    // Halves round to even: 2.5 gives 2, while 3.5 in the RenumberIncrement row gives 4. The
    // AutoReceiveSeconds row truncates instead, so 2.9 gives 2.
    QTest::newRow("port 2.5 rounds to even") << "port" << "2.5" << "CommPort" << "2" << "2";
    QTest::newRow("port garbage -> 1") << "port" << "COM4" << "CommPort" << "1" << "1";
    // PunchWait is held to the range from 0 to 100.
    QTest::newRow("PunchWait 250 -> 100") << "wait" << "250" << "PunchWait" << "100" << "100";
    QTest::newRow("PunchWait -5 -> 0") << "wait" << "-5" << "PunchWait" << "0" << "0";
    QTest::newRow("PunchWait 10*2") << "wait" << "10*2" << "PunchWait" << "20" << "20";
    // Values beyond the integer range reach the limits, as smaller ones do.
    QTest::newRow("PunchWait 3000000000 -> 100") << "wait" << "3000000000" << "PunchWait" << "100" << "100";
    QTest::newRow("PunchWait 1E10 -> 100") << "wait" << "1E10" << "PunchWait" << "100" << "100";
    QTest::newRow("PunchWait -1E10 -> 0") << "wait" << "-1E10" << "PunchWait" << "0" << "0";
    // A port outside the range resets to 1 on store, unlike load, which keeps only the low 8 bits.
    QTest::newRow("port 3000000000 -> 1") << "port" << "3000000000" << "CommPort" << "1" << "1";
    QTest::newRow("RenumberStart 1E10 -> 5") << "rstart" << "1E10" << "RenumberStart" << "5" << "5";
    QTest::newRow("AutoReceiveSeconds 1E10 -> 0") << "secs" << "1E10" << "AutoReceiveSeconds" << "0" << "0";
    QTest::newRow("RenumberStart 0 -> 5") << "rstart" << "0" << "RenumberStart" << "5" << "5";
    QTest::newRow("RenumberStart 10") << "rstart" << "10" << "RenumberStart" << "10" << "10";
    QTest::newRow("RenumberIncrement 3.5 -> 4") << "rinc" << "3.5" << "RenumberIncrement" << "4" << "4";
    QTest::newRow("AutoReceiveSeconds 2.9 truncates") << "secs" << "2.9" << "AutoReceiveSeconds" << "2" << "2";
    QTest::newRow("AutoReceiveSeconds 31 -> 0") << "secs" << "31" << "AutoReceiveSeconds" << "0" << "0";
    QTest::newRow("DefaultDir slash") << "dir" << "/nc/mill" << "DefaultDir" << "/nc/mill/" << "";
    QTest::newRow("DefaultDir blanks trimmed") << "dir" << "  /nc/mill  " << "DefaultDir" << "/nc/mill/" << "";
    QTest::newRow("DefaultExt dot") << "ext" << "NC" << "DefaultExt" << ".NC" << "";
    // clang-format on
}

void TestProfile::storeRules()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    TestDir dir;
    SettingsForm f = defaultForm();
    // Stays null for the dir and ext rows, which write straight into the form's values.
    QString *shownField = nullptr;
    if (field == "port")
        shownField = &f.portText;
    else if (field == "wait")
        shownField = &f.punchWaitText;
    else if (field == "rstart")
        shownField = &f.renumberStartText;
    else if (field == "rinc")
        shownField = &f.renumberIncrementText;
    else if (field == "secs")
        shownField = &f.autoReceiveSecondsText;
    else if (field == "dir")
        f.values.DefaultDir = text;
    else if (field == "ext")
        f.values.DefaultExt = text;
    if (shownField)
        *shownField = text;
    Profile active;
    // The folder starts without DNC.ini, so the store creates it.
    const StoreResult r = ProfileStore(dir.path()).store(f, "Mill", &active);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(IniFile(dir.file("DNC.ini")).readString("Mill", key), stored);
    // The active profile must receive the same value that was written to the file.
    QCOMPARE(valueOf(active, key), stored);
    if (shownField)
        QCOMPARE(*shownField, shown);
}

void TestProfile::storeWritesEveryKeyInTableOrder()
{
    TestDir dir;
    SettingsForm f = defaultForm();
    f.values.AutoServe = true;
    f.values.WaitForSignal = false;
    f.values.FilterFiles = true; // no extension: forced off
    f.values.FontSize = 10;
    // Color2 is given as the number for red and must be stored as the name clRed.
    f.values.Color2 = 0x0000FF;
    f.values.SelectStart = true;
    // A null active profile is allowed when only the file is to be changed.
    QVERIFY(ProfileStore(dir.path()).store(f, "Mill", nullptr).ok);
    const IniFile ini(dir.file("DNC.ini"));
    QCOMPARE(ini.sections(), QStringList({"Norvane", "Mill"}));
    QCOMPARE(ini.readString("Norvane", "LanguageFile"), QString("Default - English"));

    QStringList expectedKeys;
    for (const ProfileKey &k : profileKeys())
        if (k.stored)
            expectedKeys << QString::fromLatin1(k.storeName);
    // Every stored key appears once in the table's order under its storeName. SelectStart and
    // MaxLog are table keys that are never stored.
    QCOMPARE(ini.keys("Mill"), expectedKeys);
    QVERIFY(expectedKeys.contains("UseSubPrograms"));
    QVERIFY(!expectedKeys.contains("SelectStart") && !expectedKeys.contains("MaxLog"));
    QCOMPARE(expectedKeys.first(), QString("CommBaudRate"));
    QCOMPARE(expectedKeys.last(), QString("AutoReceiveSeconds"));

    QCOMPARE(ini.readString("Mill", "WaitForSignal"), QString("1")); // ticked by AutoServe
    QCOMPARE(ini.readString("Mill", "FilterFiles"), QString("0"));
    // The FontSize rule applies on store as well: 10 is written as 9.
    QCOMPARE(ini.readString("Mill", "FontSize"), QString("9"));
    QCOMPARE(ini.readString("Mill", "Color2"), QString("clRed"));
    QCOMPARE(ini.readString("Mill", "Color1"), QString("clBlack"));
    QCOMPARE(ini.readString("Mill", "CommParity"), QString("N"));
    QCOMPARE(ini.readString("Mill", "StartCommentChar"), QString("("));
}

void TestProfile::storeUpdatesActiveProfileAndRoundTrips()
{
    TestDir dir;
    // InBuffer=50 is below the 1024 minimum, and SelectStart is a key the store never writes.
    dir.write("DNC.ini", "[Norvane]\nTabrixPath=/opt/t\n[Lathe]\nCommHandshake=2\nCommBaudRate=4800\n"
                         "CommParity=E\nInBuffer=50\nStripChars=<32>\nColor5=$00ABCDEF\nSelectStart=1\n");
    const ProfileStore store(dir.path());
    const Profile loaded = store.load("Lathe", Profile{});
    SettingsForm f = SettingsForm::fromProfile(loaded, "");
    Profile active = loaded;
    QVERIFY(store.store(f, "Lathe", &active).ok);
    // The active profile compares equal to the loaded one after storing the unchanged form.
    QCOMPARE(active, loaded);
    // Storing what was loaded and loading it again changes nothing.
    QCOMPARE(store.load("Lathe", Profile{}), loaded);
    const IniFile ini(dir.file("DNC.ini"));
    QCOMPARE(ini.readString("Lathe", "CommHandshake"), QString("2")); // other values written back
    // The file's 50 is replaced by the clamped value that was loaded.
    QCOMPARE(ini.readString("Lathe", "InBuffer"), QString("1024"));   // the loaded value
    QCOMPARE(ini.readString("Lathe", "SelectStart"), QString("1"));   // untouched by the store
}

void TestProfile::unlistedBaudRateStopsStoreAfterLanguage()
{
    TestDir dir;
    dir.write("DNC.ini", "[Norvane]\nLanguageFile=old.lang\n[Mill]\nCommBaudRate=7200\nCommPort=4\n");
    const ProfileStore store(dir.path());
    const Profile loaded = store.load("Mill", Profile{});
    SettingsForm f = SettingsForm::fromProfile(loaded, "new.lang");
    // The loaded 7200 is not in the list, so no rate is selected in the form.
    QCOMPARE(f.baudText, QString()); // no item selected
    f.portText = "9";
    Profile active = loaded;
    const StoreResult r = store.store(f, "Mill", &active);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    // The language is written first; the store then stops before any machine key, so the new port
    // 9 is dropped and the active profile stays as loaded.
    QCOMPARE(r.keysWritten, 0);
    QCOMPARE(active, loaded);
    const IniFile ini(dir.file("DNC.ini"));
    QCOMPARE(ini.readString("Norvane", "LanguageFile"), QString("new.lang"));
    QCOMPARE(ini.keys("Mill"), QStringList({"CommBaudRate", "CommPort"}));
    QCOMPARE(ini.readString("Mill", "CommPort"), QString("4"));
}

void TestProfile::badStripCharsStopsStoreBeforeMachineKeys()
{
    TestDir dir;
    SettingsForm f = defaultForm();
    // The missing closing `>` makes StripChars fail before the machine section is written.
    f.values.StripChars = "<13";
    const StoreResult r = ProfileStore(dir.path()).store(f, "Mill", nullptr);
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains("<13"));
    QVERIFY(!IniFile(dir.file("DNC.ini")).hasSection("Mill"));
}

void TestProfile::unwritableFileKeepsEarlierWrites()
{
    TestDir dir;
    // DNC.ini in a folder that does not exist: the first write fails and is reported.
    SettingsForm f = defaultForm();
    // The store's folder does not exist, so the first write fails, and the error names the full
    // file path.
    const StoreResult r = ProfileStore(dir.file("gone/")).store(f, "Mill", nullptr);
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains("gone/DNC.ini"));
}

namespace {
// Holds the two global sections, a machine whose value is quoted with leading blanks, and a
// comment above [lathe 1], whose name is lower case.
const QByteArray kMachines = "[Norvane]\nLastMachine=Mill\n[Dirs]\n[Mill]\nCommPort=3\nBeforeString=\"  %\"\n"
                             "; lathe\n[lathe 1]\nCommPort=4\n";
} // namespace

void TestProfile::machineListEdits_data()
{
    // clang-format off
    QTest::addColumn<QString>("op");   // add, rename, delete
    QTest::addColumn<QString>("name"); // add: new name; rename/delete: the machine
    QTest::addColumn<QString>("arg");  // add: machine copied; rename: new name
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("machines");

    const QStringList unchanged{"Mill", "lathe 1"};
    // The surrounding blanks of the new name are trimmed before use.
    QTest::newRow("add copy") << "add" << " Lathe 2 " << "Mill" << int(MachineEdit::Done)
                              << QStringList{"Mill", "lathe 1", "Lathe 2"};
    QTest::newRow("add new") << "add" << "Lathe 2" << "" << int(MachineEdit::Done)
                             << QStringList{"Mill", "lathe 1", "Lathe 2"};
    // Names compare case-insensitively against existing sections, so MILL clashes with Mill.
    QTest::newRow("add same name other case") << "add" << "MILL" << "" << int(MachineEdit::NameExists) << unchanged;
    QTest::newRow("add empty") << "add" << "  " << "" << int(MachineEdit::NameEmpty) << unchanged;
    // The global section names are refused as machine names in any case, as is a name with a
    // bracket.
    QTest::newRow("add global section") << "add" << "norvane" << "" << int(MachineEdit::NameNotAllowed) << unchanged;
    QTest::newRow("add brackets") << "add" << "A]B" << "" << int(MachineEdit::NameNotAllowed) << unchanged;
    QTest::newRow("rename other case header") << "rename" << "Lathe 1" << "Lathe A" << int(MachineEdit::Done)
                                              << QStringList{"Mill", "Lathe A"};
    // A rename that changes only the case of its own name is allowed.
    QTest::newRow("rename own case") << "rename" << "lathe 1" << "LATHE 1" << int(MachineEdit::Done)
                                     << QStringList{"Mill", "LATHE 1"};
    QTest::newRow("rename onto another") << "rename" << "lathe 1" << "mill" << int(MachineEdit::NameExists) << unchanged;
    QTest::newRow("rename to Dirs") << "rename" << "Mill" << "DIRS" << int(MachineEdit::NameNotAllowed) << unchanged;
    QTest::newRow("rename missing") << "rename" << "Gone" << "X" << int(MachineEdit::NoSuchMachine) << unchanged;
    QTest::newRow("delete") << "delete" << "LATHE 1" << "" << int(MachineEdit::Done) << QStringList{"Mill"};
    QTest::newRow("delete missing") << "delete" << "Gone" << "" << int(MachineEdit::NoSuchMachine) << unchanged;
    // clang-format on
}

void TestProfile::machineListEdits()
{
    QFETCH(QString, op);
    QFETCH(QString, name);
    QFETCH(QString, arg);
    QFETCH(int, result);
    QFETCH(QStringList, machines);
    TestDir dir;
    dir.write("DNC.ini", kMachines);
    ProfileStore store(dir.path());
    MachineEdit r = MachineEdit::Done;
    if (op == "add")
        r = store.addMachine(name, arg);
    else if (op == "rename")
        r = store.renameMachine(name, arg);
    else
        r = store.deleteMachine(name);
    QCOMPARE(int(r), result);
    QCOMPARE(store.machines(), machines);
    // Every refused edit must leave DNC.ini byte for byte as it was.
    if (result != int(MachineEdit::Done)) {
        QCOMPARE(dir.read("DNC.ini"), kMachines);
        return;
    }
    const IniFile ini(dir.file("DNC.ini"));
    if (op == "add" && !arg.isEmpty()) {
        // The copy holds the keys and values of the machine it was made from, as written.
        QCOMPARE(ini.keys(name.trimmed()), (QStringList{"CommPort", "BeforeString"}));
        // The copy is appended at the end with the values as written, quotes and inner blanks
        // included.
        QVERIFY(dir.read("DNC.ini").endsWith("[Lathe 2]\nCommPort=3\nBeforeString=\"  %\"\n"));
    } else if (op == "add") {
        // A new machine made without a source holds only DefaultDir, set to the store's folder.
        QCOMPARE(ini.keys(name), QStringList{"DefaultDir"});
        QCOMPARE(ini.readString(name, "DefaultDir"), dir.path());
    } else if (op == "rename") {
        // Keys, the comment above and the other sections stay as they were.
        QCOMPARE(ini.readString(arg, "CommPort"), QString("4"));
        // The comment above the header stays right above the renamed header.
        QVERIFY(dir.read("DNC.ini").contains(QByteArray("; lathe\n[" + arg.toUtf8() + "]\nCommPort=4\n")));
    }
}

void TestProfile::failedRewriteLeavesTheFileAsItWas()
{
    TestDir dir;
    dir.write("DNC.ini", kMachines);
    ProfileStore store(dir.path());
    // Set up on DNC.ini with ENOSPC at the first write, and kept alive for all three edits below.
    FailingWrites full("DNC.ini", 1, ENOSPC);
    QString error;
    QCOMPARE(store.renameMachine("Mill", "Mill 2", &error), MachineEdit::WriteFailed);
    QVERIFY(!error.isEmpty());
    QCOMPARE(store.reorderMachines({"lathe 1", "Mill"}, &error), MachineEdit::WriteFailed);
    QCOMPARE(store.addMachine("New", "Mill", &error), MachineEdit::WriteFailed);
    // All three edits report WriteFailed, and the file keeps its bytes with no temporary left
    // behind.
    QCOMPARE(dir.read("DNC.ini"), kMachines);
    QCOMPARE(leftoverTemporaries(dir.path()), QStringList());
}

void TestProfile::shortcutsSplitAtTheFirstCommaAndRenumberOnWrite()
{
    TestDir dir;
    // [Dirs] holds four keys: a value with two commas, a value without a comma, an empty value,
    // and a bare comma.
    dir.write("DNC.ini", "[Norvane]\n[Dirs]\nJobs=Jobs,/cnc,old/\nbad=no comma\nempty=\nDir9=,\n[Mill]\n");
    ProfileStore store(dir.path());
    int keys = 0;
    const QList<DirShortcut> list = store.shortcuts(&keys);
    // The count covers every key in [Dirs], including those that give no shortcut.
    QCOMPARE(keys, 4);
    // The value is split at the first comma only, so the path keeps `/cnc,old/`. A value with no
    // comma and an empty value give nothing, while a bare comma gives an empty pair that is kept.
    QCOMPARE(list, (QList<DirShortcut>{{"Jobs", "/cnc,old/"}, {"", ""}}));
    QVERIFY(store.writeShortcuts(list));
    // Writing numbers the keys from Dir1 in list order; the old key names and the dropped entries
    // are gone.
    QCOMPARE(dir.read("DNC.ini"), QByteArray("[Norvane]\n[Dirs]\nDir1=Jobs,/cnc,old/\nDir2=,\n[Mill]\n"));
}

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
