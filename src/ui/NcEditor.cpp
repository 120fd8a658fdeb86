/*
 * Shows a ProgramDocument in a scroll area and edits it. Document signals keep the scroll bars and
 * the painted view current. paintEvent draws the visible lines as runs of equal attributes from
 * AddressColours codes, and key, mouse, clipboard and menu input become caret moves and edits on
 * the document. Lines are Latin-1 bytes in m_store, one byte per column of width m_charWidth, so
 * positions map to pixels by multiplication with the sizes that setEditorFont sets. Dropped files
 * are not opened here; they are passed on through filesDropped.
 */
#include "NcEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

namespace norvane {

namespace {
const QColor kBackground(233, 255, 242); // 0xF2FFE9 in blue-green-red order
const QColor kMargin(0xE2, 0xE2, 0xE2);
const QColor kSelectionBack(0, 0, 128); // navy
const QColor kActiveBack(0, 255, 0);    // lime
// Column of the grey margin line; the horizontal scroll range always covers at least this many
// columns plus two.
constexpr int kMarginColumn = 80;
// Pixels between the viewport's left edge and column 0.
constexpr int kLeftPad = 2;
} // namespace

NcEditor::NcEditor(QWidget *parent) : QAbstractScrollArea(parent), m_store(m_doc.store())
{
    // A text change can alter the line count or the longest line, so the scroll ranges are
    // recomputed.
    connect(&m_doc, &ProgramDocument::textChanged, this, [this] {
        updateScrollBars();
        viewport()->update();
    });
    connect(&m_doc, &ProgramDocument::textReset, this, [this] {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        viewport()->update();
    });
    connect(&m_doc, &ProgramDocument::caretMoved, this, [this](bool reveal) {
        if (reveal)
            ensureCaretVisible();
        viewport()->update();
    });
    connect(&m_doc, &ProgramDocument::activeLineChanged, this, &NcEditor::onActiveLineChanged);
    connect(&m_doc, &ProgramDocument::modificationChanged, this, &NcEditor::modificationChanged);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // Text reaches the editor only as key events, which keyPressEvent reduces to Latin-1.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Point size 0 selects the 13-pixel default font.
    setEditorFont(0, false);
}

NcEditor::~NcEditor() = default;

void NcEditor::setEditorFont(int pointSize, bool bold)
{
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    else
        f.setPixelSize(13);
    f.setBold(bold);
    setFont(f);
    const QFontMetrics fm(f);
    // At least 1, because visibleLineCount and posAt divide by it.
    m_lineHeight = qMax(1, fm.height());
    // Fractional advance: runs drawn at column x advance stay aligned with whole-line text.
    m_charWidth = qMax(1.0, QFontMetricsF(f).horizontalAdvance(QLatin1Char('M')));
    m_ascent = fm.ascent();
    updateScrollBars();
    viewport()->update();
}

// ---- following the document --------------------------------------------------------------

void NcEditor::onActiveLineChanged(int line, bool reveal)
{
    if (reveal) {
        const int first = verticalScrollBar()->value();
        if (line < first || line >= first + visibleLineCount())
            verticalScrollBar()->setValue(line - visibleLineCount() / 2);
    }
    viewport()->update();
}

std::vector<quint16> NcEditor::highlightCodes(int index) const
{
    std::vector<quint16> codes;
    // Out-of-range lines, and colouring turned off, give an empty vector.
    if (index >= 0 && index < m_store.count())
        m_colours.DisplayLine(m_store.line(index), codes);
    return codes;
}

void NcEditor::copy()
{
    if (m_doc.hasSelection())
        QApplication::clipboard()->setText(m_doc.selectedText());
}

void NcEditor::cut()
{
    // Read-only text blocks the whole cut, not just the delete, so the clipboard is left
    // untouched.
    if (!m_doc.hasSelection() || m_doc.isReadOnly())
        return;
    copy();
    m_doc.deleteSelection();
}

void NcEditor::paste()
{
    const QString t = QApplication::clipboard()->text();
    if (t.isEmpty() || m_doc.isReadOnly())
        return;
    // toLatin1 turns characters outside Latin-1 into "?", because the store holds one byte per
    // character.
    m_doc.replaceSelection(t.toLatin1());
}

// ---- view ---------------------------------------------------------------------------------

int NcEditor::visibleLineCount() const { return qMax(1, viewport()->height() / m_lineHeight); }

void NcEditor::updateScrollBars()
{
    QScrollBar *v = verticalScrollBar();
    const int page = visibleLineCount();
    v->setPageStep(page);
    v->setSingleStep(1);
    // The top line can go no further than one page from the end: 100 lines with 26 visible give a
    // maximum of 74.
    v->setRange(0, qMax(0, m_store.count() - page));
    QScrollBar *h = horizontalScrollBar();
    // E.g. with a longest line of 50 and a character width of 8: (max(50, 80) + 2) x 8 + 2 = 658
    // pixels, so a 500-pixel viewport scrolls by up to 158.
    const int width = int((qMax(m_store.maxLength(), kMarginColumn) + 2) * m_charWidth) + kLeftPad;
    h->setPageStep(viewport()->width());
    h->setSingleStep(qMax(1, qRound(m_charWidth)));
    h->setRange(0, qMax(0, width - viewport()->width()));
}

void NcEditor::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

QRect NcEditor::caretRect() const
{
    const TextPos caret = m_doc.caret();
    // In viewport pixels; a caret that is scrolled out of view gets coordinates outside the
    // viewport.
    const int y = (caret.line - verticalScrollBar()->value()) * m_lineHeight;
    const int x = kLeftPad + qRound(caret.col * m_charWidth) - horizontalScrollBar()->value();
    return QRect(x, y, 2, m_lineHeight);
}

void NcEditor::ensureCaretVisible()
{
    QScrollBar *v = verticalScrollBar();
    // Ranges are refreshed first because setValue clamps to the current range, and a document that
    // has grown could not be scrolled far enough otherwise.
    updateScrollBars();
    const TextPos caret = m_doc.caret();
    // Scrolls only as far as needed: a caret below the view becomes its last visible line.
    if (caret.line < v->value())
        v->setValue(caret.line);
    else if (caret.line >= v->value() + visibleLineCount())
        v->setValue(caret.line - visibleLineCount() + 1);
    QScrollBar *h = horizontalScrollBar();
    const int x = qRound(caret.col * m_charWidth);
    // Scrolling right keeps two characters of room to the right of the caret.
    const int margin = int(2 * m_charWidth);
    if (x < h->value())
        h->setValue(x);
    else if (x > h->value() + viewport()->width() - margin)
        h->setValue(x - viewport()->width() + margin);
}

void NcEditor::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    p.fillRect(area, kBackground);
    const int xoff = kLeftPad - horizontalScrollBar()->value();
    // Drawn at column 80 under the text, and it scrolls with the text.
    const int marginX = xoff + qRound(kMarginColumn * m_charWidth);
    p.setPen(kMargin);
    p.drawLine(marginX, 0, marginX, area.height());

