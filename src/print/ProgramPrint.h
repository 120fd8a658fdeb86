// ProgramPrint: prints an NC program as plain text in one to four newspaper-style columns per
// page, with a header line on every page ("File:" path, page number, and on the first page the
// weekday, date, time and character count) and, when one of the program's first nine lines is a
// program-name comment "(... PN name)", that name in large type under every header.
//
// The geometry follows the printer's page: the resolution from its width in device units and
// in millimetres, 11/10/8/6 pt type for 1/2/3/4 columns, a line height of 1.1 times the type
// size, a left margin of (PrintMargin + 2) lines, four lines kept free of text per page, and the
// columns divided by thin vertical lines. Each column is filled top to bottom before the next;
// a program that ends part-way leaves the rest of its page empty and starts no further page.
//
// The source is read line by line (a file is streamed, never loaded whole), and the caller is
// told after each page so that a window can show progress, stay responsive and stop the job.
// Any paged device works: the system printer (QPrinter), a PDF file (QPdfWriter) or a preview.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

class QPagedPaintDevice;

namespace norvane {

class NcDocument;

// Where the printed lines come from.
class PrintSource
{
public:
    virtual ~PrintSource() = default;
    virtual bool atEnd() const = 0;
    virtual QString nextLine() = 0;
    // Back to the first line (after the title search).
    virtual void rewind() = 0;
    // The character count of the header.
    virtual qint64 characterCount() const = 0;
};

// The editor's program: its lines, and as character count the length of its whole text.
class DocumentPrintSource : public PrintSource
{
public:
    explicit DocumentPrintSource(const NcDocument &document);
    bool atEnd() const override;
    QString nextLine() override;
    void rewind() override { m_next = 0; }
    qint64 characterCount() const override { return m_chars; }

private:
    const NcDocument &m_document;
    int m_next = 0;
    qint64 m_chars = 0;
};

// A text file read line by line (one byte per character); the character count is its size.
class FilePrintSource : public PrintSource
{
public:
    explicit FilePrintSource(const QString &path) : m_file(path) {}
    // False with the system's reason when the file cannot be read.
    bool open(QString *error);
    bool atEnd() const override { return m_file.atEnd(); }
    QString nextLine() override;
    void rewind() override { m_file.seek(0); }
    qint64 characterCount() const override { return m_file.size(); }

private:
    QFile m_file;
};

struct PrintOptions
{
    QString path;    // shown after "File:"; empty for the editor
    int columns = 1; // 1 to 4; other values print one column
    int printMargin = 0;
    QDateTime when = QDateTime::currentDateTime();
};

struct PrintResult
{
    bool ok = false;
    bool cancelled = false;
    int pages = 0;
    QString error;
};

class ProgramPrint
{
public:
    // Told after each finished page (its number); returning false stops the job there.
    using Progress = std::function<bool(int page)>;

    static PrintResult print(QPagedPaintDevice &device, PrintSource &source, const PrintOptions &options,
                             const Progress &progress = {});
    // The title of the program-name comment among the first nine lines, or empty. The source
    // is rewound afterwards.
    static QString findTitle(PrintSource &source);
    // "File:" + path + "  Page " + page, and for the first page the weekday, date, time and
    // character count.
    static QString headerText(const QString &path, int page, const QDateTime &when, qint64 chars);
};

} // namespace norvane
