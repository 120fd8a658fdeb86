#include "NcEditor.h"

#include "config/AtomicFile.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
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
constexpr int kMarginColumn = 80;
constexpr int kLeftPad = 2;
constexpr int kUndoLimit = 500;

QByteArray toLatin1Line(const QString &text)
{
    QByteArray b = text.toLatin1();
    // A line never holds its own ending.
    b.replace('\n', ' ');
    return b;
}

QList<QByteArray> splitLines(QByteArrayView text)
{
    QList<QByteArray> out;
    qsizetype start = 0;
    while (true) {
        const qsizetype nl = text.indexOf('\n', start);
        QByteArrayView part = text.sliced(start, (nl < 0 ? text.size() : nl) - start);
        if (part.endsWith('\r')) part.chop(1);
        out.append(part.toByteArray());
        if (nl < 0) break;
        start = nl + 1;
    }
    return out;
}

bool isWordChar(char c)
{
    return std::isalnum(uchar(c)) || c == '.' || c == '-' || c == '_';
}
} // namespace

NcEditor::NcEditor(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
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
    m_lineHeight = qMax(1, fm.height());
    // Fractional advance: runs drawn at column x advance stay aligned with whole-line text.
    m_charWidth = qMax(1.0, QFontMetricsF(f).horizontalAdvance(QLatin1Char('M')));
    m_ascent = fm.ascent();
    updateScrollBars();
    viewport()->update();
}

// ---- NcDocument ---------------------------------------------------------------------------

QString NcEditor::line(int index) const
{
    if (index < 0 || index >= m_store.count()) return {};
    const QByteArrayView l = m_store.line(index);
    return QString::fromLatin1(l.data(), l.size());
}

void NcEditor::programChange()
{
    // Line numbers in the undo history would no longer match after the program's own change.
    m_undo.clear();
    m_redo.clear();
    m_caret = clampPos(m_caret);
    m_anchor = clampPos(m_anchor);
    updateScrollBars();
    viewport()->update();
}

void NcEditor::setLine(int index, const QString &text)
{
    if (index < 0 || index >= m_store.count()) return;
    m_store.set(index, toLatin1Line(text));
    programChange();
}

void NcEditor::appendLine(const QString &text)
{
    m_store.append(toLatin1Line(text));
    if (!m_undo.isEmpty() || !m_redo.isEmpty()) {
        m_undo.clear();
        m_redo.clear();
    }
    // Appending is the receive path: keep it to the scroll range and a coalesced repaint.
    updateScrollBars();
    viewport()->update();
}

void NcEditor::insertLine(int index, const QString &text)
{
    m_store.insert(index, toLatin1Line(text));
    programChange();
}

void NcEditor::clear()
{
    m_store.clear();
    m_caret = m_anchor = Pos{};
    m_activeLine = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    programChange();
}

QString NcEditor::text() const
{
    return QString::fromLatin1(m_store.joined("\n"));
}

void NcEditor::setText(const QString &text)
{
    const bool crlf = m_store.crlf();
    m_store.load(text.toLatin1());
    m_store.setCrlf(crlf);
    m_caret = m_anchor = Pos{};
    programChange();
}

QStringList NcEditor::lines() const
{
    QStringList out;
    out.reserve(m_store.count());
    for (int i = 0; i < m_store.count(); ++i)
        out.append(line(i));
    return out;
}

void NcEditor::setLines(const QStringList &lines)
{
    const bool crlf = m_store.crlf();
    m_store.clear();
    for (const QString &l : lines)
        m_store.append(toLatin1Line(l));
    m_store.setCrlf(crlf);
    m_caret = m_anchor = Pos{};
    programChange();
}

void NcEditor::setCaretLine(int index)
{
    m_caret = m_anchor = clampPos(Pos{index, 0});
    ensureCaretVisible();
    viewport()->update();
}

int NcEditor::selectionStartLine() const
{
    return qMin(m_anchor, m_caret).line;
}

int NcEditor::selectionEndLine() const
{
    const Pos e = qMax(m_anchor, m_caret);
    return e.line;
}

void NcEditor::selectLines(int first, int last)
{
    m_anchor = clampPos(Pos{first, 0});
    m_caret =
        clampPos(Pos{last, m_store.count() ? m_store.lineLength(qBound(0, last, m_store.count() - 1)) : 0});
    ensureCaretVisible();
    viewport()->update();
}

