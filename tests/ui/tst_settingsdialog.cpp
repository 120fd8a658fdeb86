// The settings dialog driven as a user drives it: fields typed, choices clicked, Save and Cancel,
// then DNC.ini, the station and the main window checked. Also the language change across all
// dialogs, the port list with its hints, the file and folder pickers, the keyboard, and the
// event sounds the dialog's Sounds page sets up.
#include "WindowRig.h"
#include "config/ProfileStore.h"
#include "send/SendEngine.h"
#include "ui/AddressColours.h"
#include "ui/NcEditor.h"
#include "ui/SoundPlayer.h"
#include "ui/TDirectories.h"
#include "ui/TMachines.h"
#include "ui/TSettingsDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

using namespace norvane;

namespace {
// Mill is the machine loaded at start, with port 2 and WaitForSignal ticked. Lathe gives a second
// machine to switch to, which makes the window load Mill again from the file.
const QByteArray kIni = "[Norvane]\n"
                        "LanguageFile=Default - English\n"
                        "LastMachine=Mill\n"
                        "[Dirs]\n"
                        "[Mill]\n"
                        "CommBaudRate=9600\n"
                        "CommPort=2\n"
                        "WaitForSignal=1\n"
                        "DefaultExt=.NC\n"
                        "[Lathe]\n"
                        "CommBaudRate=4800\n";

// Every key away from its default, so that a control bound to the wrong key shows.
const QByteArray kRich =
    "[Norvane]\nLastMachine=Mill\n[Mill]\n"
    "CommBaudRate=19200\nCommPort=4\nPunchType=3\nCommHandshake=4\nCommParity=E\n"
    "CommDataBits=7\nCommStopBits=2\nEOB=2\nAutoServe=0\nWaitForSignal=0\nPunchWait=7\n"
    "DefaultDir=/nc/read/\nDefaultSaveDir=/nc/save/\nDefaultExt=.TAP\nBeforeString=%%\n"
    "AfterString=M30\nStartCommentChar=[\nEndCommentChar=]\nSkipComments=1\n"
    "StripBlankLines=1\nGetCommand=(GG\nSaveCommand=(SS\nLogCommand=(LL\nResetCommand=(XX\n"
    "AutoSaveCommand=(AA\nLogProgNumber=O1234\nStripChars=<32>\nSendChar20=0\nEndChar3=1\n"
    "EndChar4=1\nEndChar20=0\nEndSecondPercent=1\nEndOnString=1\nUseSubPrograms=1\n"
    "EndofReceiveString=M02\nEditorBold=1\nFontSize=12\nFileBold=1\nFileFontSize=12\n"
    "FilterFiles=1\nSendByLine=1\nInputFilter=/s/in.pcu\nOutputFilter=/s/out.pcu\n"
    "SendEvent=/s/send.pcu\nReceiveEvent=/s/recv.pcu\nInBuffer=2048\nOutBuffer=4096\n"
    "FinishedSendWave=/w/1.wav\nStartSendWave=/w/2.wav\nFinishReceiveWave=/w/3.wav\n"
    "WaitRemoteWave=/w/4.wav\nStartReceiveWave=/w/5.wav\nUseSounds=1\n"
    "Address1=X\nAddress2=Y\nAddress3=Z\nAddress4=F\nAddress5=S\n"
    "Bold1=1\nBold2=1\nBold3=1\nBold4=1\nBold5=1\nCommentBold=1\n"
    "Color1=clRed\nColor2=clLime\nColor3=clYellow\nColor4=clBlue\nColor5=clFuchsia\n"
    "CommentColor=clAqua\nBackColor1=clWhite\nBackColor2=clRed\nBackColor3=clLime\n"
    "BackColor4=clNavy\nBackColor5=clBlue\nCommentBackColor=clYellow\n"
    "UseColorHighlight=1\nRenumberStart=10\nRenumberIncrement=2\nExistingOnly=1\n"
    "AddSpaces=1\nIncludeComments=1\nSetupPrint=0\nPrintColumns=3\nAutoReceiveTimer=1\n"
    "AutoReceiveSeconds=9\n";

// Opens the dialog through the main window's menu handler and returns it only if it is showing, so
// a caller's QVERIFY(d) fails when opening was refused. Tests keep using the first pointer after
// opening the dialog again.
TSettingsDialog *openSettings(WindowRig &r)
{
    r.w->ConfigurationClick();
    TSettingsDialog *d = r.w->settingsDialog();
    return d->isVisible() ? d : nullptr;
}

// Sets a control the way a user would: types into a box, ticks a check box, clicks a radio
// button, picks a list item (or types into an editable list).
void setControl(QWidget *dialog, const QString &name, const QString &value)
{
    // Controls are found by object name. Radio choices therefore carry the key plus an underscore
    // and a suffix, such as EOB_2.
    QObject *o = dialog->findChild<QObject *>(name);
    QVERIFY2(o, qPrintable(name));
    if (auto *e = qobject_cast<QLineEdit *>(o)) {
        e->clear();
        QTest::keyClicks(e, value);
    } else if (auto *c = qobject_cast<QCheckBox *>(o)) {
        // The box is clicked only when its state differs from the one wanted; any value other than
        // "1" means unticked.
        if (c->isChecked() != (value == QLatin1StringView("1")))
            c->click();
    } else if (auto *r = qobject_cast<QRadioButton *>(o)) {
        // A radio button only needs clicking and the value is ignored, which is why the radio rows
        // pass an empty value.
        r->click();
    } else if (auto *b = qobject_cast<QComboBox *>(o)) {
        // An editable list takes the text as typed. A fixed list picks the item with that text; a
        // text it lacks gives index -1, which leaves no item chosen.
        if (b->isEditable())
            b->setEditText(value);
        else
            b->setCurrentIndex(b->findText(value));
    } else {
        // QFAIL here and QVERIFY2 above return from this helper only. The test is marked failed,
        // but the caller's next line still runs.
        QFAIL(qPrintable(name + QStringLiteral(" is no control")));
    }
}

// Radio buttons are not read here and come back as "<no control>", so rows that set a radio button
// leave the shown check empty.
QString controlValue(QWidget *dialog, const QString &name)
{
    QObject *o = dialog->findChild<QObject *>(name);
    if (auto *e = qobject_cast<QLineEdit *>(o))
        return e->text();
    if (auto *c = qobject_cast<QCheckBox *>(o))
        return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (auto *b = qobject_cast<QComboBox *>(o))
        return b->currentText();
    return QStringLiteral("<no control>");
}

// Looks up a push button by object name; a name not found gives a null pointer.
QPushButton *button(QWidget *in, const char *name)
{
    return in->findChild<QPushButton *>(QLatin1StringView(name));
}

// A short valid sound: 8 kHz, 8-bit mono PCM, 80 samples.
QByteArray wav()
{
    // Eighty samples of 0x80, the mid level of unsigned 8-bit PCM, so the sound is silent.
    QByteArray data(80, char(0x80));
    QByteArray h = "RIFF";
    // Both helpers append little-endian, lowest byte first, as RIFF requires.
    auto le32 = [&h](quint32 v) {
        for (int i = 0; i < 4; ++i)
            h.append(char((v >> (8 * i)) & 0xFF));
    };
    auto le16 = [&h](quint16 v) {
        h.append(char(v & 0xFF));
        h.append(char(v >> 8));
    };
    // The RIFF size counts everything after this field: 4 for "WAVE", 24 for the fmt chunk, 8 for
    // the data header and the 80 samples, so 116.
    le32(36 + quint32(data.size()));
    h += "WAVEfmt ";
    // The fmt chunk is 16 bytes: format 1 (PCM), 1 channel, 8000 samples a second, byte rate 8000
    // × 1 × 1 = 8000, block size 1 and 8 bits a sample.
    le32(16);
    le16(1);
    le16(1);
    le32(8000);
    le32(8000);
    le16(1);
    le16(8);
    h += "data";
    le32(quint32(data.size()));
    // The result is a 44-byte header plus 80 bytes of data, 124 bytes in all.
    return h + data;
}
} // namespace

