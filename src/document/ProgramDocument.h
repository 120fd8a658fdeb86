// ProgramDocument: the program text of a station, with its editing rules, free of widgets. It
// is the NcDocument that the engines send from and receive into; the GUI editor (NcEditor) is a
// view over one, and the headless tool holds one, so every front-end (window, scripts,
// automation, norvanectl) edits by the same rules: the line operations, the caret and the
// selection, the user's edits with their undo history, find and replace, and byte-exact files.
//
// Lines are Latin-1 bytes in a LineStore; a line never holds a line ending (an LF given in a
// line becomes a blank). The modified mark follows one rule: only the user's own edits (typing,
// deleting, pasting, undo, replace) set it; text that the program loads, appends, inserts or
// replaces through the NcDocument operations never does, and such a change clears the undo
// history, whose line numbers would no longer match. User edits are refused while read-only.
//
// Views follow the document through its signals: textChanged (repaint, scroll range),
// textReset (a new text: back to the top), caretMoved (bring the caret into view when asked),
// activeLineChanged and modificationChanged.
#pragma once

#include "LineStore.h"
#include "station/NcDocument.h"

#include <QObject>

namespace norvane {

// A place in the text: a line and a column (a byte within the line), both 0-based.
struct TextPos
{
    int line = 0;
    int col = 0;
    bool operator==(const TextPos &) const = default;
    bool operator<(const TextPos &o) const { return line < o.line || (line == o.line && col < o.col); }
};

class ProgramDocument : public QObject, public NcDocument
{
    Q_OBJECT
public:
    explicit ProgramDocument(QObject *parent = nullptr);
    ~ProgramDocument() override;

    // NcDocument: the program's own changes.
    int lineCount() const override { return m_store.count(); }
    QString line(int index) const override;
    void setLine(int index, const QString &text) override;
    void appendLine(const QString &text) override;
    void insertLine(int index, const QString &text) override;
    void clear() override;
    QString text() const override;
    void setText(const QString &text) override;
    int caretLine() const override { return m_caret.line; }
    void setCaretLine(int index) override;
    int selectionStartLine() const override { return selectionStart().line; }
    int selectionEndLine() const override { return selectionEnd().line; }
    bool hasSelection() const override { return m_anchor != m_caret; }
    void selectLines(int first, int last) override;
    void setActiveLine(int index) override;
    int activeLine() const override { return m_showActive ? m_activeLine : -1; }
    bool isModified() const override { return m_modified; }
    void setModified(bool modified) override;
    QStringList lines() const override;
    void setLines(const QStringList &lines) override;

    // Marks a line as the active line without asking views to scroll to it (a click on it).
    void markActiveLine(int index);

    // Files are Latin-1 byte for byte; the line-ending style of a loaded file is kept for saving.
    // A load replaces the text and clears the modified mark; the bytes are split as
    // LineSplitter's Endings::Lf and Tail::File say.
    bool loadFile(const QString &path, QString *error);
    void loadBytes(QByteArray bytes);
    bool saveFile(const QString &path, QString *error) const;
    QByteArray toBytes() const { return m_store.toBytes(); }
    const LineStore &store() const { return m_store; }
    int lineLength(int index) const { return m_store.lineLength(index); }

    // Caret and selection. The selection runs between the anchor and the caret.
    TextPos caret() const { return m_caret; }
    TextPos anchor() const { return m_anchor; }
    TextPos selectionStart() const { return qMin(m_anchor, m_caret); }
    TextPos selectionEnd() const { return qMax(m_anchor, m_caret); }
    // The nearest place that exists in the text.
    TextPos clamp(TextPos p) const;
    // Moves the caret (`extend`: the anchor stays, the selection grows); views bring it into view.
    void moveCaret(TextPos p, bool extend);
    void selectAll();
    // Selects the word around `p`: letters, digits, ".", "-" and "_".
    void selectWord(TextPos p);
    QString selectedText() const;

    // User edits: undoable, they set the modified mark; refused while read-only.
    void setReadOnly(bool on) { m_readOnly = on; }
    bool isReadOnly() const { return m_readOnly; }
    // Replaces the selection with `text` (typing, Enter, paste); LF in it starts new lines.
    void replaceSelection(QByteArrayView text);
    void deleteSelection();
    // Backspace and Delete: the selection, else one character; at a line's edge they join lines.
    void deleteBackward();
    void deleteForward();
    void undo();
    void redo();
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }

    // Find and replace: the next match at or after the caret (downwards); the match becomes
    // the selection. Returns false when there is none.
    bool find(const QString &what, bool matchCase);
    // Replaces the selection when it matches `what`, then finds the next match.
    bool replaceAndFind(const QString &what, const QString &with, bool matchCase);
    // Replaces every match as one undoable edit; returns how many.
    int replaceAll(const QString &what, const QString &with, bool matchCase);

Q_SIGNALS:
    // Lines changed, were added or removed.
    void textChanged();
    // A new text replaced the old one (a load or a clear): views go back to its top.
    void textReset();
    // The caret or the selection moved; `reveal` when views should bring the caret into view.
    void caretMoved(bool reveal);
    // The active-line marker moved (-1: hidden); `reveal` when views should show that line.
    void activeLineChanged(int line, bool reveal);
    void modificationChanged(bool modified);

private:
    // One user edit: lines [first, first + before.size()) became `after`.
    struct Edit
    {
        int first = 0;
        QList<QByteArray> before;
        QList<QByteArray> after;
        TextPos caretBefore, caretAfter;
    };

    void programChange();
    void userReplace(TextPos from, TextPos to, QByteArrayView text);
    void applyEdit(int first, int removed, const QList<QByteArray> &lines);

    LineStore m_store;
    TextPos m_caret, m_anchor;
    int m_activeLine = 0;
    bool m_showActive = false;
    bool m_modified = false;
    bool m_readOnly = false;
    QList<Edit> m_undo, m_redo;
};

} // namespace norvane