void NcEditor::setActiveLine(int index)
{
    if (index < 0) {
        m_showActive = false;
    } else {
        m_showActive = true;
        m_activeLine = index;
        const int first = verticalScrollBar()->value();
        if (index < first || index >= first + visibleLineCount())
            verticalScrollBar()->setValue(index - visibleLineCount() / 2);
    }
    viewport()->update();
}

void NcEditor::setModified(bool modified)
{
    if (m_modified == modified) return;
    m_modified = modified;
    Q_EMIT modificationChanged(modified);
}

bool NcEditor::loadFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error) *error = f.errorString();
        return false;
    }
    m_store.load(std::move(bytes));
    // The editor now shows the file as it is on disk: nothing of it is unsaved.
    setModified(false);
    m_caret = m_anchor = Pos{};
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    programChange();
    return true;
}

bool NcEditor::saveFile(const QString &path, QString *error) const
{
    return writeFileAtomically(path, m_store.toBytes(), error);
}

std::vector<quint16> NcEditor::highlightCodes(int index) const
{
    std::vector<quint16> codes;
    if (index >= 0 && index < m_store.count()) m_colours.DisplayLine(m_store.line(index), codes);
    return codes;
}

// ---- user edits ---------------------------------------------------------------------------

NcEditor::Pos NcEditor::clampPos(Pos p) const
{
    if (m_store.count() == 0) return Pos{};
    p.line = qBound(0, p.line, m_store.count() - 1);
    p.col = qBound(0, p.col, m_store.lineLength(p.line));
    return p;
}

void NcEditor::applyEdit(int first, int removed, const QList<QByteArray> &lines)
{
    if (removed == lines.size()) {
        for (int k = 0; k < removed; ++k)
            m_store.set(first + k, lines[k]);
    } else {
        m_store.remove(first, removed);
        m_store.insertLines(first, lines);
    }
}

void NcEditor::markModified()
{
    setModified(true);
}

void NcEditor::userReplace(Pos from, Pos to, QByteArrayView text)
{
    if (m_readOnly) return;
    if (to < from) std::swap(from, to);
    if (m_store.count() == 0) m_store.append(QByteArrayView());
    from = clampPos(from);
    to = clampPos(to);
    Edit e;
    e.first = from.line;
    e.caretBefore = m_caret;
    for (int l = from.line; l <= to.line; ++l)
        e.before.append(m_store.line(l).toByteArray());
    const QByteArray prefix = e.before.first().left(from.col);
    const QByteArray suffix = e.before.last().mid(to.col);
    e.after = splitLines(text);
    const int lastLen = int(e.after.last().size()) + (e.after.size() == 1 ? int(prefix.size()) : 0);
    e.after.first().prepend(prefix);
    e.after.last().append(suffix);
    e.caretAfter = Pos{from.line + int(e.after.size()) - 1, lastLen};
    applyEdit(e.first, int(e.before.size()), e.after);
    m_caret = m_anchor = clampPos(e.caretAfter);
    m_undo.append(std::move(e));
    if (m_undo.size() > kUndoLimit) m_undo.removeFirst();
    m_redo.clear();
    markModified();
    updateScrollBars();
    ensureCaretVisible();
    viewport()->update();
}

void NcEditor::undo()
{
    if (m_undo.isEmpty() || m_readOnly) return;
    Edit e = m_undo.takeLast();
    applyEdit(e.first, int(e.after.size()), e.before);
    m_caret = m_anchor = clampPos(e.caretBefore);
    m_redo.append(std::move(e));
    markModified();
    updateScrollBars();
    ensureCaretVisible();
    viewport()->update();
}

void NcEditor::redo()
{
    if (m_redo.isEmpty() || m_readOnly) return;
    Edit e = m_redo.takeLast();
    applyEdit(e.first, int(e.before.size()), e.after);
    m_caret = m_anchor = clampPos(e.caretAfter);
    m_undo.append(std::move(e));
    markModified();
    updateScrollBars();
    ensureCaretVisible();
    viewport()->update();
}

QString NcEditor::selectedText() const
{
    if (!hasSelection()) return {};
    const Pos s = qMin(m_anchor, m_caret), e = qMax(m_anchor, m_caret);
    QByteArray out;
    for (int l = s.line; l <= e.line; ++l) {
        const QByteArrayView text = m_store.line(l);
        const int from = l == s.line ? s.col : 0;
        const int to = l == e.line ? e.col : int(text.size());
        out.append(text.sliced(from, to - from));
        if (l != e.line) out.append('\n');
    }
    return QString::fromLatin1(out);
}