// Each test starts a WindowRig with an INI text and opens the dialog from the main window. It
// works the controls, then reads the INI back with iniValue or ini() and inspects the station's
// profile and the other windows.
class TestSettingsDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void storesWhatWasTyped_data();
    void storesWhatWasTyped();
    void everyKeyHasItsControlAndSurvivesSave();
    void saveWhileSending_data();
    void saveWhileSending();
    void cancelKeepsTypedValuesUntilTheNextLoad();
    void languageChangeRelabelsEveryDialog();
    void portListWithHints();
    void pickers_data();
    void pickers();
    void pagesFolderLabelsAndHiddenControls();
    void coloursRepaintTheEditorAfterSave();
    void keyboard();
    void soundsPlayOnTheirEvents_data();
    void soundsPlayOnTheirEvents();
};

// Each row types value into control and saves, then reads key from the Mill section. When
// shownControl is set, it also checks what that control holds after Save. Rows with an empty value
// set a radio button by name alone.
void TestSettingsDialog::storesWhatWasTyped_data()
{
    // clang-format off
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shownControl"); // what the dialog shows after Save
    QTest::addColumn<QString>("shown");

    QTest::newRow("port 3") << "CommPort" << "3" << "CommPort" << "3" << "CommPort" << "3";
    // Ports out of range are stored as 1, so 300 and 0 both give 1, while 2+1 is evaluated to 3.
    QTest::newRow("port 300 stores 1") << "CommPort" << "300" << "CommPort" << "1" << "CommPort" << "1";
    QTest::newRow("port 0 stores 1") << "CommPort" << "0" << "CommPort" << "1" << "CommPort" << "1";
    QTest::newRow("port expression") << "CommPort" << "2+1" << "CommPort" << "3" << "CommPort" << "3";
    QTest::newRow("baud") << "CommBaudRate" << "19200" << "CommBaudRate" << "19200" << "" << "";
    // The delay is held to 0..100, so 250 gives 100 and -5 gives 0. Seconds outside 0..30 give 0
    // rather than the nearest limit, and a renumber start of 0 becomes 5.
    QTest::newRow("delay 250") << "PunchWait" << "250" << "PunchWait" << "100" << "PunchWait" << "100";
    QTest::newRow("delay -5") << "PunchWait" << "-5" << "PunchWait" << "0" << "PunchWait" << "0";
    QTest::newRow("extension gets its point") << "DefaultExt" << "TAP" << "DefaultExt" << ".TAP" << "DefaultExt" << ".TAP";
    QTest::newRow("folder gets its slash") << "DefaultDir" << "/nc/mill" << "DefaultDir" << "/nc/mill/" << "DefaultDir" << "/nc/mill/";
    // Ticking AutoServe is expected to store WaitForSignal=1 as well.
    QTest::newRow("auto serve ticks wait for signal") << "AutoServe" << "1" << "WaitForSignal" << "1" << "WaitForSignal" << "1";
    QTest::newRow("seconds outside 0..30") << "AutoReceiveSeconds" << "31" << "AutoReceiveSeconds" << "0" << "AutoReceiveSeconds" << "0";
    QTest::newRow("renumber start 0") << "RenumberStart" << "0" << "RenumberStart" << "5" << "RenumberStart" << "5";
    QTest::newRow("end of line LF") << "EOB_2" << "" << "EOB" << "2" << "" << "";
    QTest::newRow("parity even") << "CommParity_1" << "" << "CommParity" << "E" << "" << "";
    QTest::newRow("RTS/CTS") << "CommHandshake_4" << "" << "CommHandshake" << "4" << "" << "";
    QTest::newRow("ISO") << "PunchType_3" << "" << "PunchType" << "3" << "" << "";
    QTest::newRow("large editor font") << "FontSize_12" << "" << "FontSize" << "12" << "" << "";
    QTest::newRow("send by line") << "SendByLine_1" << "" << "SendByLine" << "1" << "" << "";
    QTest::newRow("preview") << "SetupPrint_0" << "" << "SetupPrint" << "0" << "" << "";
    // The control is spelt UseSubprograms while the stored key is UseSubPrograms; each is matched
    // exactly as written.
    QTest::newRow("subprograms") << "UseSubprograms" << "1" << "UseSubPrograms" << "1" << "" << "";
    QTest::newRow("sound file") << "FinishedSendWave" << "/w/done.wav" << "FinishedSendWave" << "/w/done.wav" << "" << "";
    // clang-format on
}

