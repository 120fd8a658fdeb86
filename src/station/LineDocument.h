// LineDocument: an NcDocument held as a plain list of lines, for tests that need a document
// without the editing rules of ProgramDocument (which the front-ends use).
#pragma once

#include "NcDocument.h"
#include "document/LineSplitter.h"

namespace norvane {

// Caret, selection and active line are plain fields that no line operation adjusts or clamps; they
// keep whatever values were last set.
class LineDocument : public NcDocument
{
public:
    LineDocument() = default;
    explicit LineDocument(QStringList lines) : m_lines(std::move(lines)) {}

    int lineCount() const override { return int(m_lines.size()); }
    // QStringList::value gives an empty string for an index out of range, so reading past the end
    // never fails.
    QString line(int index) const override { return m_lines.value(index); }
    void setLine(int index, const QString &text) override
    {
        // An index out of range is ignored; it does not append a line.
        if (index >= 0 && index < m_lines.size())
            m_lines[index] = text;
    }
    void appendLine(const QString &text) override { m_lines.append(text); }
    void insertLine(int index, const QString &text) override
    {
        // The index is clamped: -3 inserts at the front, and an index past the end appends.
        m_lines.insert(qBound(0, index, int(m_lines.size())), text);
    }
    void clear() override
    {
        m_lines.clear();
        m_caret = m_selStart = m_selEnd = 0;
        m_active = -1;
    }
    QString text() const override { return m_lines.join(u'\n'); }
    void setText(const QString &text) override
    {
        // An empty text gives no lines at all rather than one empty line; otherwise the text is
        // split as Latin-1 bytes at LF only.
        m_lines = text.isEmpty() ? QStringList()
                                 : LineSplitter::stringLines(text.toLatin1(), LineSplitter::Endings::Lf,
                                                             LineSplitter::Tail::Pieces);
    }

    int caretLine() const override { return m_caret; }
    // Start and end both follow the caret, as NcDocument requires when nothing is selected.
    void setCaretLine(int index) override { m_caret = m_selStart = m_selEnd = index; }
    int selectionStartLine() const override { return m_selStart; }
    int selectionEndLine() const override { return m_selEnd; }
    bool hasSelection() const override { return m_hasSelection; }
    void selectLines(int first, int last) override
    {
        m_selStart = first;
        m_selEnd = last;
        // The caret ends on the last selected line.
        m_caret = last;
        m_hasSelection = true;
    }

    void setActiveLine(int index) override { m_active = index; }
    int activeLine() const override { return m_active; }
    bool isModified() const override { return m_modified; }
    void setModified(bool modified) override { m_modified = modified; }

    QStringList lines() const override { return m_lines; }
    // Replaces the list directly instead of the base class's clear-and-append loop, so caret,
    // selection and active line stay as they were.
    void setLines(const QStringList &lines) override { m_lines = lines; }

private:
    QStringList m_lines;
    int m_caret = 0, m_selStart = 0, m_selEnd = 0, m_active = -1;
    bool m_hasSelection = false;
    bool m_modified = false;
};

} // namespace norvane
