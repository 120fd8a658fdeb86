/*
 * Keeps an INI file in memory as its original lines, each with the offsets of its section or key
 * name, so that writes change only the lines they touch. Lookups match names case-insensitively;
 * only the first section and the first key of a name are read. Every change ends in save(), which
 * rewrites the whole file through writeFileAtomically; on failure it reloads from disk, so memory
 * and file agree. While batching, save() only marks a change, and endBatch() writes once. A cache
 * from section name to line index is rebuilt when the line count changes or a cached entry no
 * longer matches.
 */
#include "IniFile.h"

#include "AtomicFile.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

namespace norvane {

// The file is read at once; a missing or unreadable file leaves no lines.
IniFile::IniFile(QString path) : m_path(std::move(path)) { reload(); }

// Strips a UTF-8 byte-order mark, then decodes as UTF-8. Any decoding error makes the whole body
// Latin-1 instead.
QString IniFile::decodeText(const QByteArray &bytes)
{
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(body);
}

// The text is kept verbatim for saving. nameStart counts from the start of the untrimmed text.
// Example: "  [ Mach1 ]" gives nameStart 4 and nameLength 5. Blank lines and lines starting with
// ";" or "#" are neither keys nor sections.
IniFile::Line IniFile::parseLine(const QString &text)
{
    Line line;
    line.text = text;
    const QStringView all(text);
    const QStringView t = all.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#'))
        return line;
    const qsizetype lead = t.data() - all.data();
    // A "[" with no "]" after it makes a plain line. "[]" is a section with an empty name.
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            const QStringView inner = t.mid(1, close - 1);
            const QStringView name = inner.trimmed();
            line.isSection = true;
            line.nameStart = qint32(lead + 1 + (name.data() - inner.data()));
            line.nameLength = qint32(name.size());
        }
        return line;
    }
    const qsizetype eq = t.indexOf(u'=');
    // eq > 0 means a line starting with "=" is not a key. Example: "  Baud = 9600" gives nameStart
    // 2 and nameLength 4.
    if (eq > 0) {
        const QStringView name = t.left(eq).trimmed();
        line.isKey = true;
        line.nameStart = qint32(lead + (name.data() - t.data()));
        line.nameLength = qint32(name.size());
    }
    return line;
}

void IniFile::reload()
{
    m_lines.clear();
    m_error.clear();
    m_sectionIndex.clear();
    m_indexedLines = -1;
    QFile f(m_path);
    // exists is recorded before the open, so an existing file that cannot be opened counts as
    // existing, with no lines.
    m_exists = f.exists();
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = f.readAll();
    f.close();
    // Decoded line by line (the whole file as UTF-8 when it is valid UTF-8, else as Latin-1),
    // so that no second copy of the whole file is held beside its lines.
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const QByteArrayView body = QByteArrayView(bytes).sliced(start);
    // The encoding is chosen once for the whole body: one invalid byte makes every line Latin-1.
    const bool utf8 = body.isValidUtf8();
    // Any CRLF in the file makes every saved line end in CRLF.
    m_eol = body.contains("\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\n");
    m_lines.reserve(body.count('\n') + 1);
    const qsizetype n = bytes.size();
    // A last line without a newline is still taken. A final newline adds no empty line: "a\nb\n"
    // and "a\nb" both give two lines, and an empty file gives none.
    while (start < n) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = n;
        qsizetype length = end - start;
        if (length > 0 && bytes.at(start + length - 1) == '\r')
            --length;
        const QByteArrayView raw = QByteArrayView(bytes).sliced(start, length);
        m_lines.append(parseLine(utf8 ? QString::fromUtf8(raw) : QString::fromLatin1(raw)));
        start = end + 1;
    }
}

// Each insert overwrites the key, so walking backwards leaves the earliest header of each
// case-folded name.
void IniFile::indexSections() const
{
    // Walking back, the first header of a name is the one that stays.
    m_sectionIndex.clear();
    for (int i = int(m_lines.size()) - 1; i >= 0; --i)
        if (m_lines[i].isSection)
            m_sectionIndex.insert(m_lines[i].name().toString().toCaseFolded(), i);
    m_indexedLines = m_lines.size();
}