void TestSettingsDialog::storesWhatWasTyped()
{
    QFETCH(QString, control);
    QFETCH(QString, value);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, shownControl);
    QFETCH(QString, shown);
    WindowRig r;
    QByteArray ini = kIni;
    // kIni ticks WaitForSignal, so it is cleared here; otherwise the AutoServe row would have
    // nothing to change.
    ini.replace("WaitForSignal=1", "WaitForSignal=0");
    r.start(ini);
    TSettingsDialog *d = openSettings(r);
    QVERIFY(d);
    setControl(d, control, value);
    button(d, "SaveButton")->click();
    QVERIFY(!d->isVisible());
    QCOMPARE(r.iniValue("Mill", key), stored);
    if (!shownControl.isEmpty())
        QCOMPARE(controlValue(d, shownControl), shown);
    // The window keeps the machine and the store reached the running profile.
    QCOMPARE(r.w->station().machineName(), QStringLiteral("Mill"));
    // Loading Mill from the saved file over defaults must equal the profile the window now runs
    // with, which shows that Save handed the stored values to the station.
    QCOMPARE(ProfileStore(r.dir.path()).load("Mill", Profile{}), r.w->station().profile());
}

void TestSettingsDialog::everyKeyHasItsControlAndSurvivesSave()
{
    WindowRig r;
    r.start(kRich);
    TSettingsDialog *d = openSettings(r);
    QVERIFY(d);
    // Every stored key needs a control named after the key itself; the buffer sizes and print
    // columns are left out of this check.
    for (const ProfileKey &k : profileKeys()) {
        const QString name = QLatin1StringView(k.name);
        if (!k.stored || name == "InBuffer" || name == "OutBuffer" || name == "PrintColumns")
            continue;
        QVERIFY2(d->findChild<QObject *>(name), qPrintable(name));
    }
    // The file loaded over defaults is the reference, and the running profile must match it even
    // before Save.
    const Profile before = ProfileStore(r.dir.path()).load("Mill", Profile{});
    QCOMPARE(r.w->station().profile(), before);
    button(d, "SaveButton")->click();
    // Every value came back from its control as it went in, a colour outside the eight too.
    QCOMPARE(ProfileStore(r.dir.path()).load("Mill", Profile{}), before);
    // clNavy is outside the dialog's eight colours, yet it is written back under its own name.
    QCOMPARE(r.iniValue("Mill", "BackColor4"), QStringLiteral("clNavy"));
}

