// NcEditor: the NC editor of the main window (Memo1), a view over the station's
// ProgramDocument. A scroll area that paints only the lines in view straight from the
// document's LineStore, so a program of a million lines loads and scrolls at once and received
// lines are appended in constant time. Each painted line passes the address colouring hook on
// its way to the screen; lines out of view cost nothing. The view owns painting, keys, mouse,
// scrolling, the caret's blink and the clipboard; what the text is and how it is edited (line
// operations, selection, undo, find and replace, files) is the document's.
#pragma once

#include "AddressColours.h"
#include "document/ProgramDocument.h"

#include <QAbstractScrollArea>

#include <vector>

class QMenu;

namespace norvane {

class NcEditor : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit NcEditor(QWidget *parent = nullptr);
    ~NcEditor() override;

    // The text shown: the station's document.
    ProgramDocument &document() { return m_doc; }
    const ProgramDocument &document() const { return m_doc; }

    // The window's own calls on its program text, passed to the document.
    int lineCount() const { return m_doc.lineCount(); }
    QString text() const { return m_doc.text(); }
    void clear() { m_doc.clear(); }
    int caretLine() const { return m_doc.caretLine(); }
    void setActiveLine(int index) { m_doc.setActiveLine(index); }
    bool isModified() const { return m_doc.isModified(); }
    void setModified(bool modified) { m_doc.setModified(modified); }
    bool loadFile(const QString &path, QString *error) { return m_doc.loadFile(path, error); }
    bool saveFile(const QString &path, QString *error) const { return m_doc.saveFile(path, error); }

    // Appearance
    // Editor font: Courier New, `pointSize` 9 or 12 (0: the 13 px of a fresh editor).
    void setEditorFont(int pointSize, bool bold);
    AddressColours &addressColours() { return m_colours; }
    void setReadOnly(bool on) { m_doc.setReadOnly(on); }
    bool isReadOnly() const { return m_doc.isReadOnly(); }
    // While on, a click in the text marks the clicked line as the active line (Select Start).
    void setClickMarksActiveLine(bool on) { m_clickMarks = on; }
    // Drops of files are accepted (the file list switches this on when a drag starts from it).
    void setAcceptFileDrops(bool on) { m_acceptFileDrops = on; }

    // Clipboard and selection, as the Edit menu offers them.
    void cut();
    void copy();
    void paste();
    void selectAll() { m_doc.selectAll(); }
    void deleteSelection() { m_doc.deleteSelection(); }
    void undo() { m_doc.undo(); }
    void redo() { m_doc.redo(); }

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
    void onActiveLineChanged(int line, bool reveal);
    TextPos posAt(const QPoint &viewportPoint) const;
    void moveCaret(TextPos p, bool extend) { m_doc.moveCaret(p, extend); }
    void ensureCaretVisible();
    void updateScrollBars();
    int visibleLineCount() const;
    QRect caretRect() const;

    ProgramDocument m_doc;
    const LineStore &m_store; // the document's lines, read by paint
    AddressColours m_colours;
    bool m_clickMarks = false;
    bool m_acceptFileDrops = true;
    bool m_caretVisible = true;
    int m_lineHeight = 16, m_ascent = 12;
    qreal m_charWidth = 8;
    mutable std::vector<quint16> m_codes; // reused by paint
};

} // namespace norvane