// -2 means the cached line is no longer that header. This happens when lines changed but their
// count did not, for example after renameSection. Only then is the cache rebuilt once more and the
// lookup repeated.
int IniFile::findSection(const QString &section) const
{
    const QString want = section.trimmed();
    const QString folded = want.toCaseFolded();
    const auto lookup = [&]() -> int {
        const auto it = m_sectionIndex.constFind(folded);
        if (it == m_sectionIndex.cend())
            return -1;
        const int i = *it;
        return i < m_lines.size() && m_lines[i].isSection &&
                       m_lines[i].name().compare(want, Qt::CaseInsensitive) == 0
                   ? i
                   : -2;
    };
    if (m_indexedLines != m_lines.size())
        indexSections();
    int i = lookup();
    if (i == -2) {
        // The lines changed since the index was built: build it again.
        indexSections();
        i = lookup();
    }
    return i < 0 ? -1 : i;
}

// Returns the next header's index, or the line count; blank and comment lines count as part of the
// section.
int IniFile::sectionEnd(int header) const
{
    int i = header + 1;
    while (i < m_lines.size() && !m_lines[i].isSection)
        ++i;
    return i;
}

// Only the first key of a name in this section is found; later duplicates are never read.
int IniFile::findKey(int header, const QString &key) const
{
    const QString want = key.trimmed();
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (m_lines[i].isKey && m_lines[i].name().compare(want, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Sections are listed in file order; each name appears once, with the spelling of its first
// header.
QStringList IniFile::sections() const
{
    QStringList out;
    QSet<QString> seen;
    for (const Line &l : m_lines) {
        if (!l.isSection)
            continue;
        const QString name = l.name().toString();
        if (!seen.contains(name.toCaseFolded())) {
            seen.insert(name.toCaseFolded());
            out.append(name);
        }
    }
    return out;
}

bool IniFile::hasSection(const QString &section) const { return findSection(section) >= 0; }

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    const int h = findSection(section);
    if (h < 0)
        return out;
    const int end = sectionEnd(h);
    for (int i = h + 1; i < end; ++i)
        if (m_lines[i].isKey)
            out.append(m_lines[i].name().toString());
    return out;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return value(section, key).has_value();
}

// The value is the text after the first "=", trimmed, with one enclosing pair of matching quotes
// removed. Example: Name = "  x " gives "  x ". A key with nothing after "=" gives an empty,
// present value.
std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const int h = findSection(section);
    if (h < 0)
        return std::nullopt;
    const int k = findKey(h, key);
    if (k < 0)
        return std::nullopt;
    const QString &t = m_lines[k].text;
    QString v = t.mid(t.indexOf(u'=') + 1).trimmed();
    if (v.size() >= 2 &&
        ((v.front() == u'"' && v.back() == u'"') || (v.front() == u'\'' && v.back() == u'\'')))
        v = v.mid(1, v.size() - 2);
    return v;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    return value(section, key).value_or(def);
}

// "$" and "0x" take hex up to 0xFFFFFFFF, read as a signed int: "$FFFFFFFF" gives -1. Decimal
// allows only ASCII digits and one leading sign, within int range. Example: "+5" gives 5; "1e3",
// "$" and "-" give nullopt.
std::optional<int> IniFile::parseInteger(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    qlonglong v = 0;
    if (t.startsWith(u'$')) {
        v = t.mid(1).toLongLong(&ok, 16);
        // Any "-" in the hex digits is rejected, even when toLongLong accepted them.
        if (ok && t.mid(1).contains(u'-'))
            ok = false;
        if (ok && v >= 0 && v <= 0xFFFFFFFFLL)
            return static_cast<int>(static_cast<quint32>(v));
        return std::nullopt;
    }
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        v = t.mid(2).toLongLong(&ok, 16);
        if (ok && !t.mid(2).contains(u'-') && v >= 0 && v <= 0xFFFFFFFFLL)
            return static_cast<int>(static_cast<quint32>(v));
        return std::nullopt;
    }
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'-' || c == u'+')))
            return std::nullopt;
    }
    v = t.toLongLong(&ok, 10);
    if (!ok || v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return static_cast<int>(v);
}

// A missing key and an unparsable value both give def.
int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const auto v = value(section, key);
    if (!v)
        return def;
    return parseInteger(*v).value_or(def);
}

// Any non-zero integer is true. A word such as "true" is not a number, so def is returned.
bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::endBatch()
{
    // The flag is cleared first, so that save() really writes; without any change during the
    // batch, nothing is written.
    m_batch = false;
    if (!m_batchChanged)
        return true;
    m_batchChanged = false;
    return save();
}

