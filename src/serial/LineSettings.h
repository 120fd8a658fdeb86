// LineSettings and FlowControl: the line parameters and flow control of a serial link, and the
// rules that take them from a machine profile. A baud rate, data-bit count, parity letter or
// stop-bit count that is not recognised leaves the setting as it was (the port keeps working
// with what it had). Handshake values: 0 XON/XOFF by the program, 1 none, 2 XON/XOFF by the
// driver, 3 DTR handshake, 4 RTS/CTS, 5 RTS/CTS (the program waits), 6 as 0.
#pragma once

#include "config/Codes.h"

#include <QString>

namespace norvane {

struct Profile;

struct LineSettings
{
    int baud = 9600;
    int dataBits = 8;
    char parity = 'N'; // 'N', 'O', 'E'
    int stopBits = 1;
    int inBuffer = 8192;

    // Bits on the line per character: start bit, data bits, parity bit, stop bits.
    int bitsPerCharacter() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }
    // Nanoseconds one character takes on the line.
    qint64 characterNs() const { return baud > 0 ? 1000000000LL * bitsPerCharacter() / baud : 0; }

    // The profile's recognised values over `previous`.
    static LineSettings fromProfile(const Profile &p, const LineSettings &previous);
    static bool isSupportedBaud(int baud);

    bool operator==(const LineSettings &) const = default;
};

struct FlowControl
{
    enum class Line { Enabled, Disabled, Handshake };
    bool outCtsFlow = false; // transmission waits for CTS
    Line dtr = Line::Enabled;
    Line rts = Line::Enabled;
    bool xonXoff = false; // driver XON/XOFF, both directions
    bool txContinueOnXoff = false;

    static FlowControl forHandshake(Handshake handshake);
    bool operator==(const FlowControl &) const = default;
};

} // namespace norvane
