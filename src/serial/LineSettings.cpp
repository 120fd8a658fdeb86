/*
 * Turns profile values into line settings and a handshake choice into flow-control flags.
 * fromProfile() keeps the previous value for any field the profile gives outside the accepted
 * values.
 */
#include "LineSettings.h"

#include "config/Profile.h"

#include <array>

namespace norvane {

// Scans the fixed rate list in order. 230400 is not in it, so a profile asking for it keeps the
// previous rate.
bool LineSettings::isSupportedBaud(int baud)
{
    static constexpr std::array<int, 15> rates{110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                               19200, 38400, 56000, 57600, 115200, 128000, 256000};
    for (int r : rates)
        if (r == baud)
            return true;
    return false;
}

LineSettings LineSettings::fromProfile(const Profile &p, const LineSettings &previous)
{
    LineSettings s = previous;
    if (isSupportedBaud(p.CommBaudRate))
        s.baud = p.CommBaudRate;
    if (p.CommDataBits == 7 || p.CommDataBits == 8)
        s.dataBits = p.CommDataBits;
    // Only the first letter counts, upper-cased, so "even" gives 'E'. An empty string gives a null
    // QChar, which matches none of the letters and keeps the old parity.
    const QChar parity = p.CommParity.isEmpty() ? QChar() : p.CommParity.at(0).toUpper();
    if (parity == u'O' || parity == u'E' || parity == u'N')
        s.parity = char(parity.unicode());
    if (p.CommStopBits == 1 || p.CommStopBits == 2)
        s.stopBits = p.CommStopBits;
    // The input buffer size is taken without any range check.
    s.inBuffer = p.InBuffer;
    return s;
}

FlowControl FlowControl::forHandshake(Handshake handshake)
{
    FlowControl f;
    switch (handshake) {
    case Handshake::None: f.txContinueOnXoff = true; break;
    case Handshake::DriverXonXoff:
        f.xonXoff = true;
        f.txContinueOnXoff = true;
        break;
    case Handshake::Dtr:
        f.dtr = Line::Handshake;
        f.txContinueOnXoff = true;
        break;
    case Handshake::RtsCts:
        f.outCtsFlow = true;
        f.dtr = Line::Disabled;
        f.rts = Line::Handshake;
        f.txContinueOnXoff = true;
        break;
    case Handshake::RtsCtsWait:
        f.dtr = Line::Disabled;
        f.rts = Line::Handshake;
        f.txContinueOnXoff = true;
        break;
    // The default flags stay here, including txContinueOnXoff false.
    default: // XonXoff, XonXoffAlt and numbers no choice names: the send does XON/XOFF itself
        break;
    }
    return f;
}

} // namespace norvane