// Writes every line with m_eol after it, the last line included, always as UTF-8, even for a file
// read as Latin-1. reload() clears m_error, so the error is stored again after it; the reload also
// drops the unsaved edits.
bool IniFile::save()
{
    if (m_batch) {
        m_batchChanged = true;
        return true;
    }
    QString text;
    for (const Line &l : std::as_const(m_lines)) {
        text += l.text;
        text += m_eol;
    }
    QString err;
    if (!writeFileAtomically(m_path, text.toUtf8(), &err)) {
        m_error = err;
        reload();
        m_error = err;
        return false;
    }
    m_exists = true;
    m_error.clear();
    return true;
}

// Example: value " a" gives Key=" a", and value "x" in quotes is wrapped in a second pair of
// quotes, so each reads back exactly as written.
QString IniFile::keyLineText(const QString &key, const QString &value)
{
    // A value is one line: line breaks would start new keys on the next read.
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');
    // Reading trims a value and strips one pair of quotes; a value that would lose characters
    // that way (a strip set of one blank, a text in quotes) is written in quotes so that it
    // reads back exactly as it was written.
    const bool quotedAlready = v.size() >= 2 && ((v.front() == u'"' && v.back() == u'"') ||
                                                 (v.front() == u'\'' && v.back() == u'\''));
    if (v != v.trimmed() || quotedAlready)
        v = u'"' + v + u'"';
    return key.trimmed() + u'=' + v;
}

// A missing section is added at the end, after one blank line when the file does not already end
// in one. An existing key's line is rebuilt in place.
bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString lineText = keyLineText(key, value);
    int h = findSection(section);
    if (h < 0) {
        if (!m_lines.isEmpty() && !m_lines.last().text.trimmed().isEmpty())
            m_lines.append(parseLine(QString()));
        m_lines.append(parseLine(u'[' + section.trimmed() + u']'));
        m_lines.append(parseLine(lineText));
        return save();
    }
    const int k = findKey(h, key);
    if (k >= 0) {
        m_lines[k] = parseLine(lineText);
        return save();
    }
    // New key: after the last non-blank line of the section.
    int at = sectionEnd(h);
    // The new key goes before the section's trailing blank lines, so the gap before the next
    // header is kept.
    while (at > h + 1 && m_lines[at - 1].text.trimmed().isEmpty())
        --at;
    m_lines.insert(at, parseLine(lineText));
    return save();
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::eraseSection(const QString &section)
{
    bool changed = false;
    // Removes every section of the name, each with its lines up to the next header. Each removal
    // changes the line count, so the next findSection rebuilds the cache. With nothing found,
    // nothing is saved and the result is true.
    for (int h = findSection(section); h >= 0; h = findSection(section)) {
        m_lines.remove(h, sectionEnd(h) - h);
        changed = true;
    }
    return changed ? save() : true;
}

bool IniFile::isComment(const Line &line)
{
    const QStringView t = QStringView(line.text).trimmed();
    return t.startsWith(u';') || t.startsWith(u'#');
}

// Renames every header that matches, not only the first. A missing section sets m_error and saves
// nothing.
bool IniFile::renameSection(const QString &from, const QString &to)
{
    const QString name = to.trimmed();
    bool found = false;
    for (Line &l : m_lines) {
        if (l.isSection && l.name().compare(from.trimmed(), Qt::CaseInsensitive) == 0) {
            l = parseLine(u'[' + name + u']');
            found = true;
        }
    }
    if (!found) {
        m_error = QStringLiteral("No section [%1]").arg(from);
        return false;
    }
    return save();
}

// Copies only the key lines, trimmed, without comments or blank lines, under a new header at the
// end. When `from` does not exist, the empty section is still added.
bool IniFile::copySection(const QString &from, const QString &to)
{
    QStringList keyLines;
    if (const int h = findSection(from); h >= 0) {
        const int end = sectionEnd(h);
        for (int i = h + 1; i < end; ++i)
            if (m_lines[i].isKey)
                keyLines.append(m_lines[i].text.trimmed());
    }
    if (!m_lines.isEmpty() && !m_lines.last().text.trimmed().isEmpty())
        m_lines.append(parseLine(QString()));
    m_lines.append(parseLine(u'[' + to.trimmed() + u']'));
    for (const QString &k : std::as_const(keyLines))
        m_lines.append(parseLine(k));
    return save();
}

