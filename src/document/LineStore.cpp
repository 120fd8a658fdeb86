/*
 * Holds each line as an offset and length into one byte arena. Edits append new text at the
 * arena's end and count replaced or removed bytes as garbage, which compaction drops by copying
 * the live spans into a fresh arena. load adopts a file's bytes as the arena and records its
 * ending style for toBytes.
 */
#include "LineStore.h"

#include "LineSplitter.h"

#include <cstring>

namespace norvane {

LineStore::Span LineStore::store(QByteArrayView text)
{
    // A span's offset stays valid while the arena grows, because spans are offsets, not pointers.
    const Span s{m_arena.size(), qint32(text.size())};
    // Appending from the arena to itself (copying a line) must not read freed memory.
    if (!text.isEmpty() && text.data() >= m_arena.constData() &&
        text.data() < m_arena.constData() + m_arena.size()) {
        // The text lies inside m_arena, which append may reallocate before reading it, so the
        // bytes are copied out first.
        const QByteArray copy = text.toByteArray();
        m_arena.append(copy);
    } else {
        m_arena.append(text.data(), text.size());
    }
    if (s.length > m_maxLength)
        m_maxLength = s.length;
    return s;
}

void LineStore::append(QByteArrayView text) { m_spans.push_back(store(text)); }

void LineStore::insert(int i, QByteArrayView text)
{
    const Span s = store(text);
    // The index is clamped, so a negative one inserts first and one past the end appends.
    m_spans.insert(m_spans.begin() + qBound(0, i, count()), s);
}

void LineStore::insertLines(int i, const QList<QByteArray> &lines)
{
    std::vector<Span> spans;
    spans.reserve(size_t(lines.size()));
    for (const QByteArray &l : lines)
        spans.push_back(store(l));
    m_spans.insert(m_spans.begin() + qBound(0, i, count()), spans.begin(), spans.end());
}

void LineStore::set(int i, QByteArrayView text)
{
    if (i < 0 || i >= count())
        return;
    const Span s = store(text);
    // The new text is stored first; the old bytes stay in the arena as garbage until compaction.
    release(m_spans[size_t(i)]);
    m_spans[size_t(i)] = s;
    compactIfWasteful();
}

void LineStore::remove(int first, int n)
{
    if (first < 0 || n <= 0 || first >= count())
        return;
    n = qMin(n, count() - first);
    for (int k = first; k < first + n; ++k)
        release(m_spans[size_t(k)]);
    m_spans.erase(m_spans.begin() + first, m_spans.begin() + first + n);
    compactIfWasteful();
}

void LineStore::clear()
{
    m_arena = QByteArray();
    m_spans.clear();
    m_spans.shrink_to_fit();
    m_garbage = 0;
    m_maxLength = 0;
}

void LineStore::compactIfWasteful()
{
    // Rewriting costs one pass over the live text; do it only when garbage dominates, so
    // that the cost per edit stays constant on average.
    if (m_garbage < (1 << 20) || m_garbage < m_arena.size() / 2)
        return;
    // Both limits must be passed: 1 MiB of garbage in a 3 MiB arena stays, 1 MiB in a 2 MiB arena
    // is compacted.
    QByteArray fresh;
    fresh.reserve(m_arena.size() - m_garbage + (1 << 16));
    for (Span &s : m_spans) {
        const qint64 at = fresh.size();
        fresh.append(m_arena.constData() + s.offset, s.length);
        // Spans are copied in line order, so the fresh arena holds the lines contiguously in
        // document order.
        s.offset = at;
    }
    m_arena = std::move(fresh);
    m_garbage = 0;
}

void LineStore::load(QByteArray bytes)
{
    clear();
    m_arena = std::move(bytes);
    const qint64 size = m_arena.size();
    LineSplitter lines(m_arena, LineSplitter::Endings::Lf, LineSplitter::Tail::File);
    m_spans.reserve(size_t(lines.maxLines()));
    bool sawEnding = false, firstCrlf = false;
    for (LineSplitter::Line l; lines.next(l);) {
        if (l.endLength > 0 && !sawEnding) {
            sawEnding = true;
            firstCrlf = l.endLength == 2;
        }
        m_spans.push_back(Span{l.start, qint32(l.length)});
        if (l.length > m_maxLength)
            m_maxLength = int(l.length);
    }
    // The first ending found decides CR LF or LF; a file without any ending keeps CR LF for new
    // lines.
    m_crlf = sawEnding ? firstCrlf : true;
    m_finalEol = size == 0 || m_arena.endsWith('\n');
}

QByteArray LineStore::joined(const char *separator) const
{
    const qsizetype sepLen = qsizetype(std::strlen(separator));
    qsizetype total = 0;
    for (const Span &s : m_spans)
        total += s.length + sepLen;
    QByteArray out;
    out.reserve(total);
    for (size_t i = 0; i < m_spans.size(); ++i) {
        if (i > 0)
            out.append(separator, sepLen);
        out.append(m_arena.constData() + m_spans[i].offset, m_spans[i].length);
    }
    return out;
}

QByteArray LineStore::toBytes() const
{
    const char *eol = m_crlf ? "\r\n" : "\n";
    QByteArray out = joined(eol);
    // A final ending follows the last line only when m_finalEol is set; an empty store gives empty
    // bytes.
    if (!m_spans.empty() && m_finalEol)
        out.append(eol);
    return out;
}

qsizetype LineStore::memoryBytes() const
{
    return m_arena.capacity() + qsizetype(m_spans.capacity() * sizeof(Span));
}

} // namespace norvane
