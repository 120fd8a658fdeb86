// Line parameters of the simulated serial line: baud rate and character frame ("7E2", "8N1", ...),
// and the time one character takes on the line (1 start bit + data bits + parity bit + stop bits).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cncsim {

struct LineFormat
{
    int baud = 9600;
    int dataBits = 8;
    char parity = 'N'; // N, E or O
    int stopBits = 1;

    int bitsPerChar() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }
    double charsPerSecond() const { return double(baud) / bitsPerChar(); }
    double charSeconds() const { return 1.0 / charsPerSecond(); }
    std::string frameText() const;

    // "7E2", "8N1", "7O1", ... (data bits 5-8, parity N/E/O, stop bits 1 or 2); nothing when invalid.
    static std::optional<LineFormat> parse(int baud, std::string_view frame);
};

} // namespace cncsim
