// NcEditor: the NC editor of the main window (Memo1). A scroll area that paints only the lines
// in view straight from a LineStore, so a program of a million lines loads and scrolls at
// once and received lines are appended in constant time. Each painted line passes the address
// colouring hook on its way to the screen; lines out of view cost nothing.
//
// The editor is the station's NcDocument. The modified mark follows one rule: only the user's
// own edits (typing, deleting, cutting, pasting, undo) set it; text that the program loads,
// appends, inserts or replaces through the NcDocument operations never does.
#pragma once

#include "AddressColours.h"
#include "LineStore.h"
#include "station/NcDocument.h"

#include <QAbstractScrollArea>
#include <QList>

#include <vector>

class QMenu;

namespace norvane {

class NcEditor : public QAbstractScrollArea, public NcDocument
{
    Q_OBJECT
public:
    explicit NcEditor(QWidget *parent = nullptr);
    ~NcEditor() override;

    // NcDocument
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
    int selectionStartLine() const override;
    int selectionEndLine() const override;
    bool hasSelection() const override { return m_anchor != m_caret; }
    void selectLines(int first, int last) override;
    void setActiveLine(int index) override;
    int activeLine() const override { return m_showActive ? m_activeLine : -1; }
    bool isModified() const override { return m_modified; }
    void setModified(bool modified) override;
    QStringList lines() const override;
    void setLines(const QStringList &lines) override;

    // Files are Latin-1 byte for byte; the line-ending style of a loaded file is kept for saving.
    bool loadFile(const QString &path, QString *error);
    bool saveFile(const QString &path, QString *error) const;
    LineStore &store() { return m_store; }
    const LineStore &store() const { return m_store; }

    // Appearance
    // Editor font: Courier New, `pointSize` 9 or 12 (0: the 13 px of a fresh editor).
    void setEditorFont(int pointSize, bool bold);
    AddressColours &addressColours() { return m_colours; }
    void setReadOnly(bool on) { m_readOnly = on; }
    bool isReadOnly() const { return m_readOnly; }
    // While on, a click in the text marks the clicked line as the active line (Select Start).
    void setClickMarksActiveLine(bool on) { m_clickMarks = on; }
    // Drops of files are accepted (the file list switches this on when a drag starts from it).
    void setAcceptFileDrops(bool on) { m_acceptFileDrops = on; }

    // Clipboard and selection, as the Edit menu offers them.
    void cut();
    void copy();
    void paste();
    void selectAll();
    void deleteSelection();
    void undo();
    void redo();
    QString selectedText() const;

    // Find and replace: the next match at or after the caret (downwards); the match becomes
    // the selection. Returns false when there is none.
    bool find(const QString &what, bool matchCase);
    // Replaces the selection when it matches `what`, then finds the next match.
    bool replaceAndFind(const QString &what, const QString &with, bool matchCase);
    int replaceAll(const QString &what, const QString &with, bool matchCase);

    // The highlight codes of a line as the paint hook computes them (empty: plain).
    std::vector<quint16> highlightCodes(int index) const;

Q_SIGNALS:
    // Files dropped on the editor; `fromFileList` when the drag came from the window's own list.
    void filesDropped(const QStringList &paths, bool fromFileList);
    void modificationChanged(bool modified);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct Pos
    {
        int line = 0;
        int col = 0;
        bool operator==(const Pos &) const = default;
        bool operator<(const Pos &o) const { return line < o.line || (line == o.line && col < o.col); }
    };
    // One user edit: lines [first, first + removed) became `inserted`.
    struct Edit
    {
        int first = 0;
        QList<QByteArray> before;
        QList<QByteArray> after;
        Pos caretBefore, caretAfter;
    };

    void programChange();
    void userReplace(Pos from, Pos to, QByteArrayView text);
    void applyEdit(int first, int removed, const QList<QByteArray> &lines);
    void markModified();
    Pos clampPos(Pos p) const;
    Pos posAt(const QPoint &viewportPoint) const;
    void moveCaret(Pos p, bool extend);
    void ensureCaretVisible();
    void updateScrollBars();
    int visibleLineCount() const;
    QRect caretRect() const;

    LineStore m_store;
    AddressColours m_colours;
    Pos m_caret, m_anchor;
    int m_activeLine = 0;
    bool m_showActive = false;
    bool m_modified = false;
    bool m_readOnly = false;
    bool m_clickMarks = false;
    bool m_acceptFileDrops = true;
    bool m_caretVisible = true;
    int m_lineHeight = 16, m_ascent = 12;
    qreal m_charWidth = 8;
    QList<Edit> m_undo, m_redo;
    mutable std::vector<quint16> m_codes; // reused by paint
};

} // namespace norvane
