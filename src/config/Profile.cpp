/*
 * Builds the machine key table and renders profile fields as the text DNC.ini holds. The helpers
 * I, B, S and C make table entries. profileKeys() builds the table once and returns the same
 * reference on every call. profileValueText() uses an entry's kind to choose which member pointer
 * to take from the entry's variant, and baudRates() is a fixed list built the same way.
 */
#include "Profile.h"

#include "Colour.h"

namespace norvane {

namespace {
using P = Profile;
// Each helper gives the entry the same text as name and store name. Integer and boolean keys can
// be marked unstored; string and colour keys are always stored.
ProfileKey I(const char *n, int P::*m, bool stored = true) { return {n, n, KeyKind::Integer, m, stored}; }
ProfileKey B(const char *n, bool P::*m, bool stored = true) { return {n, n, KeyKind::Boolean, m, stored}; }
ProfileKey S(const char *n, QString P::*m) { return {n, n, KeyKind::String, m, true}; }
ProfileKey C(const char *n, qint32 P::*m) { return {n, n, KeyKind::Colour, m, true}; }
} // namespace

const std::vector<ProfileKey> &profileKeys()
{
    // Built on the first call as a function-local static, so the table exists once and the
    // reference stays valid for the rest of the program. Entry order is the order store() writes
    // keys, and the two unstored entries come last. UseSubprograms is spelled out because its
    // table name and store name differ only in case; reads still find it because IniFile matches
    // keys without regard to case.
    static const std::vector<ProfileKey> keys = {
        I("CommBaudRate", &P::CommBaudRate),
        I("CommPort", &P::CommPort),
        I("PunchType", &P::PunchType),
        I("CommHandshake", &P::CommHandshake),
        S("CommParity", &P::CommParity),
        I("CommDataBits", &P::CommDataBits),
        I("CommStopBits", &P::CommStopBits),
        I("EOB", &P::EOB),
        B("AutoServe", &P::AutoServe),
        B("WaitForSignal", &P::WaitForSignal),
        I("PunchWait", &P::PunchWait),
        S("DefaultDir", &P::DefaultDir),
        S("DefaultSaveDir", &P::DefaultSaveDir),
        S("DefaultExt", &P::DefaultExt),
        S("BeforeString", &P::BeforeString),
        S("AfterString", &P::AfterString),
        S("StartCommentChar", &P::StartCommentChar),
        S("EndCommentChar", &P::EndCommentChar),
        B("SkipComments", &P::SkipComments),
        B("StripBlankLines", &P::StripBlankLines),
        S("GetCommand", &P::GetCommand),
        S("SaveCommand", &P::SaveCommand),
        S("LogCommand", &P::LogCommand),
        S("ResetCommand", &P::ResetCommand),
        S("AutoSaveCommand", &P::AutoSaveCommand),
        S("LogProgNumber", &P::LogProgNumber),
        S("StripChars", &P::StripChars),
        B("SendChar20", &P::SendChar20),
        B("EndChar3", &P::EndChar3),
        B("EndChar4", &P::EndChar4),
        B("EndChar20", &P::EndChar20),
        B("EndSecondPercent", &P::EndSecondPercent),
        B("EndOnString", &P::EndOnString),
        {"UseSubprograms", "UseSubPrograms", KeyKind::Boolean, &P::UseSubprograms, true},
        S("EndofReceiveString", &P::EndofReceiveString),
        B("EditorBold", &P::EditorBold),
        I("FontSize", &P::FontSize),
        B("FileBold", &P::FileBold),
        I("FileFontSize", &P::FileFontSize),
        B("FilterFiles", &P::FilterFiles),
        I("SendByLine", &P::SendByLine),
        S("InputFilter", &P::InputFilter),
        S("OutputFilter", &P::OutputFilter),
        S("SendEvent", &P::SendEvent),
        S("ReceiveEvent", &P::ReceiveEvent),
        I("InBuffer", &P::InBuffer),
        I("OutBuffer", &P::OutBuffer),
        S("FinishedSendWave", &P::FinishedSendWave),
        S("StartSendWave", &P::StartSendWave),
        S("FinishReceiveWave", &P::FinishReceiveWave),
        S("WaitRemoteWave", &P::WaitRemoteWave),
        S("StartReceiveWave", &P::StartReceiveWave),
        B("UseSounds", &P::UseSounds),
        S("Address1", &P::Address1),
        S("Address2", &P::Address2),
        S("Address3", &P::Address3),
        S("Address4", &P::Address4),
        S("Address5", &P::Address5),
        B("Bold1", &P::Bold1),
        B("Bold2", &P::Bold2),
        B("Bold3", &P::Bold3),
        B("Bold4", &P::Bold4),
        B("Bold5", &P::Bold5),
        B("CommentBold", &P::CommentBold),
        C("Color1", &P::Color1),
        C("Color2", &P::Color2),
        C("Color3", &P::Color3),
        C("Color4", &P::Color4),
        C("Color5", &P::Color5),
        C("CommentColor", &P::CommentColor),
        C("BackColor1", &P::BackColor1),
        C("BackColor2", &P::BackColor2),
        C("BackColor3", &P::BackColor3),
        C("BackColor4", &P::BackColor4),
        C("BackColor5", &P::BackColor5),
        C("CommentBackColor", &P::CommentBackColor),
        B("UseColorHighlight", &P::UseColorHighlight),
        I("RenumberStart", &P::RenumberStart),
        I("RenumberIncrement", &P::RenumberIncrement),
        B("ExistingOnly", &P::ExistingOnly),
        B("AddSpaces", &P::AddSpaces),
        B("IncludeComments", &P::IncludeComments),
        B("SetupPrint", &P::SetupPrint),
        I("PrintColumns", &P::PrintColumns),
        B("AutoReceiveTimer", &P::AutoReceiveTimer),
        I("AutoReceiveSeconds", &P::AutoReceiveSeconds),
        B("SelectStart", &P::SelectStart, false),
        I("MaxLog", &P::MaxLog, false),
    };
    return keys;
}

QString profileValueText(const Profile &p, const ProfileKey &key)
{
    // The std::get alternative must match what the helper put in the variant; any other
    // alternative would throw std::bad_variant_access. Colour entries hold an int member, so they
    // are read as one and formatted by Colour::toString.
    switch (key.kind) {
    case KeyKind::Integer: return QString::number(p.*std::get<int P::*>(key.member));
    case KeyKind::Colour: return Colour::toString(p.*std::get<int P::*>(key.member));
    // Written as "1" or "0", which readBool reads back as true for any non-zero integer.
    case KeyKind::Boolean:
        return (p.*std::get<bool P::*>(key.member)) ? QStringLiteral("1") : QStringLiteral("0");
    case KeyKind::String: return p.*std::get<QString P::*>(key.member);
    }
    // Reached only when kind holds a value outside the four enumerators, and the result is then an
    // empty string.
    return {};
}

const std::vector<int> &baudRates()
{
    // SettingsForm::fromProfile shows a stored rate in the baud box only when it is one of these,
    // so a stored 1234 shows as an empty box.
    static const std::vector<int> rates = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                           19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return rates;
}

} // namespace norvane
