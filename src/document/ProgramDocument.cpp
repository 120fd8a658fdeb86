/*
 * Keeps a program's text as Latin-1 lines in a LineStore, together with a caret, an anchor and two
 * stacks of Edits, and tells views about each change through signals. Changes made by the program
 * go through programChange, or a cheaper path in appendLine, which empty both stacks; apart from
 * loadBytes clearing the modified mark, these changes leave it alone. Every user edit goes through
 * userReplace, which saves the touched line range as an Edit and applies it with applyEdit. Undo
 * and redo replay the same Edit with its before and after lines swapped. replaceAll builds one
 * Edit that spans every changed line, so a single undo reverses it.
 */
#include "ProgramDocument.h"

#include "LineSplitter.h"
#include "config/AtomicFile.h"

#include <QFile>

#include <cctype>

namespace norvane {

namespace {
// Once the undo stack grows past this many edits, userReplace drops the oldest one.
constexpr int kUndoLimit = 500;

// The conversion to Latin-1 is lossy for characters outside that range.
QByteArray toLatin1Line(const QString &text)
{
    QByteArray b = text.toLatin1();
    // A line never holds its own ending.
    b.replace('\n', ' ');
    return b;
}

// The cast to uchar keeps bytes above 127 from reaching std::isalnum as negative values.
bool isWordChar(char c) { return std::isalnum(uchar(c)) || c == '.' || c == '-' || c == '_'; }
} // namespace

ProgramDocument::ProgramDocument(QObject *parent) : QObject(parent) {}

ProgramDocument::~ProgramDocument() = default;

// ---- the program's own changes ------------------------------------------------------------

QString ProgramDocument::line(int index) const
{
    // An index out of range gives an empty string, so callers may ask for lines past the end.
    if (index < 0 || index >= m_store.count())
        return {};
    const QByteArrayView l = m_store.line(index);
    return QString::fromLatin1(l.data(), l.size());
}

// Shared tail of most program changes. The text may have shrunk, so the caret and anchor can point
// past it; both are clamped before views are told.
void ProgramDocument::programChange()
{
    // Line numbers in the undo history would no longer match after the program's own change.
    m_undo.clear();
    m_redo.clear();
    m_caret = clamp(m_caret);
    m_anchor = clamp(m_anchor);
    Q_EMIT textChanged();
}

void ProgramDocument::setLine(int index, const QString &text)
{
    // A write out of range is ignored and sends no signal.
    if (index < 0 || index >= m_store.count())
        return;
    m_store.set(index, toLatin1Line(text));
    programChange();
}

void ProgramDocument::appendLine(const QString &text)
{
    // Appending is the receive path: nothing here may grow with the size of the text.
    m_store.append(toLatin1Line(text));
    // Checking first skips the clear calls on every received line once the stacks are empty.
    // Unlike programChange, the caret is not clamped here, because appending never shortens the
    // text or any line.
    if (!m_undo.isEmpty() || !m_redo.isEmpty()) {
        m_undo.clear();
        m_redo.clear();
    }
    Q_EMIT textChanged();
}

void ProgramDocument::insertLine(int index, const QString &text)
{
    m_store.insert(index, toLatin1Line(text));
    programChange();
}

void ProgramDocument::clear()
{
    // The active line goes back to 0, but m_showActive keeps its value. textReset follows
    // textChanged so that views also return to the top.
    m_store.clear();
    m_caret = m_anchor = TextPos{};
    m_activeLine = 0;
    programChange();
    Q_EMIT textReset();
}

// Lines are joined with an explicit LF.
QString ProgramDocument::text() const { return QString::fromLatin1(m_store.joined("\n")); }

void ProgramDocument::setText(const QString &text)
{
    // load() can reset the CRLF flag. Saving and restoring it keeps the line-ending style of the
    // file last loaded, so text set by the program does not change how the file will be saved.
    const bool crlf = m_store.crlf();
    m_store.load(text.toLatin1());
    m_store.setCrlf(crlf);
    m_caret = m_anchor = TextPos{};
    programChange();
}

QStringList ProgramDocument::lines() const
{
    QStringList out;
    out.reserve(m_store.count());
    for (int i = 0; i < m_store.count(); ++i)
        out.append(line(i));
    return out;
}

void ProgramDocument::setLines(const QStringList &lines)
{
    // Each entry passes through toLatin1Line, so an LF inside an entry becomes a blank instead of
    // splitting it, unlike setText, where the text is split into lines.
    const bool crlf = m_store.crlf();
    m_store.clear();
    for (const QString &l : lines)
        m_store.append(toLatin1Line(l));
    m_store.setCrlf(crlf);
    m_caret = m_anchor = TextPos{};
    programChange();
}

void ProgramDocument::setCaretLine(int index)
{
    // Collapses the selection onto column 0 of that line; an index out of range lands on the first
    // or last line.
    m_caret = m_anchor = clamp(TextPos{index, 0});
    Q_EMIT caretMoved(true);
}

void ProgramDocument::selectLines(int first, int last)
{
    m_anchor = clamp(TextPos{first, 0});
    m_caret =
        clamp(TextPos{last, m_store.count() ? m_store.lineLength(qBound(0, last, m_store.count() - 1)) : 0});
    Q_EMIT caretMoved(true);
}

void ProgramDocument::setActiveLine(int index)
{
    // A negative index hides the marker but keeps the last line number. Views are asked to reveal
    // the line only for a real index.
    if (index < 0) {
        m_showActive = false;
    } else {
        m_showActive = true;
        m_activeLine = index;
    }
    Q_EMIT activeLineChanged(activeLine(), index >= 0);
}

void ProgramDocument::markActiveLine(int index)
{
    // Unlike setActiveLine, this always shows the marker and emits with reveal false, so views do
    // not scroll.
    m_showActive = true;
    m_activeLine = index;
    Q_EMIT activeLineChanged(index, false);
}

void ProgramDocument::setModified(bool modified)
{
    // Emits only on a real change, so a run of user edits sends modificationChanged once.
    if (m_modified == modified)
        return;
    m_modified = modified;
    Q_EMIT modificationChanged(modified);
}

// ---- files --------------------------------------------------------------------------------

bool ProgramDocument::loadFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QByteArray bytes = f.readAll();
    // After a read error the document is left untouched; only a complete read is loaded.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    loadBytes(std::move(bytes));
    return true;
}

