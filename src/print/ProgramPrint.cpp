/*
 * Implements the two print sources and the page layout. print first calls findTitle, which reads
 * up to nine lines and rewinds the source, then computes the geometry once from the device. It
 * then loops page by page: it draws the divider lines and fills each column row by row from
 * nextLine until the source ends. The Progress callback is asked between pages and once more after
 * a successful job. The header's character count comes from the source.
 */
#include "ProgramPrint.h"

#include "station/NcDocument.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace norvane {

namespace {

// Round to the nearest integer, halves to the even neighbour.
int roundEven(double v) { return int(std::nearbyint(v)); }

// Type size in points per column count, indexed by columns - 1.
constexpr int kFontSizes[4] = {11, 10, 8, 6};
constexpr int kTitleSize = 14;

} // namespace

// m_chars is taken from the whole text once at construction, so later changes to the document do
// not change the printed count.
DocumentPrintSource::DocumentPrintSource(const NcDocument &document)
    : m_document(document), m_chars(document.text().size())
{
}

bool DocumentPrintSource::atEnd() const { return m_next >= m_document.lineCount(); }

QString DocumentPrintSource::nextLine() { return atEnd() ? QString() : m_document.line(m_next++); }

bool FilePrintSource::open(QString *error)
{
    if (m_file.open(QIODevice::ReadOnly))
        return true;
    if (error)
        *error = m_file.fileName() + QStringLiteral(": ") + m_file.errorString();
    return false;
}

QString FilePrintSource::nextLine()
{
    // Every trailing CR and LF is stripped, so CRLF and LF files print alike; bytes are read as
    // Latin-1, one character per byte.
    QByteArray line = m_file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromLatin1(line);
}

QString ProgramPrint::findTitle(PrintSource &source)
{
    QString title;
    // The search stops at the first of at most nine lines that has both "(" and "PN". The title is
    // the text after PN with one trailing ")" removed, so "(PART PN BRACKET)" gives " BRACKET".
    for (int i = 0; i < 9 && !source.atEnd(); ++i) {
        const QString line = source.nextLine();
        const qsizetype pn = line.indexOf(QLatin1StringView("PN"));
        if (line.contains(u'(') && pn >= 0) {
            title = line.mid(pn + 2);
            if (title.endsWith(u')'))
                title.chop(1);
            break;
        }
    }
    // The source is rewound even when no title was found, because print then reads the same source
    // from its first line.
    source.rewind();
    return title;
}

QString ProgramPrint::headerText(const QString &path, int page, const QDateTime &when, qint64 chars)
{
    QString text = QStringLiteral("File:") + path + QStringLiteral("  Page ") + QString::number(page);
    if (page == 1) {
        // The weekday name is always English, while the date and time follow the system locale.
        const QLocale english(QLocale::English);
        const QLocale system = QLocale::system();
        text += u' ' + english.dayName(when.date().dayOfWeek(), QLocale::LongFormat) + u' ' +
                system.toString(when.date(), QLocale::ShortFormat) + u' ' +
                system.toString(when.time(), QLocale::LongFormat) + QStringLiteral(" Chars=") +
                QString::number(chars);
    }
    return text;
}

PrintResult ProgramPrint::print(QPagedPaintDevice &device, PrintSource &source, const PrintOptions &options,
                                const Progress &progress)
{
    PrintResult result;
    // A column count outside 1 to 4 falls back to one column, which also keeps the kFontSizes
    // index in range.
    const int columns = options.columns >= 1 && options.columns <= 4 ? options.columns : 1;
    const QString title = findTitle(source);

    QPainter painter;
    if (!painter.begin(&device)) {
        result.error = QStringLiteral("The printer could not be started.");
        return result;
    }
    const int W = device.width();
    const int H = device.height();
    // A device that reports no width in millimetres is treated as 210 mm wide, so dpi stays
    // finite.
    const double widthMm = device.widthMM() > 0 ? device.widthMM() : 210.0;
    const int dpi = roundEven(W / (widthMm / 25.4));
    const int fontSize = kFontSizes[columns - 1];
    // L is the line height in device units. At 300 dpi with one column it is 11 × 300 / 72 × 1.1 ≈
    // 50.4, and with margin 0, M = round(2 × 50.4) = 101.
    const double L = fontSize * dpi / 72.0 * 1.1;
    const int M = roundEven((options.printMargin + 2) * L);
    // N is the page height in lines less four; text rows on each page run up to row N + 1.
    const int N = roundEven(H / L - 4);
    const int C = (W - M) / columns;

    QPen pen(Qt::black);
    pen.setWidth(roundEven(dpi * 0.005));
    painter.setPen(pen);
    painter.setBrush(Qt::white);
    painter.setBackgroundMode(Qt::TransparentMode);

    // Type sizes in points of the page's resolution, as the geometry counts them.
    auto fontOf = [dpi](int points) {
        QFont f(QStringLiteral("Arial"));
        f.setStyleHint(QFont::SansSerif);
        f.setPixelSize(std::max(1, roundEven(points * dpi / 72.0)));
        return f;
    };
    const QFont textFont = fontOf(fontSize);
    const QFont titleFont = fontOf(kTitleSize);
    const double ascent = QFontMetricsF(textFont, &device).ascent();
    const double titleAscent = QFontMetricsF(titleFont, &device).ascent();
    painter.setFont(textFont);
    // Row r has its baseline one ascent below r line heights; an empty line draws nothing but
    // still takes its row.
    auto textAt = [&](int x, int row, const QString &text) {
        if (!text.isEmpty())
            painter.drawText(QPointF(x, roundEven(row * L) + ascent), text);
    };
    // The header, the title under it, and the row where the text starts.
    auto pageTop = [&](int page) {
        textAt(M, 1, headerText(options.path, page, options.when, source.characterCount()));
        int row = 1;
        if (!title.isEmpty()) {
            painter.setFont(titleFont);
            painter.drawText(QPointF(M, roundEven(2 * L) + titleAscent), title);
            painter.setFont(textFont);
            row += 2;
        }
        return row + 2;
    };

    int page = 1;
    int row = pageTop(page);
    while (!source.atEnd()) {
        for (int i = 1; i < columns; ++i) {
            // Each divider sits 5 device units left of its column's text start and runs the full
            // page height.
            const int x = i * C + M - 5;
            painter.drawLine(x, 0, x, H);
        }
        for (int k = 1; k <= columns; ++k) {
            for (int r = row; r <= N + 1 && !source.atEnd(); ++r)
                textAt(M + (k - 1) * C, r, source.nextLine());
            // Columns after the first always start at row 3, whatever row the first column began
            // on.
            row = 3;
        }
        if (source.atEnd())
            break;
        // Progress is asked only between pages; the last page is instead reported once after a
        // successful end.
        if (progress && !progress(page)) {
            result.cancelled = true;
            break;
        }
        if (!device.newPage()) {
            result.error = QStringLiteral("The printer could not start a new page.");
            break;
        }
        ++page;
        row = pageTop(page);
    }
    result.pages = page;
    // ok needs a clean painter end with no error and no cancel; when only end fails, the job gets
    // its own message.
    result.ok = painter.end() && result.error.isEmpty() && !result.cancelled;
    if (!result.ok && result.error.isEmpty() && !result.cancelled)
        result.error = QStringLiteral("The printer could not finish the job.");
    if (result.ok && progress)
        progress(page);
    return result;
}

} // namespace norvane