void TestSettingsDialog::saveWhileSending_data()
{
    QTest::addColumn<bool>("sending");
    QTest::newRow("sending: refused") << true;
    QTest::newRow("receiving: stored") << false;
}

void TestSettingsDialog::saveWhileSending()
{
    QFETCH(bool, sending);
    WindowRig r;
    r.start(kIni);
    // Sending is set through the station's flag directly, while receiving is started through the
    // Receive button's handler.
    if (sending)
        r.w->station().flags().sending = true;
    else
        r.w->ReceiveButtonClick();
    TSettingsDialog *d = openSettings(r);
    QVERIFY(d);
    setControl(d, "CommPort", "5");
    button(d, "SaveButton")->click();
    QVERIFY(!d->isVisible());
    if (sending) {
        // A refused Save shows one message and leaves the file byte for byte as kIni. The running
        // profile keeps port 2, yet the dialog still closes.
        QCOMPARE(r.dialogs.messages.size(), 1);
        QCOMPARE(r.dialogs.messages.first().title, QStringLiteral("Cannot Save When Sending in Progress"));
        QCOMPARE(r.ini(), kIni);
        QCOMPARE(r.w->station().profile().CommPort, 2);
    } else {
        QVERIFY(r.dialogs.messages.isEmpty());
        // While only receiving, Save goes through with no message.
        QCOMPARE(r.iniValue("Mill", "CommPort"), QStringLiteral("5"));
        // The port was opened again with the new number.
        QVERIFY(r.link && r.link->deviceName().contains(QStringLiteral("ttyS4")));
    }
}

