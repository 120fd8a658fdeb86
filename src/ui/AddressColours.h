// AddressColours: the editor's address colouring. Up to five address letters and the comment
// style of the active machine profile become a table of six entries; DisplayLine() turns one
// line into one highlight code per character (foreground index x 100 + bold x 10 + background
// index, 0 = plain). It runs for every painted line, so it is a single pass without
// allocation beyond the code buffer. Widget-free, so it can be tested on its own.
#pragma once

#include <QByteArrayView>
#include <QColor>

#include <array>
#include <vector>

namespace norvane {

struct Profile;

class AddressColours
{
public:
    struct Entry
    {
        char16_t letter = 0; // 0 when the address box is empty
        int colour = 0;      // foreground index
        int bold = 0;        // 1 when bold
        int background = 0;  // background index
        int code() const { return colour * 100 + bold * 10 + background; }
    };

    // The colour index table: the only colours the scheme can express. Every colour not
    // listed (black included) is index 0, the editor's default.
    static int colourIndex(qint32 bgr);
    // Index back to a colour to paint with; an invalid QColor for index 0.
    static QColor indexColour(int index);

    // Rebuilds the table from the profile. With UseColorHighlight off nothing changes and the
    // table keeps the last profile's values.
    void set_address_colors(const Profile &profile);

    // Whether "Use Address Color Highlight" is ticked: off draws every line plainly.
    void setEnabled(bool on) { m_enabled = on; }
    bool isEnabled() const { return m_enabled; }

    // Fills `highlight` with one code per character of `textLine`; leaves it empty when the
    // colouring is off (plain drawing). Latin-1 text, as the editor stores it.
    void DisplayLine(QByteArrayView textLine, std::vector<quint16> &highlight) const;

    const std::array<Entry, 6> &entries() const { return m_entries; }

private:
    std::array<Entry, 6> m_entries{};
    bool m_enabled = false;
};

} // namespace norvane