    QFont normal = font();
    QFont bold = normal;
    bold.setBold(true);
    const TextPos selS = m_doc.selectionStart(), selE = m_doc.selectionEnd();
    const bool anySel = selS != selE;
    const int activeLine = m_doc.activeLine();
    const int first = verticalScrollBar()->value();
    // One extra line is drawn so that a partly visible bottom line appears.
    const int last = qMin(m_store.count(), first + visibleLineCount() + 1);
    // col0 is the first column that is at least partly visible; cols adds two to cover partial
    // columns at both edges.
    const int col0 = qMax(0, int(horizontalScrollBar()->value() / m_charWidth));
    const int cols = int(area.width() / m_charWidth) + 2;

    for (int i = first; i < last; ++i) {
        const int y = (i - first) * m_lineHeight;
        const QByteArrayView text = m_store.line(i);
        const int len = int(text.size());
        const bool active = i == activeLine;
        // The lime active line is drawn without address colouring; only the selection changes its
        // text colour.
        if (active)
            p.fillRect(QRect(0, y, area.width(), m_lineHeight), kActiveBack);
        int selFrom = -1, selTo = -1;
        // On this line, columns from selFrom up to but not including selTo are selected.
        if (anySel && i >= selS.line && i <= selE.line) {
            selFrom = i == selS.line ? selS.col : 0;
            selTo = i == selE.line ? selE.col : len + 1; // the line ending shows as selected
        }
        // Colouring only for lines that are drawn: this is the display hook.
        if (!active)
            m_colours.DisplayLine(text, m_codes);
        else
            m_codes.clear();
        const int end = qMin(len, col0 + cols);
        int c = col0;
        while (c < end) {
            // Attributes of column c; a run continues while they stay the same.
            auto attrs = [&](int col, QColor &fg, QColor &bg, bool &b) {
                b = false;
                bg = QColor();
                fg = Qt::black;
                // The selection overrides address colouring.
                if (col >= selFrom && col < selTo) {
                    fg = Qt::white;
                    bg = kSelectionBack;
                    return;
                }
                if (!m_codes.empty()) {
                    // Decoded as in AddressColours: code 417 gives foreground index 4, bold, and
                    // background index 7.
                    const int code = m_codes[size_t(col)];
                    if (code) {
                        const QColor f = AddressColours::indexColour(code / 100);
                        if (f.isValid())
                            fg = f;
                        int rest = code % 100;
                        b = rest >= 10;
                        if (b)
                            rest -= 10;
                        bg = AddressColours::indexColour(rest);
                    }
                }
            };
            QColor fg, bg;
            bool b;
            attrs(c, fg, bg, b);
            int r = c + 1;
            while (r < end) {
                QColor fg2, bg2;
                bool b2;
                attrs(r, fg2, bg2, b2);
                if (fg2 != fg || bg2 != bg || b2 != b)
                    break;
                ++r;
            }
            const qreal x = xoff + c * m_charWidth;
            // An invalid background leaves the painted line background showing.
            if (bg.isValid())
                p.fillRect(QRectF(x, y, (r - c) * m_charWidth, m_lineHeight), bg);
            QByteArray run = text.sliced(c, r - c).toByteArray();
            // A tab is drawn as one space so that every byte keeps one column.
            run.replace('\t', ' ');
            p.setFont(b ? bold : normal);
            p.setPen(fg);
            p.drawText(QPointF(x, y + m_ascent), QString::fromLatin1(run));
            c = r;
        }
        // The cell after the last character shows a selected line ending, when that cell is in
        // view.
        if (selTo > len && len + 1 > col0)
            p.fillRect(QRectF(xoff + len * m_charWidth, y, m_charWidth, m_lineHeight), kSelectionBack);
    }
    // The caret is one pixel wide after the adjustment; it is hidden without focus, while
    // m_caretVisible is false, and on read-only text.
    if (hasFocus() && m_caretVisible && !m_doc.isReadOnly())
        p.fillRect(caretRect().adjusted(0, 0, -1, 0), Qt::black);
}

