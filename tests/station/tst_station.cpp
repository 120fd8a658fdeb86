// The station's profile life cycle: loading with its after-load actions, storing from the
// settings form, the machine switch, and the language.
#include "config/IniFile.h"
#include "fakes/FakeLink.h"
#include "fakes/RecordingPanel.h"
#include "fakes/TestDir.h"
#include "station/LineDocument.h"
#include "station/Station.h"

#include <QtTest>

using namespace norvane;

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
};

namespace {
struct Rig
{
    TestDir dir;
    RecordingPanel panel;
    LineDocument doc;
    FakeClock clock;
    std::unique_ptr<Station> station;

    explicit Rig(const QByteArray &ini)
    {
        dir.write("DNC.ini", ini);
        station = std::make_unique<Station>(ProfileStore(dir.path()), panel, doc);
        station->setClock(&clock);
        station->setLinkFactory([this](const QString &device) { return std::make_unique<FakeLink>(device, &clock); });
    }
};
const QByteArray kIni = "[Norvane]\n"
                        "[Mill]\nCommPort=2\nAutoServe=0\n"
                        "[Lathe]\nCommPort=3\nAutoServe=1\nWaitForSignal=0\n";
} // namespace

void TestStation::afterLoadActions_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<bool>("autoServe");
    QTest::newRow("auto serve") << "Lathe" << true;
    QTest::newRow("plain machine") << "Mill" << false;
}

void TestStation::afterLoadActions()
{
    QFETCH(QString, machine);
    QFETCH(bool, autoServe);
    Rig rig(kIni);
    rig.station->read_setting_values(machine);
    Station &s = *rig.station;
    QCOMPARE(s.profile().AutoServe, autoServe);
    QVERIFY(s.flags().reopen);
    QVERIFY(!rig.panel.colours.isEmpty());
    QCOMPARE(rig.panel.colours.first(), autoServe ? kStatusBlue : kStatusRed);
    QCOMPARE(rig.panel.viewApplied, 1);
    if (autoServe) {
        // Receiving is armed and waits for server commands: buttons off, Cancel face.
        QVERIFY(s.profile().WaitForSignal);
        QVERIFY(rig.panel.disableCount > 0);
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
    s.setReady(true);
    QVERIFY(s.switch_machine("Mill"));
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
    QCOMPARE(s.profile().CommPort, 3);
}

void TestStation::switchIgnoredBeforeReady()
{
    Rig rig(kIni);
    QVERIFY(!rig.station->switch_machine("Lathe"));
    QCOMPARE(rig.station->machineName(), QString());
    Rig empty("[Norvane]\n");
    empty.station->setReady(true);
    QVERIFY(!empty.station->switch_machine("Lathe"));
}

void TestStation::storeWithoutMachineGoesToDefault()
{
    Rig rig("");
    Station &s = *rig.station;
    SettingsForm f = s.settingsForm();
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
    f.values.AutoServe = true;
    QVERIFY(s.set_settings(f).ok);
    QCOMPARE(s.languageFile(), QString("de.lang"));
    QCOMPARE(s.tr(T_WAITING_FOR_SERVER_COMMAND), QString("Warte auf Befehl"));
    QCOMPARE(s.tr(T_READY), QString("Ready"));
    QCOMPARE(rig.panel.colours.last(), kStatusBlue);
    QCOMPARE(rig.panel.lastNote(), QString("Warte auf Befehl"));
    QVERIFY(s.profile().AutoServe && s.profile().WaitForSignal);

    f = s.settingsForm();
    f.languageFile = "Default - English";
    QVERIFY(s.set_settings(f).ok);
    QCOMPARE(s.tr(T_WAITING_FOR_SERVER_COMMAND), QString("Waiting for Server Command"));
}

void TestStation::failedStoreIsReportedAndKeepsProfile()
{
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

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