void TestSettingsDialog::cancelKeepsTypedValuesUntilTheNextLoad()
{
    WindowRig r;
    r.start(kIni);
    TSettingsDialog *d = openSettings(r);
    QVERIFY(d);
    setControl(d, "WaitForSignal", "0");
    setControl(d, "BeforeString", "%%");
    setControl(d, "CommBaudRate", "110");
    button(d, "CancelButton")->click();
    QVERIFY(!d->isVisible());
    // Cancel writes nothing, so the file must still equal kIni byte for byte.
    QCOMPARE(r.ini(), kIni);
    const Profile &live = r.w->station().profile();
    // The next send does not wait, and sends the new leader; the line speed waits for a Save.
    QCOMPARE(live.WaitForSignal, false);
    QCOMPARE(live.BeforeString, QStringLiteral("%%"));
    QCOMPARE(live.CommBaudRate, 9600);
    QVERIFY(openSettings(r));
    // Reopening shows the value typed before Cancel, not the file's 1.
    QCOMPARE(controlValue(d, "WaitForSignal"), QStringLiteral("0"));
    button(d, "CancelButton")->click();

    // The next load shows (and uses) the file again.
    r.machines()->setCurrentIndex(r.machines()->findText("Lathe"));
    // The change handler is called directly after each selection. Going to Lathe and back to Mill
    // reloads Mill from the file.
    r.w->MachineDropdownChange();
    r.machines()->setCurrentIndex(r.machines()->findText("Mill"));
    r.w->MachineDropdownChange();
    // After the reload, the profile and the dialog show the file's values again: WaitForSignal 1
    // and baud 9600.
    QCOMPARE(r.w->station().profile().WaitForSignal, true);
    QCOMPARE(controlValue(d, "WaitForSignal"), QStringLiteral("1"));
    QCOMPARE(controlValue(d, "CommBaudRate"), QStringLiteral("9600"));
}

