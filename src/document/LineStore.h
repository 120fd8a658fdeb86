// LineStore: the lines of the program text (ProgramDocument's storage) as Latin-1 bytes, one
// span per line into a single growing byte arena. A loaded file becomes the arena as it is (no
// copy per line), so a program of a million lines costs its own size plus 16 bytes a line;
// appending a received line is an amortised append to the arena. Replaced and removed lines
// leave garbage that is compacted once it outgrows the live text. Line endings are not stored:
// the style of the loaded file (CR LF or LF, final line ending or not) is remembered so that
// saving gives the same bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <vector>

namespace norvane {

class LineStore
{
public:
    int count() const { return int(m_spans.size()); }
    QByteArrayView line(int i) const
    {
        const Span &s = m_spans[size_t(i)];
        return QByteArrayView(m_arena.constData() + s.offset, s.length);
    }
    int lineLength(int i) const { return m_spans[size_t(i)].length; }
    // Longest line seen since the last load or clear (never shrinks on edits).
    int maxLength() const { return m_maxLength; }

    void append(QByteArrayView text);
    void insert(int i, QByteArrayView text);
    void insertLines(int i, const QList<QByteArray> &lines);
    void set(int i, QByteArrayView text);
    void remove(int first, int n);
    void clear();

    // Takes a file's bytes, split as LineSplitter's Endings::Lf and Tail::File say.
    void load(QByteArray bytes);
    // The text as a file: lines joined by the remembered ending.
    QByteArray toBytes() const;
    QByteArray joined(const char *separator) const;
    bool crlf() const { return m_crlf; }
    void setCrlf(bool crlf) { m_crlf = crlf; }

    // Bytes held (arena capacity and spans), for the benchmark.
    qsizetype memoryBytes() const;

private:
    struct Span
    {
        qint64 offset;
        qint32 length;
    };
    Span store(QByteArrayView text);
    void release(const Span &s) { m_garbage += s.length; }
    void compactIfWasteful();

    QByteArray m_arena;
    std::vector<Span> m_spans;
    qint64 m_garbage = 0;
    int m_maxLength = 0;
    bool m_crlf = true;     // new text is saved with CR LF, the usual ending of NC files
    bool m_finalEol = true; // a final line ending after the last line
};

} // namespace norvane
