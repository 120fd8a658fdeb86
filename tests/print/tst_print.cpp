// Printed pages of a program, rendered to PDF and read back with pdftotext: the header, the
// program-name title on every page, the columns and their type size, the end of the source, and
// norvanectl print.
#include "document/ProgramDocument.h"
#include "fakes/CtlRun.h"
#include "fakes/TestDir.h"
#include "print/ProgramPrint.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace norvane;

namespace {

QStringList numbered(int n, const QString &prefix = QStringLiteral("L"))
{
    QStringList lines;
    for (int i = 1; i <= n; ++i)
        lines.append(prefix + QString::number(i).rightJustified(4, u'0'));
    return lines;
}

// The pages' text, one string per page, as pdftotext lays it out.
QStringList pdfPages(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {
            QStringLiteral("<pdftotext failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()))};
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The numbers of the "L" lines on one text line of a page, left to right.
QList<int> numbersOn(const QString &textLine)
{
    QList<int> out;
    static const QRegularExpression re(QStringLiteral("\\bL(\\d{4})\\b"));
    for (auto it = re.globalMatch(textLine); it.hasNext();)
        out.append(it.next().captured(1).toInt());
    return out;
}

PrintResult printTo(const QString &pdf, const QStringList &lines, int columns, const QString &path = {},
                    int margin = 0)
{
    ProgramDocument doc;
    doc.setLines(lines);
    DocumentPrintSource source(doc);
    PrintOptions options;
    options.path = path;
    options.columns = columns;
    options.printMargin = margin;
    QPdfWriter writer(pdf);
    writer.setResolution(600);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    return ProgramPrint::print(writer, source, options);
}

// Lines per page of the page geometry on A4 at 600 dpi: Round(H / L - 4).
int linesPerPage(int points)
{
    const double dpi = std::nearbyint(4961 / (210.0 / 25.4));
    const double L = points * dpi / 72.0 * 1.1;
    return int(std::nearbyint(7016 / L - 4));
}

} // namespace

class TestPrint : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void header();
    void title_data();
    void title();
    void columns_data();
    void columns();
    void titleOnEveryPage();
    void editorHasNoPath();
    void ctlPrint();

private:
    TestDir m_dir;
};

void TestPrint::header()
{
    const QDateTime when(QDate(2026, 12, 13), QTime(14, 5, 9));
    const QString first = ProgramPrint::headerText(QStringLiteral("/nc/A.NC"), 1, when, 1234);
    QVERIFY2(first.startsWith(QStringLiteral("File:/nc/A.NC  Page 1 Sunday ")), qPrintable(first));
    QVERIFY2(first.endsWith(QStringLiteral(" Chars=1234")), qPrintable(first));
    QCOMPARE(ProgramPrint::headerText(QStringLiteral("/nc/A.NC"), 3, when, 1234),
             QStringLiteral("File:/nc/A.NC  Page 3"));
}

void TestPrint::title_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("title");
    // clang-format off
    QTest::newRow("third line") << QStringList{"%", "O1", "(PN 4711)", "G1"} << " 4711";
    QTest::newRow("no closing bracket kept") << QStringList{"(PN 12"} << " 12";
    QTest::newRow("PN without bracket") << QStringList{"PN 12", "G1"} << "";
    QTest::newRow("first match wins") << QStringList{"(PNA)", "(PNB)"} << "A";
    QTest::newRow("tenth line not searched") << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "(PN X)"} << "";
    // clang-format on
}

void TestPrint::title()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, title);
    ProgramDocument doc;
    doc.setLines(lines);
    DocumentPrintSource source(doc);
    QCOMPARE(ProgramPrint::findTitle(source), title);
    QCOMPARE(source.nextLine(), lines.first()); // read again from the first line
}

void TestPrint::columns_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("pages");
    // A column without a title holds rows 3 .. N + 1: N - 1 lines.
    // clang-format off
    QTest::newRow("1 column, 11 pt, two pages") << 1 << 11 << linesPerPage(11) << 2;
    QTest::newRow("2 columns, 10 pt") << 2 << 10 << 2 * (linesPerPage(10) - 1) << 1;
    QTest::newRow("3 columns, 8 pt") << 3 << 8 << 3 * (linesPerPage(8) - 1) + 1 << 2;
    QTest::newRow("4 columns, 6 pt") << 4 << 6 << 10 << 1;
    // clang-format on
}