void ProgramDocument::loadBytes(QByteArray bytes)
{
    // The CRLF flag is left to load(), so the loaded file's own style is kept.
    m_store.load(std::move(bytes));
    // The document now holds the text as it is on disk: nothing of it is unsaved.
    setModified(false);
    m_caret = m_anchor = TextPos{};
    programChange();
    Q_EMIT textReset();
}

bool ProgramDocument::saveFile(const QString &path, QString *error) const
{
    return writeFileAtomically(path, m_store.toBytes(), error);
}

// ---- caret and selection ------------------------------------------------------------------

TextPos ProgramDocument::clamp(TextPos p) const
{
    // In an empty store every position becomes {0,0}, a place with no line behind it. The column
    // may equal the line length, which is the place after the last byte. Example: with lines of
    // length 4 and 2, {5,9} becomes {1,2}.
    if (m_store.count() == 0)
        return TextPos{};
    p.line = qBound(0, p.line, m_store.count() - 1);
    p.col = qBound(0, p.col, m_store.lineLength(p.line));
    return p;
}

void ProgramDocument::moveCaret(TextPos p, bool extend)
{
    m_caret = clamp(p);
    if (!extend)
        m_anchor = m_caret;
    Q_EMIT caretMoved(true);
}

void ProgramDocument::selectAll()
{
    if (m_store.count() == 0)
        return;
    m_anchor = TextPos{};
    m_caret = TextPos{m_store.count() - 1, m_store.lineLength(m_store.count() - 1)};
    // Emits without reveal, so the view does not jump to the end.
    Q_EMIT caretMoved(false);
}

void ProgramDocument::selectWord(TextPos p)
{
    if (m_store.count() == 0)
        return;
    p = clamp(p);
    const QByteArrayView text = m_store.line(p.line);
    int a = p.col, b = p.col;
    // Scans outward from the clamped column: leftwards while the byte before it is a word
    // character, rightwards while the byte at it is. Example: in "G01 X12.5" at column 6, a = 4
    // and b = 9, which selects "X12.5". When neither neighbour is a word character, a equals b and
    // the selection is empty.
    while (a > 0 && isWordChar(text[a - 1]))
        --a;
    while (b < text.size() && isWordChar(text[b]))
        ++b;
    m_anchor = TextPos{p.line, a};
    m_caret = TextPos{p.line, b};
    Q_EMIT caretMoved(false);
}