void TestSettingsDialog::languageChangeRelabelsEveryDialog()
{
    WindowRig r;
    // T_SAVE has no "&", but the buttons come out as "&Speichern". T_SETTINGS and T_CLOSE keep
    // theirs where they are.
    r.dir.write("German.lang",
                "[Language]\nT_SEND=Senden\nT_SAVE=Speichern\nT_MACHINES=Maschinen\n"
                "T_DIRECTORIES=Verzeichnisse\nT_SETTINGS=&Einstellungen\nT_CLOSE=Schlie&ssen\n");
    // A file that is not a language, in the same folder; it must not be offered.
    r.dir.write("notes.txt", "not a language");
    r.start(kIni);
    TSettingsDialog *d = openSettings(r);
    QVERIFY(d);
    auto *languages = d->findChild<QComboBox *>("LanguageFile");
    QStringList items;
    for (int i = 0; i < languages->count(); ++i)
        items << languages->itemText(i);
    // Only the built-in English and the .lang file are listed, in that order.
    QCOMPARE(items, (QStringList{"Default - English", "German.lang"}));
    QCOMPARE(languages->currentText(), QStringLiteral("Default - English"));

    // Saving the choice relabels the main window and the settings, machines and directories
    // dialogs at once.
    setControl(d, "LanguageFile", "German.lang");
    button(d, "SaveButton")->click();
    QCOMPARE(r.iniValue("Norvane", "LanguageFile"), QStringLiteral("German.lang"));
    QCOMPARE(r.w->findChild<QPushButton *>("SendButton")->text(), QStringLiteral("Senden"));
    QCOMPARE(d->windowTitle(), QStringLiteral("&Einstellungen"));
    QCOMPARE(button(d, "SaveButton")->text(), QStringLiteral("&Speichern"));
    QCOMPARE(r.w->machinesDialog()->windowTitle(), QStringLiteral("Maschinen"));
    QCOMPARE(button(r.w->machinesDialog(), "CloseButton")->text(), QStringLiteral("Schlie&ssen"));
    QCOMPARE(r.w->directoriesDialog()->windowTitle(), QStringLiteral("Verzeichnisse"));
    QCOMPARE(button(r.w->directoriesDialog(), "SaveButton")->text(), QStringLiteral("&Speichern"));
    // A language's own "&" stays where it put it.
    QCOMPARE(r.w->menuBar()->actions().at(2)->text(), QStringLiteral("&Einstellungen"));

    // Choosing the built-in English again restores the English labels.
    QVERIFY(openSettings(r));
    setControl(d, "LanguageFile", "Default - English");
    button(d, "SaveButton")->click();
    QCOMPARE(r.w->findChild<QPushButton *>("SendButton")->text(), QStringLiteral("Send"));
    QCOMPARE(d->windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(r.w->machinesDialog()->windowTitle(), QStringLiteral("Machines"));
}

void TestSettingsDialog::portListWithHints()
{
    WindowRig r;
    // Ports.ini maps COM7 and COM9 to network addresses. Each of those numbers gets a tooltip made
    // of the number, two spaces and the address in brackets.
    r.dir.write("Ports.ini", "[Ports]\nCOM7=tcp://127.0.0.1:4001\nCOM9=rfc2217://dev:2217\n");
    r.start(kIni);
    TSettingsDialog *d = openSettings(r);
    QVERIFY(d);
    auto *ports = d->findChild<QComboBox *>("CommPort");
    const int seven = ports->findText("7");
    QVERIFY(seven >= 0);
    QCOMPARE(ports->itemData(seven, Qt::ToolTipRole).toString(), QStringLiteral("7  (tcp://127.0.0.1:4001)"));
    QCOMPARE(ports->itemData(ports->findText("9"), Qt::ToolTipRole).toString(),
             QStringLiteral("9  (rfc2217://dev:2217)"));
    // The machine's own port shows in the box, whether listed or not.
    QCOMPARE(ports->currentText(), QStringLiteral("2"));
}

// Each row queues answer for the next picker, clicks button and expects text in box. File pickers
// also get a filter label chosen by extension.
void TestSettingsDialog::pickers_data()
{
    // clang-format off
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("answer"); // empty: the picker was cancelled
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("filter"); // empty: a folder picker

    QTest::newRow("input script") << "InputFilterButton" << "/s/a.pcu" << "InputFilter" << "/s/a.pcu" << "*.pcu";
    QTest::newRow("receive script") << "ReceiveEventButton" << "/s/r.pcu" << "ReceiveEvent" << "/s/r.pcu" << "*.pcu";
    QTest::newRow("finished sending sound") << "FinishedSendWaveButton" << "/w/f.wav" << "FinishedSendWave" << "/w/f.wav" << "*.wav";
    QTest::newRow("start receiving sound") << "StartReceiveWaveButton" << "/w/s.wav" << "StartReceiveWave" << "/w/s.wav" << "*.wav";
    // A cancelled picker returns empty, and the box is expected to be empty too.
    QTest::newRow("cancelled") << "StartSendWaveButton" << "" << "StartSendWave" << "" << "*.wav";
    // Folder answers gain a trailing slash, so /nc/jobs becomes /nc/jobs/, while one already
    // ending in a slash keeps just that one.
    QTest::newRow("read folder") << "DefaultDirButton" << "/nc/jobs" << "DefaultDir" << "/nc/jobs/" << "";
    QTest::newRow("save folder") << "DefaultSaveDirButton" << "/nc/out/" << "DefaultSaveDir" << "/nc/out/" << "";
    // clang-format on
}

void TestSettingsDialog::pickers()
{
    QFETCH(QString, button);
    QFETCH(QString, answer);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, filter);
    WindowRig r;
    r.start(kIni);
    TSettingsDialog *d = openSettings(r);
    QVERIFY(d);
    (filter.isEmpty() ? r.dialogs.folderPaths : r.dialogs.openPaths) << answer;
    auto *b = d->findChild<QAbstractButton *>(button);
    QVERIFY(b);
    b->click();
    QCOMPARE(controlValue(d, box), text);
    if (!filter.isEmpty()) {
        // Script pickers are labelled Filter Files and sound pickers Wave sound files, each
        // followed by its pattern in brackets.
        QVERIFY2(r.dialogs.openFilters.last().startsWith(
                     QStringLiteral("%1 (").arg(filter == "*.pcu" ? "Filter Files" : "Wave sound files")),
                 qPrintable(r.dialogs.openFilters.last()));
        QVERIFY(r.dialogs.openFilters.last().contains(filter));
        // File pickers are expected to open in the user folder the rig was started with.
        QCOMPARE(r.dialogs.lastOpenFolder, r.dir.path());
    }
}

