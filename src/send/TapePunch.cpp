/*
 * Draws text and leader on punched tape from a fixed character table. glyph() turns a character's
 * hex string into column bytes. punch_leader_proc() writes blank frames, and punch_man_readable()
 * writes each glyph's columns plus one gap byte through the station's sender. Both punch methods
 * write one byte per writeRaw call and return false at the first negative result.
 */
#include "TapePunch.h"

#include "SendEngine.h"
#include "station/Station.h"

namespace norvane {

namespace {

constexpr char kLeaderByte = 0x00;
constexpr char kGapByte = 0x00;

struct Glyph
{
    char c;
    const char *hex;
};

constexpr Glyph kGlyphs[] = {
    {'A', "01061868e8180601"},
    {'B', "ff898976"},
    {'C', "3c42818142"},
    {'D', "ff8181423c"},
    {'E', "ff89898981"},
    {'F', "ff8888888880"},
    {'G', "3c428189894e"},
    {'H', "ff080808ff"},
    {'I', "ff"},
    {'J', "06010101ff"},
    {'K', "ff18244281"},
    {'L', "ff01010101"},
    {'M', "ff40300c1860ff"},
    {'N', "ff40300c02ff"},
    {'O', "3c42818181423c"},
    {'P', "ff88888870"},
    {'Q', "3c42818185423d"},
    {'R', "ff88888c8a71"},
    {'S', "62919191914e"},
    {'T', "808080ff808080"},
    {'U', "fc02010102fc"},
    {'V', "c0300c030c30c0"},
    {'W', "f00e031c030ef0"},
    {'X', "c1221c081c22c1"},
    {'Y', "8040201f204080"},
    {'Z', "8183858991a1c1"},
    {'0', "3c42858991a1423c"},
    {'1', "41ff01"},
    {'2', "418385899161"},
    {'3', "428191916e"},
    {'4', "182848ff0808"},
    {'5', "f2919191918e"},
    {'6', "7e9191914e"},
    {'7', "80808788b0c0"},
    {'8', "6e919191916e"},
    {'9', "728989897e"},
    {' ', "00000000"},
    {'#', "2424ff2424ff2424"},
    {'$', "6291ff91914e"},
    {'-', "08080808080808"},
    {'.', "01"},
    {'/', "0102040810204080"},
    {':', "2424"},
    {'\\', "8040201008040201"},
};

} // namespace

// Searches the table in order and decodes the first match from hex, two digits per column, so '.'
// gives one byte and 'A' gives eight. A character not in the table gives an empty array.
QByteArray TapePunch::glyph(char c)
{
    for (const Glyph &g : kGlyphs)
        if (g.c == c)
            return QByteArray::fromHex(QByteArray(g.hex));
    return {};
}

bool TapePunch::punch_leader_proc(int Inches_Leader)
{
    if (m_station.profile().tapeCode() == TapeCode::Ascii)
        return true;
    // Ten frames per inch: 3 inches gives 30 NUL frames, and zero or negative inches give none.
    const int count = Inches_Leader * 10;
    if (count <= 1)
        return true;
    for (int i = 0; i < count; ++i)
        if (m_station.sender().writeRaw(QByteArray(1, kLeaderByte)) < 0)
            return false;
    return true;
}

bool TapePunch::punch_man_readable(const QByteArray &instring)
{
    SendEngine &send = m_station.sender();
    m_station.flags().cancel = false;
    for (const char c : instring) {
        // An empty glyph still gets the gap byte below, so a character missing from the table
        // punches one blank frame.
        const QByteArray columns = glyph(c);
        // Escape is tested once the line has room for the whole character, so that an Escape
        // pressed while the previous one goes out stops before this one.
        send.waitForRoom(columns.size() + 1);
        // Escape ends the text early but counts as success: the send is finished and true comes
        // back, unlike a refused write.
        if (send.escapePressed()) {
            m_station.flags().cancel = false;
            send.finished_sending();
            return true;
        }
        for (const char col : columns)
            if (send.writeRaw(QByteArray(1, col)) < 0)
                return false;
        if (send.writeRaw(QByteArray(1, kGapByte)) < 0)
            return false;
        send.pause();
    }
    return true;
}

} // namespace norvane
