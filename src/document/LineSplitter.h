// LineSplitter: the one place where Norvane cuts bytes into lines. Program text is Latin-1,
// byte for byte; a line never holds its own ending, but the splitter reports where each ending
// is and how long it is, so a caller can keep each line's ending (renumbering writes back only
// what it changed) or count endings (a file's usual style). Two choices cover every use:
//   Endings::Lf   a line ends at LF; a CR right before the LF belongs to the ending, any other
//                 CR is text (the editor: a file loaded and saved again keeps every byte).
//   Endings::Any  a line ends at LF, CR LF or a lone CR (program files read from any system).
//   Tail::File    after the last ending a line counts only when it holds bytes: "A\n" is one
//                 line and empty bytes are no line at all.
//   Tail::Pieces  there is always one more line after the last ending, even an empty one: text
//                 typed or pasted into a line ("A\n" is "A" and ""; nothing is one empty line).
//                 A CR that closes the bytes is dropped as the first half of a CR LF cut apart.
// Use it as an iterator (no copy, for large files) or through the list functions:
//     LineSplitter s(bytes, LineSplitter::Endings::Lf, LineSplitter::Tail::File);
//     for (LineSplitter::Line l; s.next(l);) use(s.text(l), s.ending(l));
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

#include <cstring>

namespace norvane {

class LineSplitter
{
public:
    enum class Endings { Lf, Any };
    enum class Tail { File, Pieces };

    struct Line
    {
        qsizetype start = 0;     // first byte of the line's text
        qsizetype length = 0;    // bytes of text, without the ending
        qsizetype endLength = 0; // 2 for CR LF, 1 for LF or a lone CR, 0 for a last line without one
    };

    LineSplitter(QByteArrayView bytes, Endings endings, Tail tail)
        : m_bytes(bytes), m_endings(endings), m_tail(tail)
    {
    }

    // The next line; false when there is none left.
    bool next(Line &line)
    {
        if (m_done)
            return false;
        const char *base = m_bytes.data();
        const qsizetype size = m_bytes.size();
        if (m_pos >= size && m_tail == Tail::File) {
            m_done = true;
            return false;
        }
        qsizetype length, endLength;
        if (m_endings == Endings::Lf) {
            const void *nl = m_pos < size ? std::memchr(base + m_pos, '\n', size_t(size - m_pos)) : nullptr;
            if (nl) {
                length = static_cast<const char *>(nl) - base - m_pos;
                endLength = 1;
                if (length > 0 && base[m_pos + length - 1] == '\r') {
                    --length;
                    endLength = 2;
                }
            } else {
                length = size - m_pos;
                endLength = 0;
                if (m_tail == Tail::Pieces && length > 0 && base[size - 1] == '\r')
                    --length;
            }
        } else {
            qsizetype i = m_pos;
            while (i < size && base[i] != '\n' && base[i] != '\r')
                ++i;
            length = i - m_pos;
            endLength = i == size ? 0 : (base[i] == '\r' && i + 1 < size && base[i + 1] == '\n') ? 2 : 1;
        }
        line = Line{m_pos, length, endLength};
        if (endLength == 0)
            m_done = true;
        m_pos += length + endLength;
        return true;
    }

    QByteArrayView text(const Line &line) const { return m_bytes.sliced(line.start, line.length); }
    QByteArrayView ending(const Line &line) const
    {
        return m_bytes.sliced(line.start + line.length, line.endLength);
    }
    // At least as many as the lines the splitter will give (to reserve once).
    qsizetype maxLines() const;

    // The lines as byte arrays or as Latin-1 strings.
    static QList<QByteArray> byteLines(QByteArrayView bytes, Endings endings, Tail tail);
    static QStringList stringLines(QByteArrayView bytes, Endings endings, Tail tail);

private:
    QByteArrayView m_bytes;
    Endings m_endings;
    Tail m_tail;
    qsizetype m_pos = 0;
    bool m_done = false;
};

} // namespace norvane
