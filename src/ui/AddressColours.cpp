/*
 * Maps profile colours onto a seven-colour index table and marks each character of a line with the
 * code of the address word or comment it belongs to. set_address_colors fills the six entries that
 * DisplayLine reads, and a profile with colouring off also switches DisplayLine off.
 */
#include "AddressColours.h"

#include "config/Profile.h"

namespace norvane {

namespace {
// Index 1..7 in blue-green-red order.
constexpr qint32 kIndexColours[8] = {0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
} // namespace

int AddressColours::colourIndex(qint32 bgr)
{
    // The search starts at 1, so black (slot 0) and any unlisted colour give 0.
    for (int i = 1; i < 8; ++i)
        if (kIndexColours[i] == bgr)
            return i;
    return 0;
}

QColor AddressColours::indexColour(int index)
{
    if (index <= 0 || index > 7)
        return {};
    const qint32 v = kIndexColours[index];
    // The low byte is red: e.g. index 1, stored as 0x0000FF, paints as QColor(255, 0, 0).
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

void AddressColours::set_address_colors(const Profile &p)
{
    // This is set before the early return, so a profile without colouring turns DisplayLine off.
    m_enabled = p.UseColorHighlight;
    if (!p.UseColorHighlight)
        return;
    const QString *letters[5] = {&p.Address1, &p.Address2, &p.Address3, &p.Address4, &p.Address5};
    const qint32 colours[5] = {p.Color1, p.Color2, p.Color3, p.Color4, p.Color5};
    const qint32 backs[5] = {p.BackColor1, p.BackColor2, p.BackColor3, p.BackColor4, p.BackColor5};
    const bool bolds[5] = {p.Bold1, p.Bold2, p.Bold3, p.Bold4, p.Bold5};
    for (int k = 0; k < 5; ++k) {
        Entry &e = m_entries[k];
        // Only the first character counts; an empty box gives 0, which matches no uppercase
        // letter.
        e.letter = letters[k]->isEmpty() ? char16_t(0) : letters[k]->at(0).unicode();
        e.colour = colourIndex(colours[k]);
        e.background = colourIndex(backs[k]);
        e.bold = bolds[k] ? 1 : 0;
    }
    // Entry 5 is the comment style, keyed on "(" and read only when a comment opens.
    Entry &c = m_entries[5];
    c.letter = u'(';
    c.colour = colourIndex(p.CommentColor);
    c.background = colourIndex(p.CommentBackColor);
    c.bold = p.CommentBold ? 1 : 0;
}

void AddressColours::DisplayLine(QByteArrayView textLine, std::vector<quint16> &highlight) const
{
    highlight.clear();
    if (!m_enabled)
        return;
    const qsizetype n = textLine.size();
    // Zero means plain, so characters outside any address or comment stay uncoloured.
    highlight.assign(size_t(n), 0);
    bool inComment = false, inAddress = false;
    quint16 code = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = textLine[i];
        if (c == '(') {
            code = quint16(m_entries[5].code());
            highlight[i] = code;
            inComment = true;
        }
        if (inComment)
            highlight[i] = code;
        if (c == ')') {
            highlight[i] = code;
            inComment = false;
        }
        // An address runs from its letter up to the next uppercase letter, so "X10.5 Y2" gives
        // "X10.5 " the X code and "Y2" the Y code.
        if (inAddress) {
            if (isUpper(c))
                inAddress = false;
            else
                highlight[i] = code;
        }
        // Letters inside a comment and letters with no table entry start no colouring.
        if (isUpper(c) && !inAddress && !inComment) {
            for (int k = 0; k < 5; ++k) {
                if (m_entries[k].letter == char16_t(uchar(c))) {
                    code = quint16(m_entries[k].code());
                    highlight[i] = code;
                    inAddress = true;
                    break;
                }
            }
        }
    }
}

} // namespace norvane