// ---- input --------------------------------------------------------------------------------

TextPos NcEditor::posAt(const QPoint &pt) const
{
    TextPos p;
    // A point above the viewport maps to the line above the first visible one, so dragging upwards
    // can reach it before clamping.
    p.line = verticalScrollBar()->value() + (pt.y() < 0 ? -1 : pt.y() / m_lineHeight);
    // Adding 0.5 rounds to the nearest column boundary, so a click in a character's right half
    // puts the caret after that character.
    p.col = int((pt.x() - kLeftPad + horizontalScrollBar()->value()) / m_charWidth + 0.5);
    return m_doc.clamp(p);
}

void NcEditor::keyPressEvent(QKeyEvent *e)
{
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // Standard shortcuts are tested before the switch so that their platform bindings take effect.
    if (e == QKeySequence::Copy)
        return copy();
    if (e == QKeySequence::Cut)
        return cut();
    if (e == QKeySequence::Paste)
        return paste();
    if (e == QKeySequence::SelectAll)
        return selectAll();
    if (e == QKeySequence::Undo)
        return undo();
    if (e == QKeySequence::Redo)
        return redo();
    TextPos c = m_doc.caret();
    const int page = visibleLineCount();
    switch (e->key()) {
    case Qt::Key_Left:
        // Left at column 0 wraps to the end of the previous line.
        if (c.col > 0)
            --c.col;
        else if (c.line > 0)
            c = TextPos{c.line - 1, m_store.lineLength(c.line - 1)};
        return moveCaret(c, shift);
    case Qt::Key_Right:
        // count() is tested first, so an empty store is never asked for a line length; Right at
        // the end of a line wraps to the start of the next line.
        if (m_store.count() && c.col < m_store.lineLength(c.line))
            ++c.col;
        else if (c.line + 1 < m_store.count())
            c = TextPos{c.line + 1, 0};
        return moveCaret(c, shift);
    case Qt::Key_Up: return moveCaret(TextPos{c.line - 1, c.col}, shift);
    case Qt::Key_Down: return moveCaret(TextPos{c.line + 1, c.col}, shift);
    case Qt::Key_PageUp:
        // Page keys scroll the view by a page as well as moving the caret, so the caret keeps
        // roughly its place on screen.
        verticalScrollBar()->setValue(verticalScrollBar()->value() - page);
        return moveCaret(TextPos{c.line - page, c.col}, shift);
    case Qt::Key_PageDown:
        verticalScrollBar()->setValue(verticalScrollBar()->value() + page);
        return moveCaret(TextPos{c.line + page, c.col}, shift);
    case Qt::Key_Home: return moveCaret(ctrl ? TextPos{} : TextPos{c.line, 0}, shift);
    case Qt::Key_End:
        // INT_MAX stands for the end of the line; Ctrl+End aims at the last line.
        if (ctrl)
            return moveCaret(TextPos{m_store.count() - 1, INT_MAX}, shift);
        return moveCaret(TextPos{c.line, INT_MAX}, shift);
    case Qt::Key_Backspace: return m_doc.deleteBackward();
    case Qt::Key_Delete: return m_doc.deleteForward();
    case Qt::Key_Return:
    // Enter replaces any selection with a line break.
    case Qt::Key_Enter: return m_doc.replaceSelection("\n");
    default: break;
    }
    const QString t = e->text();
    // Only printable text typed without Ctrl or Alt is inserted; everything else goes to the base
    // class.
    if (!t.isEmpty() && !ctrl && !(e->modifiers() & Qt::AltModifier) && t.at(0).isPrint()) {
        m_doc.replaceSelection(t.toLatin1());
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

// Releases are accepted here so that they do not travel on to the parent.
void NcEditor::keyReleaseEvent(QKeyEvent *e) { e->accept(); }

void NcEditor::mousePressEvent(QMouseEvent *e)
{
    // Any button takes focus, but only the left button moves the caret, and Shift extends the
    // selection.
    setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton)
        return;
    const TextPos p = posAt(e->position().toPoint());
    moveCaret(p, e->modifiers() & Qt::ShiftModifier);
    // With click marking on, a click also makes the clicked line the active line.
    if (m_clickMarks && m_store.count())
        m_doc.markActiveLine(p.line);
}

void NcEditor::mouseMoveEvent(QMouseEvent *e)
{
    // Dragging with the left button extends the selection from where the press put the caret.
    if (e->buttons() & Qt::LeftButton)
        moveCaret(posAt(e->position().toPoint()), true);
}

void NcEditor::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || m_store.count() == 0)
        return;
    m_doc.selectWord(posAt(e->position().toPoint()));
}