void TestSettingsDialog::pagesFolderLabelsAndHiddenControls()
{
    WindowRig r;
    r.start(kIni);
    TSettingsDialog *d = openSettings(r);
    QVERIFY(d);
    // The page tree lists ten pages in this order, and showPage(9) goes to the last one, Advanced.
    auto *tree = d->findChild<QTreeWidget *>("PageTree");
    QStringList pages;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        pages << tree->topLevelItem(i)->text(0);
    QCOMPARE(pages, (QStringList{"Serial Format", "Files", "Machine", "Start and End", "Auto Serve", "Editor",
                                 "Scripts", "Sounds", "Colors", "Advanced"}));
    d->showPage(9);
    QCOMPARE(d->currentPage(), 9);
    // The machine label shows Mill, the machine loaded at start.
    QCOMPARE(d->findChild<QLabel *>("CurrentMachine")->text(), QStringLiteral("Mill"));
    QString user = d->findChild<QLabel *>("UserFolderLabel")->text();
    // Zero-width spaces (U+200B) are removed before comparing, so the label may hold them inside
    // the path.
    user.remove(QChar(0x200B));
    QCOMPARE(user, QStringLiteral("User Data Folder: ") + r.dir.path());
    QVERIFY(
        d->findChild<QLabel *>("InstallFolderLabel")->text().startsWith(QStringLiteral("Install Folder: /")));
    // These three exist in the dialog but must be hidden.
    for (const char *hidden : {"USBConverter", "ThemeGroup", "BufferSizeLabel"})
        QVERIFY2(d->findChild<QWidget *>(hidden)->isHidden(), hidden);
    button(d, "CancelButton")->click();
}

void TestSettingsDialog::coloursRepaintTheEditorAfterSave()
{
    WindowRig r;
    r.start(kIni);
    TSettingsDialog *d = openSettings(r);
    QVERIFY(d);
    // Sets the first address to X in red on yellow, ticks comment bold and colour highlighting,
    // then saves.
    setControl(d, "Address1", "X");
    setControl(d, "Color1", "Red");
    setControl(d, "BackColor1", "Yellow");
    setControl(d, "CommentBold", "1");
    setControl(d, "UseColorHighlight", "1");
    button(d, "SaveButton")->click();
    // Colours picked by name in the list are stored with a cl prefix, so Red is stored as clRed.
    QCOMPARE(r.iniValue("Mill", "Color1"), QStringLiteral("clRed"));
    QCOMPARE(r.iniValue("Mill", "BackColor1"), QStringLiteral("clYellow"));
    const AddressColours &colours = r.w->editor()->addressColours();
    QVERIFY(colours.isEnabled());
    QCOMPARE(colours.entries()[0].letter, u'X');
    QCOMPARE(colours.entries()[0].code(), 103); // red on yellow
    // Entry 0 holds Address1, and entry 5 is expected to carry the ticked comment bold.
    QCOMPARE(colours.entries()[5].bold, 1);

    // Cleared and cancelled: lines are drawn plainly from now on, without a reload.
    QVERIFY(openSettings(r));
    setControl(d, "UseColorHighlight", "0");
    button(d, "CancelButton")->click();
    // Cancel still applies the cleared box to the editor's colours at once.
    QVERIFY(!colours.isEnabled());
}

