// Parsing of the line parameters of the simulated control.
#include "LineFormat.h"

#include <cctype>

namespace cncsim {

// Builds the text that parse accepts back; for example 7 data bits, parity 'E' and 2 stop bits
// give "7E2".
std::string LineFormat::frameText() const
{
    return std::to_string(dataBits) + parity + std::to_string(stopBits);
}

std::optional<LineFormat> LineFormat::parse(int baud, std::string_view frame)
{
    if (baud <= 0 || frame.size() != 3)
        return std::nullopt;
    LineFormat f;
    f.baud = baud;
    // A non-digit gives a number outside 5..8 or 1..2 here and is refused below; parity is
    // upper-cased first, so "8n1" parses as 8N1.
    f.dataBits = frame[0] - '0';
    f.parity = char(std::toupper(static_cast<unsigned char>(frame[1])));
    f.stopBits = frame[2] - '0';
    if (f.dataBits < 5 || f.dataBits > 8 || (f.stopBits != 1 && f.stopBits != 2))
        return std::nullopt;
    if (f.parity != 'N' && f.parity != 'E' && f.parity != 'O')
        return std::nullopt;
    return f;
}

} // namespace cncsim
