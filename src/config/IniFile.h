// IniFile: the settings-file store behind DNC.ini, Ports.ini, DNCUtilities.ini and the language
// files. It keeps the private-profile semantics that shop settings files were written for:
//  - section and key names match without regard to case; the first occurrence wins;
//  - values are one line, trimmed, with one pair of surrounding quotes removed on read;
//  - a missing key reads as the caller's default; a present but empty key reads as "";
//  - an integer that does not parse reads as the default; a boolean is any non-zero integer;
//  - every write goes to the file at once (atomic replace: temporary file, then rename),
//    keeping comments, blank lines, unknown keys and the order of sections as they were;
//  - the file is read as UTF-8, or as Latin-1 when the bytes are not valid UTF-8, and written
//    as UTF-8.
// An IniFile reads the file when it is constructed and after each of its own writes; construct
// one per operation (loading a profile, storing a profile) so that changes made by other
// programs between operations are seen. Reading takes time and memory in proportion to the
// file's size, however many sections it has.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace norvane {

class IniFile
{
public:
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }
    bool exists() const { return m_exists; }
    // Re-reads the file from disk.
    void reload();

    QStringList sections() const;
    bool hasSection(const QString &section) const;
    QStringList keys(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;

    std::optional<QString> value(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;

    // Writes one key at once. Returns false and sets errorString() when the file cannot be
    // replaced; the file on disk is then unchanged.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value);
    bool eraseSection(const QString &section);
    bool deleteKey(const QString &section, const QString &key);

    // Section operations, each one replacement of the file (or none when it fails):
    // Every header of `from` (matched without regard to case) becomes "[to]"; the lines of the
    // sections stay as they are. False with errorString() when `from` is missing.
    bool renameSection(const QString &from, const QString &to);
    // A new section `to` at the end of the file holding the key lines of `from` as they are
    // written (so values come across byte for byte). `from` missing: `to` is created empty.
    bool copySection(const QString &from, const QString &to);
    // The keys of `section` become `keys`, in that order, in place of the keys it had; its
    // comments stay, later sections of the same name go. A missing section is added at the end.
    bool replaceKeys(const QString &section, const QList<std::pair<QString, QString>> &keys);
    // Puts the sections named in `order` first, in that order (every section of a name moves
    // with the comment lines directly above its header); all other sections follow in the order
    // they had. Lines before the first section stay on top, and the blank lines between
    // sections stay where they were, so nothing is lost but the order.
    bool reorderSections(const QStringList &order);

    // Groups writes into one replacement of the file (each replacement is synced to the disk,
    // which costs far more than the text): between beginBatch() and endBatch() writes change
    // only the text in memory and report success; endBatch() writes the file once and returns
    // its result. A failed endBatch() leaves the file as it was and reads it again.
    void beginBatch() { m_batch = true; }
    bool endBatch();

    QString errorString() const { return m_error; }

    // Parses an integer as the store reads it: optional sign and decimal digits, or "$"/"0x" and
    // hexadecimal digits; nothing else on the (trimmed) value. Out of the 32-bit range fails.
    static std::optional<int> parseInteger(const QString &text);
    // Decodes settings-file bytes: UTF-8 when valid (a BOM is skipped), Latin-1 otherwise.
    static QString decodeText(const QByteArray &bytes);

private:
    struct Line
    {
        QString text;
        // The section name of a header, the key name of a key line: a part of `text`, so that
        // a large file costs one string per line.
        qint32 nameStart = 0;
        qint32 nameLength = 0;
        bool isSection = false;
        bool isKey = false;
        QStringView name() const { return QStringView(text).mid(nameStart, nameLength); }
    };
    static Line parseLine(const QString &text);
    static bool isComment(const Line &line);
    // The text of a key line as writeString() writes it.
    static QString keyLineText(const QString &key, const QString &value);
    // Index range of a section's body lines: [header + 1, end). -1 when absent.
    int findSection(const QString &section) const;
    // The first header of each section name (case-folded), built when first needed and again
    // after the lines changed, so that a lookup does not scan the whole file.
    void indexSections() const;
    int sectionEnd(int header) const;
    int findKey(int header, const QString &key) const;
    bool save();

    QString m_path;
    QList<Line> m_lines;
    mutable QHash<QString, int> m_sectionIndex;
    mutable qsizetype m_indexedLines = -1; // line count when the index was built
    QString m_eol = QStringLiteral("\n");
    bool m_exists = false;
    QString m_error;
    bool m_batch = false;
    bool m_batchChanged = false;
};

} // namespace norvane