QString ProgramDocument::selectedText() const
{
    if (!hasSelection())
        return {};
    const TextPos s = selectionStart(), e = selectionEnd();
    QByteArray out;
    // The first line is taken from the start column and the last line up to the end column; lines
    // between them are taken whole. Lines are joined with LF, with no LF after the last one.
    for (int l = s.line; l <= e.line; ++l) {
        const QByteArrayView text = m_store.line(l);
        const int from = l == s.line ? s.col : 0;
        const int to = l == e.line ? e.col : int(text.size());
        out.append(text.sliced(from, to - from));
        if (l != e.line)
            out.append('\n');
    }
    return QString::fromLatin1(out);
}

// ---- user edits ---------------------------------------------------------------------------

void ProgramDocument::applyEdit(int first, int removed, const QList<QByteArray> &lines)
{
    // When the line count does not change, the lines are overwritten in place instead of being
    // removed and inserted again; both paths give the same text.
    if (removed == lines.size()) {
        for (int k = 0; k < removed; ++k)
            m_store.set(first + k, lines[k]);
    } else {
        m_store.remove(first, removed);
        m_store.insertLines(first, lines);
    }
}

void ProgramDocument::userReplace(TextPos from, TextPos to, QByteArrayView text)
{
    if (m_readOnly)
        return;
    if (to < from)
        std::swap(from, to);
    // An empty document gets one empty line, so the edit has a line to start from and clamp
    // returns a real place.
    if (m_store.count() == 0)
        m_store.append(QByteArrayView());
    from = clamp(from);
    to = clamp(to);
    Edit e;
    e.first = from.line;
    e.caretBefore = m_caret;
    // Every line that [from, to] touches is saved whole, so undo can put all of them back.
    for (int l = from.line; l <= to.line; ++l)
        e.before.append(m_store.line(l).toByteArray());
    // The untouched head of the first line and tail of the last line; the new text is spliced
    // between them.
    const QByteArray prefix = e.before.first().left(from.col);
    const QByteArray suffix = e.before.last().mid(to.col);
    e.after = LineSplitter::byteLines(text, LineSplitter::Endings::Lf, LineSplitter::Tail::Pieces);
    // The caret column is worked out before the prefix is added. It is the length of the last new
    // piece, plus the prefix only when there is a single piece. Example: in "G1 X5" with from = to
    // = {0,3} and text "Y", lastLen is 1 + 3 = 4, so the line becomes "G1 YX5" and the caret sits
    // just after "Y".
    const int lastLen = int(e.after.last().size()) + (e.after.size() == 1 ? int(prefix.size()) : 0);
    e.after.first().prepend(prefix);
    e.after.last().append(suffix);
    e.caretAfter = TextPos{from.line + int(e.after.size()) - 1, lastLen};
    applyEdit(e.first, int(e.before.size()), e.after);
    m_caret = m_anchor = clamp(e.caretAfter);
    m_undo.append(std::move(e));
    if (m_undo.size() > kUndoLimit)
        m_undo.removeFirst();
    // A new edit makes the redo chain meaningless, so it is dropped.
    m_redo.clear();
    setModified(true);
    Q_EMIT textChanged();
    Q_EMIT caretMoved(true);
}

void ProgramDocument::replaceSelection(QByteArrayView text) { userReplace(m_anchor, m_caret, text); }

void ProgramDocument::deleteSelection()
{
    if (hasSelection())
        userReplace(m_anchor, m_caret, QByteArrayView());
}

void ProgramDocument::deleteBackward()
{
    if (hasSelection())
        return deleteSelection();
    const TextPos c = m_caret;
    if (c.col > 0)
        return userReplace(TextPos{c.line, c.col - 1}, c, QByteArrayView());
    // At column 0, this deletes from the end of the previous line to the caret, which joins the
    // two lines. At {0,0} nothing happens.
    if (c.line > 0)
        userReplace(TextPos{c.line - 1, m_store.lineLength(c.line - 1)}, c, QByteArrayView());
}

void ProgramDocument::deleteForward()
{
    if (hasSelection())
        return deleteSelection();
    // Without this check, lineLength would be asked for a line that does not exist.
    if (m_store.count() == 0)
        return;
    const TextPos c = m_caret;
    if (c.col < m_store.lineLength(c.line))
        return userReplace(c, TextPos{c.line, c.col + 1}, QByteArrayView());
    // At the end of a line, this deletes up to the start of the next line, which joins them. On
    // the last line nothing happens.
    if (c.line + 1 < m_store.count())
        userReplace(c, TextPos{c.line + 1, 0}, QByteArrayView());
}