// The first section loses all its key lines but keeps its comments and blank lines. Later sections
// of the name are removed whole. The new keys go in the given order, before the trailing blank
// lines.
bool IniFile::replaceKeys(const QString &section, const QList<std::pair<QString, QString>> &keys)
{
    int h = findSection(section);
    if (h < 0) {
        if (!m_lines.isEmpty() && !m_lines.last().text.trimmed().isEmpty())
            m_lines.append(parseLine(QString()));
        m_lines.append(parseLine(u'[' + section.trimmed() + u']'));
        h = int(m_lines.size()) - 1;
    } else {
        // Later sections of the same name could never be read; they go with the old keys.
        for (int later = h + 1; later < m_lines.size(); ++later) {
            if (m_lines[later].isSection &&
                m_lines[later].name().compare(section.trimmed(), Qt::CaseInsensitive) == 0) {
                m_lines.remove(later, sectionEnd(later) - later);
                // The next line has moved down into this index, so the same index is checked
                // again.
                --later;
            }
        }
        const int end = sectionEnd(h);
        // Walking backwards keeps the indexes still to be visited valid after each removal.
        for (int i = end - 1; i > h; --i)
            if (m_lines[i].isKey)
                m_lines.remove(i);
    }
    int at = sectionEnd(h);
    while (at > h + 1 && m_lines[at - 1].text.trimmed().isEmpty())
        --at;
    for (const auto &[key, value] : keys)
        m_lines.insert(at++, parseLine(keyLineText(key, value)));
    return save();
}

// Moves whole sections, each with the comment lines directly above its header, into the order
// given; names are matched case-insensitively. Unnamed sections keep their order after the named
// ones, as stable_sort on rank ensures. Example: order {"B"} on A, B gives B, A.
bool IniFile::reorderSections(const QStringList &order)
{
    QList<int> headers;
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].isSection)
            headers.append(i);
    if (headers.isEmpty())
        return true;
    const int n = int(m_lines.size());
    const int count = int(headers.size());
    // Where each block starts: its header, or the comment lines directly above it (the lines
    // above the first header stay on top).
    QList<int> starts(count);
    for (int k = 0; k < count; ++k) {
        int st = headers[k];
        // The walk stops one line after the previous header, so a block never takes that header.
        if (k > 0)
            while (st - 1 > headers[k - 1] && isComment(m_lines[st - 1]))
                --st;
        starts[k] = st;
    }
    struct Block
    {
        int from, to; // lines [from, to), without the blank lines at its end
        int rank;     // place in `order`; order.size() for the sections not named there
    };
    QList<Block> blocks;
    QList<int> gaps; // blank lines after the block at each place
    for (int k = 0; k < count; ++k) {
        const int end = k + 1 < count ? starts[k + 1] : n;
        int to = end;
        // Trailing blank lines are cut off, but never the header itself.
        while (to > headers[k] + 1 && m_lines[to - 1].text.trimmed().isEmpty())
            --to;
        int rank = int(order.size());
        for (int r = 0; r < order.size(); ++r) {
            if (m_lines[headers[k]].name().compare(order[r].trimmed(), Qt::CaseInsensitive) == 0) {
                rank = r;
                break;
            }
        }
        blocks.append({starts[k], to, rank});
        gaps.append(end - to);
    }
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block &a, const Block &b) { return a.rank < b.rank; });
    QList<Line> out = m_lines.mid(0, starts[0]);
    out.reserve(n);
    for (int k = 0; k < count; ++k) {
        for (int i = blocks[k].from; i < blocks[k].to; ++i)
            out.append(m_lines[i]);
        // The blank-line count stays with the position, not with the moved block, and the blanks
        // are written as empty lines.
        for (int g = 0; g < gaps[k]; ++g)
            out.append(parseLine(QString()));
    }
    m_lines = std::move(out);
    return save();
}

// A missing section or key returns true without saving; only the first matching key line is
// removed.
bool IniFile::deleteKey(const QString &section, const QString &key)
{
    const int h = findSection(section);
    if (h < 0)
        return true;
    const int k = findKey(h, key);
    if (k < 0)
        return true;
    m_lines.remove(k);
    return save();
}

} // namespace norvane