void NcEditor::contextMenuEvent(QContextMenuEvent *e)
{
    // The editor's own menu keeps fixed English words.
    QMenu menu(this);
    // Undo and Redo are disabled on read-only text even when there is history.
    menu.addAction(QStringLiteral("Undo"), this, &NcEditor::undo)
        ->setEnabled(m_doc.canUndo() && !m_doc.isReadOnly());
    menu.addAction(QStringLiteral("Redo"), this, &NcEditor::redo)
        ->setEnabled(m_doc.canRedo() && !m_doc.isReadOnly());
    menu.addSeparator();
    const bool selection = m_doc.hasSelection(), readOnly = m_doc.isReadOnly();
    menu.addAction(QStringLiteral("Copy"), this, &NcEditor::copy)->setEnabled(selection);
    menu.addAction(QStringLiteral("Cut"), this, &NcEditor::cut)->setEnabled(selection && !readOnly);
    menu.addAction(QStringLiteral("Paste"), this, &NcEditor::paste)->setEnabled(!readOnly);
    menu.addAction(QStringLiteral("Delete"), this, &NcEditor::deleteSelection)
        ->setEnabled(selection && !readOnly);
    menu.addSeparator();
    // Select All is always enabled, even on read-only text.
    menu.addAction(QStringLiteral("Select All"), this, &NcEditor::selectAll);
    menu.exec(e->globalPos());
}

void NcEditor::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void NcEditor::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void NcEditor::dragEnterEvent(QDragEnterEvent *e)
{
    // Only drags that carry URLs are accepted, and only while file drops are enabled.
    if (m_acceptFileDrops && e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void NcEditor::dragMoveEvent(QDragMoveEvent *e)
{
    if (m_acceptFileDrops && e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void NcEditor::dropEvent(QDropEvent *e)
{
    QStringList paths;
    for (const QUrl &u : e->mimeData()->urls())
        if (u.isLocalFile())
            paths.append(u.toLocalFile());
    if (paths.isEmpty())
        return;
    e->acceptProposedAction();
    // source() is set only for drags that start inside this application, so fromList marks a drag
    // from another of its widgets, not one from outside or from the editor itself.
    const bool fromList = e->source() && e->source() != this && e->source() != viewport();
    Q_EMIT filesDropped(paths, fromList);
}

} // namespace norvane
