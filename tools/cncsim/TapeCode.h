// Tape codes of the simulated control: ASCII, EIA (odd parity, end of block as hole 8) and ISO (even
// parity in bit 8), the end-of-block forms, and the conversion of a program into punched bytes and of
// received bytes back into characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cncsim {

using Bytes = std::vector<std::uint8_t>;

enum class TapeCode { Ascii, Eia, Iso };
enum class EndOfBlock { CrLf, LfCrCr, Lf, Cr };

std::optional<TapeCode> parseTapeCode(std::string_view text);
std::optional<EndOfBlock> parseEndOfBlock(std::string_view text);
const char *tapeCodeName(TapeCode code);

// One character in the tape code (EIA: 0x10, the blank, for characters without a code).
std::uint8_t encodeChar(TapeCode code, std::uint8_t c);

// The end-of-block bytes as they go on the tape in that code.
Bytes endOfBlockBytes(TapeCode code, EndOfBlock eob);

// Result of reading one byte from the tape: the character, or nothing when the code has none for it.
// `parityError` flags an ISO byte with odd parity or an EIA byte with even parity.
struct Decoded
{
    std::optional<std::uint8_t> ch;
    bool parityError = false;
};
Decoded decodeByte(TapeCode code, std::uint8_t byte);

// Options for punching a program text.
struct PunchFormat
{
    TapeCode code = TapeCode::Ascii;
    EndOfBlock eob = EndOfBlock::CrLf;
    bool dc2 = false;     // DC2 (tape reader on) before the program
    bool dc4 = false;     // DC4 (tape reader off) after the program
    bool percent = false; // a "%" line before and after the program
};

// The bytes a punch of `text` puts on the line: each line (its own CR/LF removed) in the tape code,
// followed by the end of block.
Bytes punchBytes(std::string_view text, const PunchFormat &format);

} // namespace cncsim
