// Tape-code tables and conversions of the simulated control.
#include "TapeCode.h"

#include <array>
#include <bit>

namespace cncsim {

namespace {

// EIA characters and their codes, pair by pair.
constexpr std::string_view kEiaChars =
    " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ:%#*&@/\b,[]\t\x14-~$\x12\";+(.)?!\x7f\n'";
constexpr std::array<std::uint8_t, 65> kEiaCodes = {
    0x10,                                                       // blank
    0x20, 0x01, 0x02, 0x13, 0x04, 0x15, 0x16, 0x07, 0x08, 0x19, // 0-9
    0x61, 0x62, 0x73, 0x64, 0x75, 0x76, 0x67, 0x68, 0x79,       // A-I
    0x51, 0x52, 0x43, 0x54, 0x45, 0x46, 0x57, 0x58, 0x49,       // J-R
    0x32, 0x23, 0x34, 0x25, 0x26, 0x37, 0x38, 0x29,             // S-Z
    0x1A, 0x0B, 0x1C, 0x0D, 0x0E, 0x1F, 0x31,                   // : % # * & @ /
    0x2A, 0x3B, 0x2C, 0x5E, 0x3E, 0x2F, 0x40, 0x4A, 0x5B,       // BS , [ ] TAB DC4 - ~ $
    0x4C, 0x5D, 0x4F, 0x70, 0x7A, 0x6B, 0x7C, 0x6D, 0x6E,       // DC2 " ; + ( . ) ? !
    0x7F, 0x80, 0x3D,                                           // DEL LF '
};
// A character's code sits at the same index in the other table, so both must have the same length.
static_assert(kEiaChars.size() == kEiaCodes.size());

// Sets bit 7 only on a 7-bit byte with an odd number of ones, so the count becomes even. 'A'
// (0x41, two ones) stays 0x41; 'C' (0x43, three ones) becomes 0xC3. Bytes that already have bit 7
// set pass unchanged.
std::uint8_t withEvenParity(std::uint8_t c)
{
    return (c < 0x80 && (std::popcount(c) & 1)) ? std::uint8_t(c | 0x80) : c;
}

} // namespace

// Exact, case-sensitive match, so text such as "EIA" gives nullopt.
std::optional<TapeCode> parseTapeCode(std::string_view text)
{
    if (text == "ascii")
        return TapeCode::Ascii;
    if (text == "eia")
        return TapeCode::Eia;
    if (text == "iso")
        return TapeCode::Iso;
    return std::nullopt;
}

std::optional<EndOfBlock> parseEndOfBlock(std::string_view text)
{
    if (text == "crlf")
        return EndOfBlock::CrLf;
    if (text == "lfcrcr")
        return EndOfBlock::LfCrCr;
    if (text == "lf")
        return EndOfBlock::Lf;
    if (text == "cr")
        return EndOfBlock::Cr;
    return std::nullopt;
}

const char *tapeCodeName(TapeCode code)
{
    switch (code) {
    case TapeCode::Ascii: return "ascii";
    case TapeCode::Eia: return "eia";
    case TapeCode::Iso: return "iso";
    }
    // Reached only for a value outside the three enumerators.
    return "ascii";
}

std::uint8_t encodeChar(TapeCode code, std::uint8_t c)
{
    switch (code) {
    case TapeCode::Ascii: return c;
    case TapeCode::Iso: return withEvenParity(c);
    case TapeCode::Eia: {
        // A character missing from the table is punched as 0x10, the code paired with the blank.
        const auto pos = kEiaChars.find(char(c));
        return pos == std::string_view::npos ? 0x10 : kEiaCodes[pos];
    }
    }
    return c;
}

Bytes endOfBlockBytes(TapeCode code, EndOfBlock eob)
{
    if (code == TapeCode::Eia)
        return {0x80}; // hole 8 alone, whatever the form
    Bytes ascii;
    switch (eob) {
    case EndOfBlock::CrLf: ascii = {'\r', '\n'}; break;
    case EndOfBlock::LfCrCr: ascii = {'\n', '\r', '\r'}; break;
    case EndOfBlock::Lf: ascii = {'\n'}; break;
    case EndOfBlock::Cr: ascii = {'\r'}; break;
    }
    // Under ISO each end-of-block byte gets parity: CR (0x0D, three ones) becomes 0x8D, and LF
    // (0x0A, two ones) stays 0x0A.
    for (auto &b : ascii)
        b = encodeChar(code, b);
    return ascii;
}

Decoded decodeByte(TapeCode code, std::uint8_t byte)
{
    switch (code) {
    case TapeCode::Ascii: return {byte, false};
    // Bit 7 is dropped from the character, and an odd count of ones across the whole byte is
    // flagged.
    case TapeCode::Iso: return {std::uint8_t(byte & 0x7F), (std::popcount(byte) & 1) != 0};
    case TapeCode::Eia:
        // A byte matching no code yields no character. It is flagged only when its count of ones
        // is even.
        for (std::size_t i = 0; i < kEiaCodes.size(); ++i) {
            if (kEiaCodes[i] == byte)
                return {std::uint8_t(kEiaChars[i]), false};
        }
        return {std::nullopt, (std::popcount(byte) & 1) == 0};
    }
    return {byte, false};
}

Bytes punchBytes(std::string_view text, const PunchFormat &format)
{
    std::vector<std::string_view> lines;
    // Splits on LF and strips trailing CRs, so "G1\r\nG2\n" gives the lines G1 and G2. Text ending
    // in LF adds no empty last line, while an empty line inside the text still gets its own end of
    // block.
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    // The percent lines are added after splitting, so each is encoded and closed with an end of
    // block like any program line.
    if (format.percent) {
        lines.insert(lines.begin(), "%");
        lines.push_back("%");
    }
    const Bytes eob = endOfBlockBytes(format.code, format.eob);
    Bytes out;
    // DC2 before the blocks and DC4 after them go through the same tape code, so under EIA they
    // are looked up in the table.
    if (format.dc2)
        out.push_back(encodeChar(format.code, 0x12));
    for (std::string_view line : lines) {
        for (char c : line)
            out.push_back(encodeChar(format.code, std::uint8_t(c)));
        out.insert(out.end(), eob.begin(), eob.end());
    }
    if (format.dc4)
        out.push_back(encodeChar(format.code, 0x14));
    return out;
}

} // namespace cncsim