void ProgramDocument::undo()
{
    if (m_undo.isEmpty() || m_readOnly)
        return;
    Edit e = m_undo.takeLast();
    // The edit's after lines are replaced by its before lines. The Edit moves to the redo stack
    // unchanged, so redo can apply it forwards again. The modified mark stays set even if the text
    // is back to its saved state.
    applyEdit(e.first, int(e.after.size()), e.before);
    m_caret = m_anchor = clamp(e.caretBefore);
    m_redo.append(std::move(e));
    setModified(true);
    Q_EMIT textChanged();
    Q_EMIT caretMoved(true);
}

void ProgramDocument::redo()
{
    if (m_redo.isEmpty() || m_readOnly)
        return;
    Edit e = m_redo.takeLast();
    applyEdit(e.first, int(e.before.size()), e.after);
    m_caret = m_anchor = clamp(e.caretAfter);
    m_undo.append(std::move(e));
    setModified(true);
    Q_EMIT textChanged();
    Q_EMIT caretMoved(true);
}

// ---- find and replace ---------------------------------------------------------------------

bool ProgramDocument::find(const QString &what, bool matchCase)
{
    if (what.isEmpty() || m_store.count() == 0)
        return false;
    QByteArray needle = what.toLatin1();
    if (!matchCase)
        needle = needle.toUpper();
    // The search starts at selectionEnd, so after a match the next call looks past it instead of
    // finding the same match again. It does not wrap back to the top.
    const TextPos start = selectionEnd();
    for (int l = start.line; l < m_store.count(); ++l) {
        const QByteArrayView text = m_store.line(l);
        const qsizetype from = l == start.line ? start.col : 0;
        const qsizetype at =
            matchCase ? text.indexOf(needle, from) : text.toByteArray().toUpper().indexOf(needle, from);
        if (at >= 0) {
            m_anchor = TextPos{l, int(at)};
            m_caret = TextPos{l, int(at + needle.size())};
            Q_EMIT caretMoved(true);
            return true;
        }
    }
    return false;
}

bool ProgramDocument::replaceAndFind(const QString &what, const QString &with, bool matchCase)
{
    const QString sel = selectedText();
    // The text is replaced only when the selection already equals `what` under the same case rule,
    // so a first call just finds. userReplace leaves the caret after the inserted text, so find
    // never matches inside it (for example, when "X" is replaced with "XX").
    if (!sel.isEmpty() && sel.compare(what, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
        userReplace(m_anchor, m_caret, with.toLatin1());
    return find(what, matchCase);
}

int ProgramDocument::replaceAll(const QString &what, const QString &with, bool matchCase)
{
    if (what.isEmpty() || m_readOnly)
        return 0;
    QByteArray needle = what.toLatin1();
    const QByteArray repl = with.toLatin1();
    if (!matchCase)
        needle = needle.toUpper();
    // first and last track the range of changed lines. Unchanged lines between two changed ones
    // are copied into both before and after, so the Edit covers one contiguous range.
    int count = 0, first = -1, last = -1;
    QList<QByteArray> before, after;
    for (int l = 0; l < m_store.count(); ++l) {
        const QByteArray text = m_store.line(l).toByteArray();
        const QByteArray probe = matchCase ? text : text.toUpper();
        qsizetype at = probe.indexOf(needle);
        if (at < 0)
            continue;
        QByteArray out;
        qsizetype from = 0;
        // Matches are found in the probe, but the pieces copied come from the original line, which
        // keeps their case. The search resumes after each match, so matches never overlap.
        // Example: "X1 x2" with "x" replaced by "Y" and case ignored has matches at 0 and 3; count
        // becomes 2 and the line becomes "Y1 Y2".
        while (at >= 0) {
            out.append(text.mid(from, at - from)).append(repl);
            from = at + needle.size();
            ++count;
            at = probe.indexOf(needle, from);
        }
        out.append(text.mid(from));
        if (first < 0)
            first = l;
        // The last >= 0 test skips the filling when this is the first changed line.
        for (int k = last + 1; last >= 0 && k < l; ++k) {
            before.append(m_store.line(k).toByteArray());
            after.append(m_store.line(k).toByteArray());
        }
        before.append(text);
        after.append(out);
        last = l;
    }
    if (count == 0)
        return 0;
    // The caret before and after are both the current caret. It is only clamped, because lines may
    // have become shorter.
    Edit e{first, before, after, m_caret, m_caret};
    applyEdit(first, int(before.size()), after);
    m_undo.append(std::move(e));
    m_redo.clear();
    m_caret = m_anchor = clamp(m_caret);
    setModified(true);
    Q_EMIT textChanged();
    return count;
}

} // namespace norvane
