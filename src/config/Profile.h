// Profile: one machine's settings as the running system holds them, one field per key of a
// machine section of DNC.ini (field names are the key names), plus the few values derived on
// load (the translated strip set, the setup-program folder, the unsaved "USB Converter" box).
// profileKeys() is the key table: every machine key in the order the store writes it, followed
// by the keys the store never writes. Loading and storing rules live in ProfileStore.
#pragma once

#include "Codes.h"

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

namespace norvane {

struct Profile
{
    int CommBaudRate = 1200;
    int CommPort = 1;
    int PunchType = 1;                        // 1 ASCII, 2 EIA, 3 ISO
    int CommHandshake = 0;                    // 0 XON/XOFF, 1 none, 4 RTS/CTS (others per the serial layer)
    QString CommParity = QStringLiteral("N"); // "N", "O" or "E" once loaded
    int CommDataBits = 8;
    int CommStopBits = 1;
    int EOB = 0; // 0 CR/LF, 1 LF/CR/CR, 2 LF, 3 CR (automation only)
    bool AutoServe = false;
    bool WaitForSignal = true;
    int PunchWait = 0;
    QString DefaultDir;
    QString DefaultSaveDir;
    QString DefaultExt;
    QString BeforeString;
    QString AfterString;
    QString StartCommentChar = QStringLiteral("(");
    QString EndCommentChar = QStringLiteral(")");
    bool SkipComments = false;
    bool StripBlankLines = false;
    QString GetCommand = QStringLiteral("(G*");
    QString SaveCommand = QStringLiteral("(S*");
    QString LogCommand = QStringLiteral("(L*");
    QString ResetCommand = QStringLiteral("(X*");
    QString AutoSaveCommand = QStringLiteral("(A*");
    QString LogProgNumber = QStringLiteral("O0099");
    QString StripChars;
    bool SendChar20 = true;
    bool EndChar3 = false;
    bool EndChar4 = false;
    bool EndChar20 = true;
    bool EndSecondPercent = false;
    bool EndOnString = false;
    bool UseSubprograms = false;
    QString EndofReceiveString;
    bool EditorBold = false;
    int FontSize = 9;
    bool FileBold = false;
    int FileFontSize = 9;
    bool FilterFiles = false;
    int SendByLine = 0; // 0 by character, 1 by line
    QString InputFilter;
    QString OutputFilter;
    QString SendEvent;
    QString ReceiveEvent;
    int InBuffer = 8192;
    int OutBuffer = 8192;
    QString FinishedSendWave;
    QString StartSendWave;
    QString FinishReceiveWave;
    QString WaitRemoteWave;
    QString StartReceiveWave;
    bool UseSounds = false;
    QString Address1, Address2, Address3, Address4, Address5;
    bool Bold1 = false, Bold2 = false, Bold3 = false, Bold4 = false, Bold5 = false, CommentBold = false;
    qint32 Color1 = 0, Color2 = 0, Color3 = 0, Color4 = 0, Color5 = 0, CommentColor = 0;
    qint32 BackColor1 = 0, BackColor2 = 0, BackColor3 = 0, BackColor4 = 0, BackColor5 = 0,
           CommentBackColor = 0;
    bool UseColorHighlight = false;
    int RenumberStart = 5;
    int RenumberIncrement = 5;
    bool ExistingOnly = false;
    bool AddSpaces = false;
    bool IncludeComments = false;
    bool SetupPrint = true;
    int PrintColumns = 1;
    bool AutoReceiveTimer = false;
    int AutoReceiveSeconds = 2;
    bool SelectStart = false; // written by the Select Start command, never by the store
    int MaxLog = 6;           // read only

    // Derived on load, not stored as such.
    QByteArray stripSet;       // StripChars after the control-string translation
    QString TabrixPath;        // global section, with a trailing "/"
    bool usbConverter = false; // "USB Converter": 2 ms after every character or line; cleared by every load

    // The numbered keys as their codes (the numbers stay as they are stored).
    Handshake handshake() const { return Handshake(CommHandshake); }
    TapeCode tapeCode() const { return TapeCode(PunchType); }
    EndOfBlock endOfBlock() const { return EndOfBlock(EOB); }
    OutputMethod outputMethod() const { return OutputMethod(SendByLine); }

    bool operator==(const Profile &) const = default;
};

enum class KeyKind { Integer, Boolean, String, Colour };

struct ProfileKey
{
    const char *name;      // as the key table spells it
    const char *storeName; // as the store writes it
    KeyKind kind;
    std::variant<int Profile::*, bool Profile::*, QString Profile::*> member;
    bool stored; // false for the keys the store never writes
};

// Every machine key, in the order of the key table.
const std::vector<ProfileKey> &profileKeys();

// The value of one key in the form DNC.ini holds it (booleans "1"/"0", colours in their
// stored notation).
QString profileValueText(const Profile &p, const ProfileKey &key);

// The baud rates the settings offer, in list order.
const std::vector<int> &baudRates();

} // namespace norvane