void TestPrint::columns()
{
    QFETCH(int, columns);
    QFETCH(int, points);
    QFETCH(int, lines);
    QFETCH(int, pages);
    const QString pdf = m_dir.file(QStringLiteral("columns.pdf"));
    const PrintResult r = printTo(pdf, numbered(lines), columns, QStringLiteral("/nc/P.NC"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.pages, pages);
    const QStringList text = pdfPages(pdf);
    QCOMPARE(text.size(), pages); // no empty trailing page
    const int perColumn = linesPerPage(points) - 1;
    // The first text line of page 1 holds the first line of every column that has one.
    QList<int> firstRow;
    for (const QString &l : text.first().split(u'\n'))
        if (!(firstRow = numbersOn(l)).isEmpty())
            break;
    QList<int> expected;
    for (int k = 0; k < columns && k * perColumn < lines; ++k)
        expected.append(k * perColumn + 1);
    QCOMPARE(firstRow, expected);
    // Every line printed once.
    QSet<int> seen;
    for (const QString &page : text)
        for (const QString &l : page.split(u'\n'))
            for (int n : numbersOn(l))
                seen.insert(n);
    QCOMPARE(seen.size(), lines);
    // pdftotext shows the two spaces before "Page" as one; headerText() has the exact text.
    QVERIFY(text.first().contains(QRegularExpression(QStringLiteral("File:/nc/P.NC +Page 1 \\w+day "))));
    if (pages > 1)
        QVERIFY(text.at(1).contains(QRegularExpression(QStringLiteral("File:/nc/P.NC +Page 2\\s"))));
}

void TestPrint::titleOnEveryPage()
{
    const QString pdf = m_dir.file(QStringLiteral("title.pdf"));
    QStringList lines = numbered(150);
    lines.insert(2, QStringLiteral("(PN BRACKET-7)"));
    const PrintResult r = printTo(pdf, lines, 1);
    QVERIFY(r.ok);
    QCOMPARE(r.pages, 3);
    const QStringList text = pdfPages(pdf);
    QCOMPARE(text.size(), 3);
    for (const QString &page : text)
        QCOMPARE(page.count(QStringLiteral("BRACKET-7")), page == text.first() ? 2 : 1);
}

void TestPrint::editorHasNoPath()
{
    const QString pdf = m_dir.file(QStringLiteral("editor.pdf"));
    QVERIFY(printTo(pdf, {"G1"}, 1).ok);
    QVERIFY(pdfPages(pdf).first().contains(QRegularExpression(QStringLiteral("^File: +Page 1 "))));
}

void TestPrint::ctlPrint()
{
    qputenv("NORVANE_USER_DIR", m_dir.path().toLocal8Bit());
    m_dir.write(QStringLiteral("DNC.ini"), "[Norvane]\nPrintMargin=1\n[Mill]\nPrintColumns=2\n");
    QByteArray program;
    for (const QString &l : numbered(300))
        program += l.toLatin1() + "\r\n";
    m_dir.write(QStringLiteral("P.NC"), program);
    const QString pdf = m_dir.file(QStringLiteral("ctl.pdf"));
    const CtlRun ok = runCtlCaptured({"print", "Mill", m_dir.file("P.NC"), "--pdf", pdf});
    QVERIFY2(ok.code == 0, ok.err.constData());
    QStringList text = pdfPages(pdf);
    QCOMPARE(text.size(), 3); // two columns of the machine's PrintColumns: 2 × 71 lines a page
    QVERIFY(text.first().contains(QStringLiteral("Chars=%1").arg(program.size())));
    // --columns overrides the machine's choice.
    QCOMPARE(runCtlCaptured({"print", "Mill", m_dir.file("P.NC"), "--pdf", pdf, "--columns", "4"}).code, 0);
    QCOMPARE(pdfPages(pdf).size(), 1);

    const CtlRun missing = runCtlCaptured({"print", "Mill", m_dir.file("none.nc"), "--pdf", pdf});
    QCOMPARE(missing.code, 1);
    QVERIFY(missing.err.contains("none.nc"));
    QCOMPARE(runCtlCaptured({"print", "Lathe", m_dir.file("P.NC"), "--pdf", pdf}).code, 2);
    QCOMPARE(runCtlCaptured({"print", "Mill", m_dir.file("P.NC"), "--pdf", pdf, "--columns", "5"}).code, 64);
    QCOMPARE(runCtlCaptured({"print", "Mill", m_dir.file("P.NC")}).code, 64);
}

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