void TestSettingsDialog::keyboard()
{
    WindowRig r;
    r.start(kIni);
    QStringList menus;
    for (QAction *a : r.w->menuBar()->actions())
        menus << a->text();
    // The third menu is Settings; the language test reads its title at the same index.
    QCOMPARE(menus, (QStringList{"&File", "&Edit", "&Settings", "&Help"}));
    QStringList settings;
    for (QAction *a : r.w->menuBar()->actions().at(2)->menu()->actions())
        settings << a->text();
    QCOMPARE(settings, (QStringList{"Configuration", "Machines", "Directory Shortcuts", "Select Start"}));

    // Escape is Cancel; Enter in a field is Save.
    TSettingsDialog *d = openSettings(r);
    QVERIFY(d);
    setControl(d, "CommPort", "6");
    // Escape closes without saving, so the file keeps port 2.
    QTest::keyClick(d, Qt::Key_Escape);
    QVERIFY(!d->isVisible());
    QCOMPARE(r.iniValue("Mill", "CommPort"), QStringLiteral("2"));
    QVERIFY(openSettings(r));
    setControl(d, "GetCommand", "(GET");
    // Return in a line edit saves and closes the dialog.
    QTest::keyClick(d->findChild<QLineEdit *>("GetCommand"), Qt::Key_Return);
    QVERIFY(!d->isVisible());
    QCOMPARE(r.iniValue("Mill", "GetCommand"), QStringLiteral("(GET"));
    // Port 6, typed before Escape, is saved too: Cancel kept it in the dialog, and this Save
    // writes it along with the new command.
    QCOMPARE(r.iniValue("Mill", "CommPort"), QStringLiteral("6"));
}

void TestSettingsDialog::soundsPlayOnTheirEvents_data()
{
    QTest::addColumn<bool>("useSounds");
    QTest::addColumn<QString>("file"); // in the user files folder; "valid.wav" exists, "missing.wav" not
    QTest::addColumn<bool>("played");
    // played says whether lastPlayed should name the file after a send. A file that exists counts
    // as played even when its content is no sound.
    QTest::newRow("ticked") << true << "valid.wav" << true;
    QTest::newRow("not ticked") << false << "valid.wav" << false;
    QTest::newRow("missing file") << true << "missing.wav" << false;
    QTest::newRow("not a sound") << true << "garbage.wav" << true; // silent, and nothing breaks
}

void TestSettingsDialog::soundsPlayOnTheirEvents()
{
    QFETCH(bool, useSounds);
    QFETCH(QString, file);
    QFETCH(bool, played);
    WindowRig r;
    // Both sound files are written before start; missing.wav is never written.
    r.dir.write("valid.wav", wav());
    r.dir.write("garbage.wav", "RIFF\x01\x02 not a sound");
    r.start(kIni);
    TSettingsDialog *d = openSettings(r);
    QVERIFY(d);
    // With WaitForSignal off, the send starts at once instead of waiting for the machine.
    setControl(d, "WaitForSignal", "0");
    setControl(d, "UseSounds", useSounds ? "1" : "0");
    // The field gets the full path in the user folder, whether or not the file exists.
    setControl(d, "FinishedSendWave", r.dir.file(file));
    button(d, "SaveButton")->click();

    // A zero loop interval makes the three-line send finish within the wait.
    r.w->station().sender().loopTimer().setInterval(0);
    r.w->editor()->document().setLines({QStringLiteral("%"), QStringLiteral("G1 X1"), QStringLiteral("%")});
    r.w->SendButtonClick();
    QVERIFY(r.until([&] { return r.status() == QLatin1StringView("Finished Sending"); }));
    // lastPlayed holds the file's full path when the sound was played, and stays empty otherwise.
    QCOMPARE(r.w->sounds().lastPlayed(), played ? r.dir.file(file) : QString());
    // Whatever the sound system makes of it, the window goes on.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Send is enabled again once sending has finished.
    QVERIFY(r.w->findChild<QPushButton *>("SendButton")->isEnabled());
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
