// The line encoder: every step of the encoding, the tape codes and the end-of-block table.
#include "config/Profile.h"
#include "nctext/ControlString.h"
#include "send/LineEncoder.h"

#include <QTest>

#include <bit>

using namespace norvane;

// Each slot calls LineEncoder's static functions directly; no station or link is involved.
class TestLineEncoder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encode_data();
    void encode();
    void endOfBlockTable();
    void eiaTableCoversItsCharacters();
    void isoParityIsEven();
};

namespace {

// The fields mirror the Profile settings that profileFor copies. The defaults are punch type 1,
// EOB 0, parentheses as comment markers and nothing stripped.
struct Setup
{
    int punchType = 1, eob = 0;
    bool skipComments = false;
    QString start = QStringLiteral("("), end = QStringLiteral(")");
    QString strip;
};

// strip is left empty here; rows that need stripping set it on a default Setup.
Setup mk(int punchType, int eob, bool skipComments = false, const QString &start = QStringLiteral("("),
         const QString &end = QStringLiteral(")"))
{
    Setup s;
    s.punchType = punchType;
    s.eob = eob;
    s.skipComments = skipComments;
    s.start = start;
    s.end = end;
    return s;
}

Profile profileFor(const Setup &s)
{
    Profile p;
    p.PunchType = s.punchType;
    p.EOB = s.eob;
    p.SkipComments = s.skipComments;
    p.StartCommentChar = s.start;
    p.EndCommentChar = s.end;
    // The strip text passes through the control-string notation, so "<9>" in a row removes a
    // single byte, the tab in that row, not three characters.
    p.stripSet = *translate_control_string(s.strip).bytes;
    return p;
}

} // namespace

// The declaration lets Setup be used as a QTest column type.
Q_DECLARE_METATYPE(Setup)

void TestLineEncoder::encode_data()
{
    // clang-format off
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<QByteArray>("bytes");

    Setup ascii;
    QTest::newRow("ascii crlf") << ascii << QByteArray("G01 X10") << false << QByteArray("G01 X10\r\n");
    Setup iso = mk(3, 0);
    QTest::newRow("iso parity") << iso << QByteArray("N1") << false << QByteArray::fromHex("4eb18d0a");
    Setup eia = mk(2, 2);
    QTest::newRow("eia") << eia << QByteArray("G1") << false << QByteArray::fromHex("670180");
    QTest::newRow("eia lower case") << eia << QByteArray("g") << false << QByteArray::fromHex("1080");
    Setup comments = mk(1, 0, true);
    // Only the comment itself is removed; the blanks on both sides remain, leaving two blanks.
    QTest::newRow("comment cut") << comments << QByteArray("G00 (RAPID) X1") << false << QByteArray("G00  X1\r\n");
    // A line that is nothing but a comment is skipped: encode returns no value.
    QTest::newRow("comment only line skipped") << comments << QByteArray("(RAPID)") << true << QByteArray();
    // An opening marker without a closing one leaves the line untouched.
    QTest::newRow("no closing") << comments << QByteArray("G00 (RAPID X1") << false << QByteArray("G00 (RAPID X1\r\n");
    // A closing marker before the opening one does not form a comment.
    QTest::newRow("close before open") << comments << QByteArray("G0 ) X1 (A") << false
                                       << QByteArray("G0 ) X1 (A\r\n");
    // Only the first comment is cut; later ones are sent.
    QTest::newRow("only first comment") << comments << QByteArray("G0 (A) X1 (B)") << false
                                        << QByteArray("G0  X1 (B)\r\n");
    // An empty end marker means the comment runs to the end of the line.
    Setup semicolon = mk(1, 0, true, QStringLiteral(";"), QString());
    QTest::newRow("comment to end") << semicolon << QByteArray("G01 X1 ;FEED") << false << QByteArray("G01 X1 \r\n");
    Setup strip;
    strip.strip = QStringLiteral(" ");
    QTest::newRow("strip blank") << strip << QByteArray("G01 X1") << false << QByteArray("G01X1\r\n");
    Setup stripCtl;
    stripCtl.strip = QStringLiteral("<9>%");
    QTest::newRow("strip control notation") << stripCtl << QByteArray("%\tG1%") << false << QByteArray("G1\r\n");
    // A '%' that follows a '$' gets eight NUL bytes placed before it.
    QTest::newRow("rewind stop pause") << ascii << QByteArray("$PROG%") << false
                                       << QByteArray("$PROG") + QByteArray(8, '\0') + QByteArray("%\r\n");
    // With '%' before '$', nothing is inserted.
    QTest::newRow("percent before dollar") << ascii << QByteArray("%$PROG") << false << QByteArray("%$PROG\r\n");
    // The line's own CR and LF are dropped before the end-of-block is added, so they are not
    // doubled.
    QTest::newRow("own line ends dropped") << ascii << QByteArray("G1\r\n\r") << false << QByteArray("G1\r\n");
    // An empty line still produces its end-of-block bytes.
    QTest::newRow("empty line is its eob") << ascii << QByteArray() << false << QByteArray("\r\n");
    Setup none = mk(0, 0);
    // Punch types 0 and 4 pass bytes unchanged, without case change or end-of-block.
    QTest::newRow("punch type 0 untouched") << none << QByteArray("g1") << false << QByteArray("g1");
    Setup four = mk(4, 0);
    QTest::newRow("punch type 4 untouched") << four << QByteArray("g1") << false << QByteArray("g1");
    Setup isoLf = mk(3, 1);
    QTest::newRow("iso lf/cr/cr") << isoLf << QByteArray("%") << false << QByteArray::fromHex("a50a8d8d");
    Setup eiaPercent = mk(2, 0);
    QTest::newRow("eia pause keeps nuls as 0x10") << eiaPercent << QByteArray("$%") << false
                                                 << QByteArray::fromHex("5b") + QByteArray(8, 0x10) +
                                                        QByteArray::fromHex("0b80");
    // clang-format on
}