void NcEditor::copy()
{
    if (hasSelection()) QApplication::clipboard()->setText(selectedText());
}

void NcEditor::cut()
{
    if (!hasSelection() || m_readOnly) return;
    copy();
    deleteSelection();
}

void NcEditor::paste()
{
    const QString t = QApplication::clipboard()->text();
    if (t.isEmpty() || m_readOnly) return;
    userReplace(m_anchor, m_caret, t.toLatin1());
}

void NcEditor::selectAll()
{
    if (m_store.count() == 0) return;
    m_anchor = Pos{};
    m_caret = Pos{m_store.count() - 1, m_store.lineLength(m_store.count() - 1)};
    viewport()->update();
}

void NcEditor::deleteSelection()
{
    if (hasSelection()) userReplace(m_anchor, m_caret, QByteArrayView());
}

bool NcEditor::find(const QString &what, bool matchCase)
{
    if (what.isEmpty() || m_store.count() == 0) return false;
    QByteArray needle = what.toLatin1();
    if (!matchCase) needle = needle.toUpper();
    Pos start = qMax(m_anchor, m_caret);
    for (int l = start.line; l < m_store.count(); ++l) {
        const QByteArrayView text = m_store.line(l);
        const qsizetype from = l == start.line ? start.col : 0;
        const qsizetype at =
            matchCase ? text.indexOf(needle, from) : text.toByteArray().toUpper().indexOf(needle, from);
        if (at >= 0) {
            m_anchor = Pos{l, int(at)};
            m_caret = Pos{l, int(at + needle.size())};
            ensureCaretVisible();
            viewport()->update();
            return true;
        }
    }
    return false;
}

