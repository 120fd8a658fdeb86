/*
 * Builds whole line lists from the splitter, first counting an upper bound of lines so the list
 * reserves once before next() is run to the end.
 */
#include "LineSplitter.h"

namespace norvane {

qsizetype LineSplitter::maxLines() const
{
    const char *p = m_bytes.data();
    const char *end = p + m_bytes.size();
    // Starts at one for the text after the last ending; with Any a CR LF counts twice, so the
    // count can exceed the real lines.
    qsizetype n = 1;
    if (m_endings == Endings::Lf) {
        while (p < end && (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))))) {
            ++n;
            ++p;
        }
    } else {
        for (; p < end; ++p)
            if (*p == '\n' || *p == '\r')
                ++n;
    }
    return n;
}

QList<QByteArray> LineSplitter::byteLines(QByteArrayView bytes, Endings endings, Tail tail)
{
    LineSplitter s(bytes, endings, tail);
    QList<QByteArray> out;
    out.reserve(s.maxLines());
    for (Line l; s.next(l);)
        out.append(s.text(l).toByteArray());
    return out;
}

QStringList LineSplitter::stringLines(QByteArrayView bytes, Endings endings, Tail tail)
{
    LineSplitter s(bytes, endings, tail);
    QStringList out;
    out.reserve(s.maxLines());
    for (Line l; s.next(l);)
        out.append(QString::fromLatin1(s.text(l)));
    return out;
}

} // namespace norvane