void TestLineEncoder::encode()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, line);
    QFETCH(bool, skipped);
    QFETCH(QByteArray, bytes);
    const std::optional<QByteArray> out = LineEncoder::encode(line, profileFor(setup));
    // A skipped line is exactly the case where encode returns no value.
    QCOMPARE(!out.has_value(), skipped);
    if (out)
        QCOMPARE(out->toHex(' '), bytes.toHex(' '));
}

void TestLineEncoder::endOfBlockTable()
{
    // Rows are EOB values 0 to 4 and columns are tape codes 1 to 4. The fourth column and the last
    // row are empty, so those combinations add no end-of-block bytes.
    const char *expected[5][4] = {
        {"0d0a", "80", "8d0a", ""}, {"0a0d0d", "80", "0a8d8d", ""},
        {"0a", "80", "0a", ""},     {"0d", "80", "8d", ""},
        {"", "", "", ""},
    };
    for (int eob = 0; eob <= 4; ++eob)
        for (int type = 1; type <= 4; ++type)
            QCOMPARE(LineEncoder::endOfBlock(EndOfBlock(eob), TapeCode(type)).toHex(),
                     QByteArray(expected[eob][type - 1]));
}

void TestLineEncoder::eiaTableCoversItsCharacters()
{
    // Spot checks across the table, in both halves; every code has odd parity or is the EOB hole.
    const QByteArray chars = "0ZW:&/,]-$\"+.?\n'";
    // toTapeCode maps each character to one byte: 16 characters give 16 codes.
    QCOMPARE(LineEncoder::toTapeCode(chars, TapeCode::Eia).toHex(),
             QByteArray::fromHex("2029261a0e313b5e405b5d706b6d803d").toHex());
    for (const char c : LineEncoder::eiaCodes())
        QVERIFY(quint8(c) == 0x80 || (std::popcount(unsigned(quint8(c))) & 1));
    // The table has exactly 65 entries.
    QCOMPARE(LineEncoder::eiaCodes().size(), 65);
    // Control characters and DEL have codes too, not only printable characters.
    QCOMPARE(LineEncoder::toTapeCode(QByteArray("\b\t\x14\x12\x7f"), TapeCode::Eia).toHex(),
             QByteArray("2a3e2f4c7f"));
}

void TestLineEncoder::isoParityIsEven()
{
    for (int b = 0; b < 256; ++b) {
        const auto out = quint8(LineEncoder::isoParity(char(b)));
        // Bytes 0 to 127 keep their low seven bits, and the top bit is set whenever needed to make
        // the count of set bits even.
        if (b < 128) {
            QCOMPARE(out & 0x7f, b);
            QVERIFY((std::popcount(unsigned(out)) & 1) == 0);
        } else {
            // Bytes 128 and above come back unchanged.
            QCOMPARE(int(out), b);
        }
    }
}

QTEST_GUILESS_MAIN(TestLineEncoder)
#include "tst_lineencoder.moc"