bool NcEditor::replaceAndFind(const QString &what, const QString &with, bool matchCase)
{
    const QString sel = selectedText();
    if (!sel.isEmpty() && sel.compare(what, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
        userReplace(m_anchor, m_caret, with.toLatin1());
    return find(what, matchCase);
}

int NcEditor::replaceAll(const QString &what, const QString &with, bool matchCase)
{
    if (what.isEmpty() || m_readOnly) return 0;
    QByteArray needle = what.toLatin1();
    const QByteArray repl = with.toLatin1();
    if (!matchCase) needle = needle.toUpper();
    int count = 0, first = -1, last = -1;
    QList<QByteArray> before, after;
    for (int l = 0; l < m_store.count(); ++l) {
        const QByteArray text = m_store.line(l).toByteArray();
        const QByteArray probe = matchCase ? text : text.toUpper();
        qsizetype at = probe.indexOf(needle);
        if (at < 0) continue;
        QByteArray out;
        qsizetype from = 0;
        while (at >= 0) {
            out.append(text.mid(from, at - from)).append(repl);
            from = at + needle.size();
            ++count;
            at = probe.indexOf(needle, from);
        }
        out.append(text.mid(from));
        if (first < 0) first = l;
        for (int k = last + 1; last >= 0 && k < l; ++k) {
            before.append(m_store.line(k).toByteArray());
            after.append(m_store.line(k).toByteArray());
        }
        before.append(text);
        after.append(out);
        last = l;
    }
    if (count == 0) return 0;
    Edit e{first, before, after, m_caret, m_caret};
    applyEdit(first, int(before.size()), after);
    m_undo.append(std::move(e));
    m_redo.clear();
    m_caret = m_anchor = clampPos(m_caret);
    markModified();
    updateScrollBars();
    viewport()->update();
    return count;
}

// ---- view ---------------------------------------------------------------------------------

int NcEditor::visibleLineCount() const
{
    return qMax(1, viewport()->height() / m_lineHeight);
}

void NcEditor::updateScrollBars()
{
    QScrollBar *v = verticalScrollBar();
    const int page = visibleLineCount();
    v->setPageStep(page);
    v->setSingleStep(1);
    v->setRange(0, qMax(0, m_store.count() - page));
    QScrollBar *h = horizontalScrollBar();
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
    const int y = (m_caret.line - verticalScrollBar()->value()) * m_lineHeight;
    const int x = kLeftPad + qRound(m_caret.col * m_charWidth) - horizontalScrollBar()->value();
    return QRect(x, y, 2, m_lineHeight);
}

void NcEditor::ensureCaretVisible()
{
    QScrollBar *v = verticalScrollBar();
    updateScrollBars();
    if (m_caret.line < v->value())
        v->setValue(m_caret.line);
    else if (m_caret.line >= v->value() + visibleLineCount())
        v->setValue(m_caret.line - visibleLineCount() + 1);
    QScrollBar *h = horizontalScrollBar();
    const int x = qRound(m_caret.col * m_charWidth);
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
    const int marginX = xoff + qRound(kMarginColumn * m_charWidth);
    p.setPen(kMargin);
    p.drawLine(marginX, 0, marginX, area.height());

    QFont normal = font();
    QFont bold = normal;
    bold.setBold(true);
    const Pos selS = qMin(m_anchor, m_caret), selE = qMax(m_anchor, m_caret);
    const bool anySel = selS != selE;
    const int first = verticalScrollBar()->value();
    const int last = qMin(m_store.count(), first + visibleLineCount() + 1);
    const int col0 = qMax(0, int(horizontalScrollBar()->value() / m_charWidth));
    const int cols = int(area.width() / m_charWidth) + 2;

    for (int i = first; i < last; ++i) {
        const int y = (i - first) * m_lineHeight;
        const QByteArrayView text = m_store.line(i);
        const int len = int(text.size());
        const bool active = m_showActive && i == m_activeLine;
        if (active) p.fillRect(QRect(0, y, area.width(), m_lineHeight), kActiveBack);
        int selFrom = -1, selTo = -1;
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
                if (col >= selFrom && col < selTo) {
                    fg = Qt::white;
                    bg = kSelectionBack;
                    return;
                }
                if (!m_codes.empty()) {
                    const int code = m_codes[size_t(col)];
                    if (code) {
                        const QColor f = AddressColours::indexColour(code / 100);
                        if (f.isValid()) fg = f;
                        int rest = code % 100;
                        b = rest >= 10;
                        if (b) rest -= 10;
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
                if (fg2 != fg || bg2 != bg || b2 != b) break;
                ++r;
            }
            const qreal x = xoff + c * m_charWidth;
            if (bg.isValid()) p.fillRect(QRectF(x, y, (r - c) * m_charWidth, m_lineHeight), bg);
            QByteArray run = text.sliced(c, r - c).toByteArray();
            run.replace('\t', ' ');
            p.setFont(b ? bold : normal);
            p.setPen(fg);
            p.drawText(QPointF(x, y + m_ascent), QString::fromLatin1(run));
            c = r;
        }
        if (selTo > len && len + 1 > col0)
            p.fillRect(QRectF(xoff + len * m_charWidth, y, m_charWidth, m_lineHeight), kSelectionBack);
    }
    if (hasFocus() && m_caretVisible && !m_readOnly) p.fillRect(caretRect().adjusted(0, 0, -1, 0), Qt::black);
}

// ---- input --------------------------------------------------------------------------------

NcEditor::Pos NcEditor::posAt(const QPoint &pt) const
{
    Pos p;
    p.line = verticalScrollBar()->value() + (pt.y() < 0 ? -1 : pt.y() / m_lineHeight);
    p.col = int((pt.x() - kLeftPad + horizontalScrollBar()->value()) / m_charWidth + 0.5);
    return clampPos(p);
}

void NcEditor::moveCaret(Pos p, bool extend)
{
    m_caret = clampPos(p);
    if (!extend) m_anchor = m_caret;
    ensureCaretVisible();
    viewport()->update();
}

void NcEditor::keyPressEvent(QKeyEvent *e)
{
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (e == QKeySequence::Copy) return copy();
    if (e == QKeySequence::Cut) return cut();
    if (e == QKeySequence::Paste) return paste();
    if (e == QKeySequence::SelectAll) return selectAll();
    if (e == QKeySequence::Undo) return undo();
    if (e == QKeySequence::Redo) return redo();
    Pos c = m_caret;
    const int page = visibleLineCount();
    switch (e->key()) {
    case Qt::Key_Left:
        if (c.col > 0)
            --c.col;
        else if (c.line > 0)
            c = Pos{c.line - 1, m_store.lineLength(c.line - 1)};
        return moveCaret(c, shift);
    case Qt::Key_Right:
        if (m_store.count() && c.col < m_store.lineLength(c.line))
            ++c.col;
        else if (c.line + 1 < m_store.count())
            c = Pos{c.line + 1, 0};
        return moveCaret(c, shift);
    case Qt::Key_Up:
        return moveCaret(Pos{c.line - 1, c.col}, shift);
    case Qt::Key_Down:
        return moveCaret(Pos{c.line + 1, c.col}, shift);
    case Qt::Key_PageUp:
        verticalScrollBar()->setValue(verticalScrollBar()->value() - page);
        return moveCaret(Pos{c.line - page, c.col}, shift);
    case Qt::Key_PageDown:
        verticalScrollBar()->setValue(verticalScrollBar()->value() + page);
        return moveCaret(Pos{c.line + page, c.col}, shift);
    case Qt::Key_Home:
        return moveCaret(ctrl ? Pos{} : Pos{c.line, 0}, shift);
    case Qt::Key_End:
        if (ctrl) return moveCaret(Pos{m_store.count() - 1, INT_MAX}, shift);
        return moveCaret(Pos{c.line, INT_MAX}, shift);
    case Qt::Key_Backspace:
        if (hasSelection()) return deleteSelection();
        if (c.col > 0) return userReplace(Pos{c.line, c.col - 1}, c, QByteArrayView());
        if (c.line > 0)
            return userReplace(Pos{c.line - 1, m_store.lineLength(c.line - 1)}, c, QByteArrayView());
        return;
    case Qt::Key_Delete:
        if (hasSelection()) return deleteSelection();
        if (m_store.count() == 0) return;
        if (c.col < m_store.lineLength(c.line))
            return userReplace(c, Pos{c.line, c.col + 1}, QByteArrayView());
        if (c.line + 1 < m_store.count()) return userReplace(c, Pos{c.line + 1, 0}, QByteArrayView());
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return userReplace(m_anchor, m_caret, "\n");
    default:
        break;
    }
    const QString t = e->text();
    if (!t.isEmpty() && !ctrl && !(e->modifiers() & Qt::AltModifier) && t.at(0).isPrint()) {
        userReplace(m_anchor, m_caret, t.toLatin1());
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void NcEditor::keyReleaseEvent(QKeyEvent *e)
{
    e->accept();
}

void NcEditor::mousePressEvent(QMouseEvent *e)
{
    setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton) return;
    const Pos p = posAt(e->position().toPoint());
    moveCaret(p, e->modifiers() & Qt::ShiftModifier);
    if (m_clickMarks && m_store.count()) {
        m_showActive = true;
        m_activeLine = p.line;
        viewport()->update();
    }
}

void NcEditor::mouseMoveEvent(QMouseEvent *e)
{
    if (e->buttons() & Qt::LeftButton) moveCaret(posAt(e->position().toPoint()), true);
}

void NcEditor::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || m_store.count() == 0) return;
    const Pos p = posAt(e->position().toPoint());
    const QByteArrayView text = m_store.line(p.line);
    int a = p.col, b = p.col;
    while (a > 0 && isWordChar(text[a - 1]))
        --a;
    while (b < text.size() && isWordChar(text[b]))
        ++b;
    m_anchor = Pos{p.line, a};
    m_caret = Pos{p.line, b};
    viewport()->update();
}

void NcEditor::contextMenuEvent(QContextMenuEvent *e)
{
    // The editor's own menu keeps fixed English words.
    QMenu menu(this);
    menu.addAction(QStringLiteral("Undo"), this, &NcEditor::undo)
        ->setEnabled(!m_undo.isEmpty() && !m_readOnly);
    menu.addAction(QStringLiteral("Redo"), this, &NcEditor::redo)
        ->setEnabled(!m_redo.isEmpty() && !m_readOnly);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Copy"), this, &NcEditor::copy)->setEnabled(hasSelection());
    menu.addAction(QStringLiteral("Cut"), this, &NcEditor::cut)->setEnabled(hasSelection() && !m_readOnly);
    menu.addAction(QStringLiteral("Paste"), this, &NcEditor::paste)->setEnabled(!m_readOnly);
    menu.addAction(QStringLiteral("Delete"), this, &NcEditor::deleteSelection)
        ->setEnabled(hasSelection() && !m_readOnly);
    menu.addSeparator();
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
        if (u.isLocalFile()) paths.append(u.toLocalFile());
    if (paths.isEmpty()) return;
    e->acceptProposedAction();
    const bool fromList = e->source() && e->source() != this && e->source() != viewport();
    Q_EMIT filesDropped(paths, fromList);
}

} // namespace norvane
