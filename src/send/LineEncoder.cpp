#include "LineEncoder.h"

#include "config/Profile.h"

#include <bit>

namespace norvane {

namespace {

// Characters and their EIA codes, pairwise, in the order the table is searched. The character
// string carries one more "?" at its end that is never reached (the first match counts).
const QByteArray kEiaChars =
    QByteArray(" 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ:%#*&@/\b,[]\t\x14-~$\x12\";+(.)?!\x7f\n'?");
const QByteArray kEiaCodes =
    QByteArray::fromHex("10200102130415160708196162736475766768795152435445465758493223342526373829"
                        "1a0b1c0d0e1f312a3b2c5e3e2f404a5b4c5d4f707a6b7c6d6e7f803d");

} // namespace

const QByteArray &LineEncoder::eiaCharacters() { return kEiaChars; }
const QByteArray &LineEncoder::eiaCodes() { return kEiaCodes; }

char LineEncoder::isoParity(char c)
{
    const auto u = quint8(c);
    if (u < 128 && (std::popcount(unsigned(u)) & 1))
        return char(u | 0x80);
    return c;
}

std::optional<QByteArray> LineEncoder::prepare(QByteArray line, const Profile &p)
{
    // 1. Strip set: every occurrence of every character of the set.
    if (!p.stripSet.isEmpty()) {
        QByteArray kept;
        kept.reserve(line.size());
        for (const char c : std::as_const(line))
            if (!p.stripSet.contains(c))
                kept.append(c);
        line = kept;
    }
    // 2. The first comment of the line.
    if (p.SkipComments && !p.StartCommentChar.isEmpty()) {
        const QByteArray start = p.StartCommentChar.toLatin1();
        const qsizetype from = line.indexOf(start);
        if (from >= 0) {
            if (p.EndCommentChar.isEmpty()) {
                line.truncate(from);
            } else {
                const qsizetype to = line.indexOf(p.EndCommentChar.toLatin1());
                if (to >= from)
                    line.remove(from, to - from + 1);
            }
            if (line.isEmpty())
                return std::nullopt;
        }
    }
    // 3. A "$" line gets a pause of eight NULs before its rewind-stop "%".
    const qsizetype dollar = line.indexOf('$');
    const qsizetype percent = line.indexOf('%');
    if (dollar >= 0 && percent > dollar)
        line.insert(percent, QByteArray(8, '\0'));
    // 4. The line's own end characters.
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    return line;
}

QByteArray LineEncoder::toTapeCode(const QByteArray &bytes, TapeCode code)
{
    QByteArray out = bytes;
    if (code == TapeCode::Eia) {
        for (char &c : out) {
            const qsizetype at = kEiaChars.indexOf(c);
            c = at >= 0 && at < kEiaCodes.size() ? kEiaCodes[at] : char(0x10);
        }
    } else if (code == TapeCode::Iso) {
        for (char &c : out)
            c = isoParity(c);
    }
    return out;
}

QByteArray LineEncoder::endOfBlock(EndOfBlock form, TapeCode code)
{
    const int eob = storedCode(form);
    const int punchType = storedCode(code);
    static const char *const table[4][3] = {
        {"\x0d\x0a", "\x80", "\x8d\x0a"},
        {"\x0a\x0d\x0d", "\x80", "\x0a\x8d\x8d"},
        {"\x0a", "\x80", "\x0a"},
        {"\x0d", "\x80", "\x8d"},
    };
    if (eob < 0 || eob > 3 || punchType < 1 || punchType > 3)
        return {};
    return QByteArray(table[eob][punchType - 1]);
}

std::optional<QByteArray> LineEncoder::encode(const QByteArray &line, const Profile &p)
{
    std::optional<QByteArray> prepared = prepare(line, p);
    if (!prepared)
        return std::nullopt;
    return toTapeCode(*prepared, p.tapeCode()) + endOfBlock(p.endOfBlock(), p.tapeCode());
}

} // namespace norvane
