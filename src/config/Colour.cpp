/*
 * Converts profile colours between their stored text, their numbers and the RGB used for painting.
 * parse tries the name table case-insensitively, then IniFile::parseInteger ("$" hex, 0x hex or
 * decimal). toString goes the other way: a name when the value is in the table, else "$" and eight
 * uppercase hex digits. toRgb swaps the outer bytes of an ordinary value and sends system values
 * to a fixed palette.
 */
#include "Colour.h"

#include "IniFile.h"

#include <array>

namespace norvane {

namespace {
// One entry of the name table: the stored name and its value.
struct Named
{
    const char *name;
    qint32 value;
};
// Sets the top byte to 0xFF and puts the index in the low bits. Example: sys(15) is 0xFF00000F.
constexpr qint32 sys(int index) { return static_cast<qint32>(0xFF000000u | static_cast<quint32>(index)); }

// Both directions scan this table in order, so the first matching entry wins. The count 52 equals
// the number of entries. Index 25 has no entry, so toString(0xFF000019) gives "$FF000019".
constexpr std::array<Named, 52> kNames{{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
    {"clScrollBar", sys(0)},
    {"clBackground", sys(1)},
    {"clActiveCaption", sys(2)},
    {"clInactiveCaption", sys(3)},
    {"clMenu", sys(4)},
    {"clWindow", sys(5)},
    {"clWindowFrame", sys(6)},
    {"clMenuText", sys(7)},
    {"clWindowText", sys(8)},
    {"clCaptionText", sys(9)},
    {"clActiveBorder", sys(10)},
    {"clInactiveBorder", sys(11)},
    {"clAppWorkSpace", sys(12)},
    {"clHighlight", sys(13)},
    {"clHighlightText", sys(14)},
    {"clBtnFace", sys(15)},
    {"clBtnShadow", sys(16)},
    {"clGrayText", sys(17)},
    {"clBtnText", sys(18)},
    {"clInactiveCaptionText", sys(19)},
    {"clBtnHighlight", sys(20)},
    {"cl3DDkShadow", sys(21)},
    {"cl3DLight", sys(22)},
    {"clInfoText", sys(23)},
    {"clInfoBk", sys(24)},
    {"clHotLight", sys(26)},
    {"clGradientActiveCaption", sys(27)},
    {"clGradientInactiveCaption", sys(28)},
    {"clMenuHighlight", sys(29)},
    {"clMenuBar", sys(30)},
}};

// Fixed stand-ins for the system colours, in a light desktop theme (0x00RRGGBB).
quint32 systemColour(int index)
{
    switch (index) {
    case 5:
    case 24: return 0xFFFFFF; // window, info background
    case 7:
    case 8:
    case 9:
    case 18:
    case 23: return 0x000000; // texts
    case 13:
    case 29: return 0x0078D7; // highlight
    case 14: return 0xFFFFFF;
    case 16:
    case 17: return 0xA0A0A0;
    case 21: return 0x696969;
    default: return 0xF0F0F0;
    }
}
} // namespace

// Example: " CLRED " is trimmed and matches clRed. "$000000FF" parses as 255. A text that is
// neither a name nor a number gives nullopt.
std::optional<qint32> Colour::parse(const QString &text)
{
    const QString t = text.trimmed();
    for (const Named &n : kNames)
        if (t.compare(QLatin1StringView(n.name), Qt::CaseInsensitive) == 0)
            return n.value;
    if (const auto v = IniFile::parseInteger(t))
        return *v;
    return std::nullopt;
}

QString Colour::toString(qint32 value)
{
    for (const Named &n : kNames)
        if (n.value == value)
            return QString::fromLatin1(n.name);
    // Example: 0x123456 is not in the table and becomes "$00123456".
    return QStringLiteral("$%1").arg(static_cast<quint32>(value), 8, 16, QLatin1Char('0')).toUpper();
}

// Example: 0x0000FF becomes 0xFF0000. Any top byte other than 0xFF is dropped, so 0x1FFFFFFF
// becomes 0xFFFFFF.
quint32 Colour::toRgb(qint32 value)
{
    const quint32 v = static_cast<quint32>(value);
    if ((v & 0xFF000000u) == 0xFF000000u)
        return systemColour(int(v & 0xFF));
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

} // namespace norvane
