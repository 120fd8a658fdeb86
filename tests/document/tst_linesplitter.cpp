// The line splitter: every combination of line endings and tails that the callers rely on,
// with each line's own ending, so that loads, pastes and renumbering keep every byte.
#include "document/LineSplitter.h"

#include <QtTest>

using namespace norvane;
using Endings = LineSplitter::Endings;
using Tail = LineSplitter::Tail;

Q_DECLARE_METATYPE(LineSplitter::Endings)
Q_DECLARE_METATYPE(LineSplitter::Tail)

class TestLineSplitter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void split_data();
    void split();
    void largeInputMatchesSizes();
};

namespace {
// A line as "text<ending>" with the ending spelt out, lines joined by "|".
QByteArray describe(QByteArrayView bytes, Endings endings, Tail tail)
{
    LineSplitter s(bytes, endings, tail);
    QList<QByteArray> out;
    for (LineSplitter::Line l; s.next(l);) {
        QByteArray end = s.ending(l).toByteArray();
        end.replace('\r', "CR").replace('\n', "LF");
        out.append(s.text(l).toByteArray() + '<' + end + '>');
    }
    return out.join('|');
}
} // namespace

void TestLineSplitter::split_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Endings>("endings");
    QTest::addColumn<Tail>("tail");
    QTest::addColumn<QByteArray>("expected");

    // The editor's files: LF ends a line, a CR before it belongs to the ending, other CRs are text.
    QTest::newRow("lf file, crlf") << QByteArray("%\r\nO1\r\n") << Endings::Lf << Tail::File
                                   << QByteArray("%<CRLF>|O1<CRLF>");
    QTest::newRow("lf file, no final ending")
        << QByteArray("G1\nM30") << Endings::Lf << Tail::File << QByteArray("G1<LF>|M30<>");
    QTest::newRow("lf file, lone cr is text")
        << QByteArray("A\rB\nC\r") << Endings::Lf << Tail::File << QByteArray("A\rB<LF>|C\r<>");
    QTest::newRow("lf file, cr cr lf")
        << QByteArray("A\r\r\n") << Endings::Lf << Tail::File << QByteArray("A\r<CRLF>");
    QTest::newRow("lf file, blank lines")
        << QByteArray("\n\r\n\n") << Endings::Lf << Tail::File << QByteArray("<LF>|<CRLF>|<LF>");
    QTest::newRow("lf file, empty") << QByteArray() << Endings::Lf << Tail::File << QByteArray();
    // Text typed or pasted into a line: always a piece after the last ending.
    QTest::newRow("pieces, trailing ending")
        << QByteArray("A\r\n") << Endings::Lf << Tail::Pieces << QByteArray("A<CRLF>|<>");
    QTest::newRow("pieces, empty") << QByteArray() << Endings::Lf << Tail::Pieces << QByteArray("<>");
    QTest::newRow("pieces, cut cr lf")
        << QByteArray("A\nB\r") << Endings::Lf << Tail::Pieces << QByteArray("A<LF>|B<>");
    QTest::newRow("pieces, lone cr inside")
        << QByteArray("A\rB") << Endings::Lf << Tail::Pieces << QByteArray("A\rB<>");
    // Program files from any system: LF, CR LF and a lone CR all end lines.
    QTest::newRow("any, mixed") << QByteArray("%\r\nA\nB\rC") << Endings::Any << Tail::File
                                << QByteArray("%<CRLF>|A<LF>|B<CR>|C<>");
    QTest::newRow("any, lf cr is two endings")
        << QByteArray("A\n\rB\r\r\n") << Endings::Any << Tail::File << QByteArray("A<LF>|<CR>|B<CR>|<CRLF>");
    QTest::newRow("any, final lone cr")
        << QByteArray("M30\r") << Endings::Any << Tail::File << QByteArray("M30<CR>");
    QTest::newRow("any, empty") << QByteArray() << Endings::Any << Tail::File << QByteArray();
    // Bytes above 127 and NUL are text like any other.
    QTest::newRow("latin-1 and nul") << QByteArray("(\xE9\0\xFF)\n", 6) << Endings::Any << Tail::File
                                     << QByteArray("(\xE9\0\xFF)<LF>", 9);
    // clang-format on
}

void TestLineSplitter::split()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Endings, endings);
    QFETCH(Tail, tail);
    QFETCH(QByteArray, expected);
    QCOMPARE(describe(bytes, endings, tail), expected);
    // The list functions give the same lines, and maxLines() is never short.
    const QList<QByteArray> lines = LineSplitter::byteLines(bytes, endings, tail);
    const QStringList strings = LineSplitter::stringLines(bytes, endings, tail);
    QCOMPARE(strings.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(strings[i].toLatin1(), lines[i]);
    QVERIFY(LineSplitter(bytes, endings, tail).maxLines() >= lines.size());
}

void TestLineSplitter::largeInputMatchesSizes()
{
    // Every byte is either in a line or in an ending: nothing is lost or read twice.
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += QByteArray::number(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    for (Endings e : {Endings::Lf, Endings::Any}) {
        LineSplitter s(bytes, e, Tail::File);
        qsizetype total = 0, next = 0;
        for (LineSplitter::Line l; s.next(l);) {
            QCOMPARE(l.start, next);
            next = l.start + l.length + l.endLength;
            total += l.length + l.endLength;
        }
        QCOMPARE(total, bytes.size());
    }
}

QTEST_APPLESS_MAIN(TestLineSplitter)
#include "tst_linesplitter.moc"
