// The NC word operations on single lines: comments, spacing, reading, replacing, removing and
// reformatting the value after an address, and the number texts they write.
#include "nctext/NcWords.h"
#include "nctext/NumberText.h"
#include "nctext/Transforms.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace norvane;

class TestNcWords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commentAndSpacing_data();
    void commentAndSpacing();
    void getValue_data();
    void getValue();
    void hasAddress_data();
    void hasAddress();
    void numberTexts_data();
    void numberTexts();
    void replaceValue_data();
    void replaceValue();
    void remove_data();
    void remove();
    void changeV_data();
    void changeV();
    void writtenValuesReadBack_data();
    void writtenValuesReadBack();
    void hostileLines();
};

// GetComment_S takes the first "(" up to the next ")" or the line end. StripComment_S removes just
// that text and keeps the blanks around it. StripSpaces_S drops blanks and moves the comment to
// the end. AddSpaces_S puts one blank before each capital-letter word, shortens blank runs and
// also appends the comment.
void TestNcWords::commentAndSpacing_data()
{
    // clang-format off
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("stripped");
    QTest::addColumn<QString>("noSpaces");
    QTest::addColumn<QString>("spaced");

    // Removing "(A B)" leaves two blanks, as in "N10 G01  X5".
    QTest::newRow("comment mid-line") << "N10 G01 (A B) X5" << "(A B)" << "N10 G01  X5" << "N10G01X5(A B)"
                                      << "N10 G01 X5(A B)";
    QTest::newRow("no comment") << "N10G01X5." << "" << "N10G01X5." << "N10G01X5." << "N10 G01 X5.";
    QTest::newRow("comment at end") << "N10G01X5.(A)" << "(A)" << "N10G01X5." << "N10G01X5.(A)"
                                    << "N10 G01 X5.(A)";
    // The first ")" comes before the first "(", so no comment is found, and the "(" is then spaced
    // like a word.
    QTest::newRow("close before open: no comment")
        << "G01 ) X1 (A" << "" << "G01 ) X1 (A" << "G01)X1(A" << "G01 ) X1 ( A";
    // An unclosed comment runs to the end of the line.
    QTest::newRow("unclosed comment") << "G01 (A" << "(A" << "G01 " << "G01(A" << "G01 (A";
    // Only "(A)" is the comment. "(B)" is ordinary text, so it stays in place and gets a blank
    // inside, and "(A)" is appended after it.
    QTest::newRow("only the first comment") << "X1 (A) Y2 (B)" << "(A)" << "X1  Y2 (B)" << "X1Y2(B)(A)"
                                            << "X1 Y2 ( B)(A)";
    // Blanks are added only before capital letters.
    QTest::newRow("lower case not spaced") << "g01x5" << "" << "g01x5" << "g01x5" << "g01x5";
    // A tab is kept, yet a blank is still added after it before X.
    QTest::newRow("tabs kept, blank runs shortened")
        << "G1\tX5   Y6" << "" << "G1\tX5   Y6" << "G1\tX5Y6" << "G1\t X5 Y6";
    QTest::newRow("comment only") << "(TOOL 1)" << "(TOOL 1)" << "" << "(TOOL 1)" << "(TOOL 1)";
    QTest::newRow("empty") << "" << "" << "" << "" << "";
    // clang-format on
}

// Each row checks four functions on the same line.
void TestNcWords::commentAndSpacing()
{
    QFETCH(QString, line);
    QFETCH(QString, comment);
    QFETCH(QString, stripped);
    QFETCH(QString, noSpaces);
    QFETCH(QString, spaced);
    QCOMPARE(GetComment_S(line), comment);
    QCOMPARE(StripComment_S(line), stripped);
    QCOMPARE(StripSpaces_S(line), noSpaces);
    QCOMPARE(AddSpaces_S(line), spaced);
}

// GetValue_S upper-cases the address but not the line, and ignores the first comment. It returns
// kNoValue when the address is absent or has no value text, but 0 when the text is unreadable.
void TestNcWords::getValue_data()
{
    // clang-format off
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("value");

    QTest::newRow("plain") << "X" << "G01 X12.5 Y3" << 12.5;
    QTest::newRow("address upper-cased, line not") << "x" << "g01 x12.5" << kNoValue;
    QTest::newRow("lower-case address finds capital") << "x" << "G01 X12.5" << 12.5;
    QTest::newRow("comment not searched") << "X" << "G01 (X99) X5" << 5.0;
    QTest::newRow("second comment is searched") << "Y" << "G01 (A) X1 (Y7)" << 7.0;
    QTest::newRow("no value text") << "Y" << "N10 Y" << kNoValue;
    // A lone point reads as 0, not as missing.
    QTest::newRow("lone point") << "Y" << "N10 Y." << 0.0;
    QTest::newRow("spaces ignored") << "X" << "X 12.5" << 12.5;
    // The value text is an expression, so "10/4" gives 2.5.
    QTest::newRow("quotient") << "X" << "X10/4" << 2.5;
    QTest::newRow("negative") << "X" << "G0X-2.5" << -2.5;
    QTest::newRow("unreadable value") << "X" << "X1..2" << 0.0;
    // The first X is inside "EXIT" and is followed by a letter, so there is no value there, and
    // the later X5 is never tried.
    QTest::newRow("first occurrence, even inside a word") << "X" << "EXIT X5" << kNoValue;
    QTest::newRow("longer address") << "AB" << "G1 AB12" << 12.0;
    QTest::newRow("absent") << "Z" << "G01 X1" << kNoValue;
    // An empty address never matches.
    QTest::newRow("empty address") << "" << "X1" << kNoValue;
    QTest::newRow("comment only") << "X" << "(X5)" << kNoValue;
    // clang-format on
}

void TestNcWords::getValue()
{
    QFETCH(QString, address);
    QFETCH(QString, line);
    QFETCH(double, value);
    QCOMPARE(GetValue_S(address, line), value);
}

void TestNcWords::hasAddress_data()
{
    // clang-format off
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("has");

    // HasAddress_S is a plain substring test on the line without its first comment, so "G0" is
    // found inside "G01".
    QTest::newRow("lower-case address") << "x" << "G01 X1" << true;
    QTest::newRow("only in comment") << "F" << "G01 (FEED) X1" << false;
    QTest::newRow("inside a word") << "G0" << "N1 G01" << true;
    QTest::newRow("empty address") << "" << "G01 X1" << false;
    // clang-format on
}

void TestNcWords::hasAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, line);
    QFETCH(bool, has);
    QCOMPARE(HasAddress_S(address, line), has);
}

// FormatNumber rounds to four decimals with halves away from zero, and always writes at least one
// decimal. generalNumberText writes up to 15 significant digits as plain decimals, with a bare
// point after whole numbers.
void TestNcWords::numberTexts_data()
{
    // clang-format off
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("formatted"); // FormatNumber
    QTest::addColumn<QString>("general");

    QTest::newRow("12") << 12.0 << "12.0" << "12.";
    QTest::newRow("12.5") << 12.5 << "12.5" << "12.5";
    QTest::newRow("1.05") << 1.05 << "1.05" << "1.05";
    QTest::newRow("100") << 100.0 << "100.0" << "100.";
    QTest::newRow("0.12344") << 0.12344 << "0.1234" << "0.12344";
    QTest::newRow("-3") << -3.0 << "-3.0" << "-3.";
    QTest::newRow("0") << 0.0 << "0.0" << "0.";
    QTest::newRow("decimal tie away from zero") << 1.00005 << "1.0001" << "1.00005";
    QTest::newRow("negative tie") << -1.00005 << "-1.0001" << "-1.00005";
    // 9.99999 rounds to 10.0000, and the trailing zeros are dropped down to one decimal.
    QTest::newRow("carry through nines") << 9.99999 << "10.0" << "9.99999";
    QTest::newRow("third") << 1.0 / 3 << "0.3333" << "0.333333333333333";
    // A negative value that rounds to zero is written without a minus sign.
    QTest::newRow("negative rounding to zero") << -0.00004 << "0.0" << "-0.00004";
    QTest::newRow("minus zero") << -0.0 << "0.0" << "0.";
    QTest::newRow("small") << 0.000001 << "0.0" << "0.000001";
    QTest::newRow("small with digits") << -0.0000025 << "0.0" << "-0.0000025";
    // No exponent is used, so 1.25e-20 needs 22 decimals.
    QTest::newRow("tiny") << 1.25e-20 << "0.0" << "0.0000000000000000000125";
    QTest::newRow("15 integer digits") << 123456789012345.0 << "123456789012345.0" << "123456789012345.";
    QTest::newRow("16 integer digits") << 1e15 << "1000000000000000.0" << "1000000000000000.";
    QTest::newRow("large") << 1.5e20 << "150000000000000000000.0" << "150000000000000000000.";
    // Only 15 significant digits are kept: 123456789012345678 becomes 123456789012346 followed by
    // zeros.
    QTest::newRow("beyond 15 digits") << 123456789012345678.0 << "123456789012346000.0" << "123456789012346000.";
    // Both formatters write infinity; the writers tested below refuse it.
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "INF" << "INF.";
    // clang-format on
}

void TestNcWords::numberTexts()
{
    QFETCH(double, value);
    QFETCH(QString, formatted);
    QFETCH(QString, general);
    QCOMPARE(FormatNumber(value), formatted);
    QCOMPARE(generalNumberText(value), general);
}

// ReplaceValue_S replaces the whole value text after the first occurrence of the address with
// FormatNumber's text, even inside a comment.
void TestNcWords::replaceValue_data()
{
    // clang-format off
    QTest::addColumn<QString>("address");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("value replaced") << "X" << 7.0 << "G01 X10.5 Y3" << "G01 X7.0 Y3";
    QTest::newRow("empty value text") << "X" << 7.0 << "G01 X Y3" << "G01 X7.0 Y3";
    QTest::newRow("absent") << "Z" << 1.0 << "G01 X1" << "G01 X1";
    QTest::newRow("comment counts") << "X" << 7.0 << "(X1) X2" << "(X7.0) X2";
    QTest::newRow("empty address") << "" << 1.0 << "X1" << "X1";
    // The expression "10/4" is replaced as a whole, not just "10".
    QTest::newRow("expression replaced whole") << "F" << 50.0 << "G1 F10/4 X1" << "G1 F50.0 X1";
    QTest::newRow("infinite value not written") << "X" << std::numeric_limits<double>::infinity() << "X1" << "X1";
    // clang-format on
}

void TestNcWords::replaceValue()
{
    QFETCH(QString, address);
    QFETCH(double, value);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(ReplaceValue_S(address, value, line), expected);
}

// Remove_S deletes the first word with the address outside the comment, together with one
// following blank. The address "(" deletes the comment itself.
void TestNcWords::remove_data()
{
    // clang-format off
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("word and its space") << "X" << "N10 G01 X5 (CUT)" << "N10 G01 (CUT)";
    QTest::newRow("comment, not trimmed") << "(" << "G01 X1 (A)" << "G01 X1 ";
    // The character before the address goes too, so "1Y2" is removed and "G01XZ3" is left.
    QTest::newRow("character before goes too") << "Y" << "G01X1Y2Z3" << "G01XZ3";
    QTest::newRow("absent: line as it came") << "Z" << "G01 X1 (A)" << "G01 X1 (A)";
    QTest::newRow("at the front") << "N" << "N10 G01" << "G01";
    // The comment is set aside while removing, then appended at the end.
    QTest::newRow("comment skipped, moved to end") << "X" << "G01 (X1) X2 F3" << "G01  F3(X1)";
    QTest::newRow("no comment to remove") << "(" << "G01 X1" << "G01 X1";
    // Control characters at both ends are trimmed from the result.
    QTest::newRow("control characters trimmed") << "X" << "\tX1 Y2\t" << "Y2";
    // clang-format on
}

void TestNcWords::remove()
{
    QFETCH(QString, address);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(Remove_S(address, line), expected);
}

// The last two digits of numFormat pick the mode, and the hundreds digit the implied decimals.
// Mode 0 changes a value equal to oldValue, 2 one less than it, 3 one greater, 5 only rewrites the
// value, and 4 also searches the comment.
void TestNcWords::changeV_data()
{
    // clang-format off
    QTest::addColumn<QString>("address");
    QTest::addColumn<double>("oldValue");
    QTest::addColumn<double>("newValue");
    QTest::addColumn<int>("numFormat");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("equal: changed") << "F" << 100.0 << 200.0 << 0 << "G01 F100." << "G01 F200.";
    QTest::newRow("not less: unchanged") << "F" << 100.0 << 200.0 << 2 << "G01 F100." << "G01 F100.";
    QTest::newRow("less: changed") << "X" << 5.0 << 1.0 << 2 << "X2" << "X1.";
    QTest::newRow("greater: changed") << "X" << 5.0 << 1.0 << 3 << "X10" << "X1.";
    QTest::newRow("not greater: unchanged") << "X" << 5.0 << 1.0 << 3 << "X2" << "X2";
    QTest::newRow("reformat only") << "F" << 100.0 << 200.0 << 5 << "G01 F100" << "G01 F100.";
    QTest::newRow("expression compared by value") << "X" << 2.5 << 1.0 << 0 << "X10/4" << "X1.";
    // Three implied decimals turn 1.5 into 1500, with no point.
    QTest::newRow("3 implied decimals") << "F" << 100.0 << 1.5 << 301 << "G01 F100." << "G01 F1500";
    // -0.25 times 1000 gives -250.
    QTest::newRow("negative fraction") << "X" << 0.0 << -0.25 << 301 << "X1" << "X-250";
    // Zero still gets three digits, as "000".
    QTest::newRow("zero with 3 decimals") << "X" << 0.0 << 0.0 << 301 << "X1.5" << "X000";
    // 1.23456 times 10^4 is 12345.6, which rounds to 12346.
    QTest::newRow("4 decimals") << "X" << 0.0 << 1.23456 << 401 << "X1" << "X12346";
    // Hundreds digit 9 writes a whole number with no point.
    QTest::newRow("no decimals") << "X" << 0.0 << 7.0 << 901 << "X1.5" << "X7";
    QTest::newRow("zero, no decimals") << "X" << 0.0 << 0.0 << 901 << "X1.5" << "X0";
    // Format 205 rewrites the line's own value with two implied decimals, so 1.5 gives 150.
    QTest::newRow("reformat with decimals") << "X" << 0.0 << 0.0 << 205 << "X1.5" << "X150";
    QTest::newRow("comment set aside, moved") << "X" << 0.0 << 0.0 << 1 << "(X1) G00 X2" << " G00 X0.(X1)";
    QTest::newRow("mode 4 searches comment") << "X" << 0.0 << 0.0 << 4 << "(X1) G00 X2" << "(X0.) G00 X2";
    QTest::newRow("second comment: unchanged, comment moved")
        << "X" << 0.0 << 9.0 << 1 << "G1 X1 (A) (B)" << "G1 X1  (B)(A)";
    QTest::newRow("empty value text reads 0") << "X" << 0.0 << 9.0 << 0 << "G01 X Y1" << "G01 X9. Y1";
    // The address is not upper-cased here, so capital X does not match "x1".
    QTest::newRow("case as given") << "X" << 0.0 << 9.0 << 1 << "x1" << "x1";
    QTest::newRow("unknown mode") << "X" << 0.0 << 9.0 << 7 << "X1" << "X1";
    // 450 gives mode 50, which is unknown, so the line is left as it is.
    QTest::newRow("unknown mode above 400") << "X" << 0.0 << 9.0 << 450 << "X1" << "X1";
    QTest::newRow("negative format") << "X" << 0.0 << 9.0 << -1 << "X1" << "X1";
    QTest::newRow("tiny value in plain decimal") << "X" << 0.0 << 0.000001 << 1 << "G1X5Y2" << "G1X0.000001Y2";
    QTest::newRow("implied decimals beyond the largest number")
        << "X" << 0.0 << 1e306 << 301 << "X1" << "X1";
    QTest::newRow("NaN not written") << "X" << 0.0 << std::numeric_limits<double>::quiet_NaN() << 301 << "X1"
                                     << "X1";
    // clang-format on
}

void TestNcWords::changeV()
{
    QFETCH(QString, address);
    QFETCH(double, oldValue);
    QFETCH(double, newValue);
    QFETCH(int, numFormat);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(ChangeV_S(address, oldValue, newValue, numFormat, line), expected);
}

// Every writer puts a value into the line as plain decimal text that the address reader reads
// back as the number the text shows (15 significant digits; FormatNumber's 4 decimals); a value
// that cannot be written so leaves the line as it is, and Offset_S fails with its error.
void TestNcWords::writtenValuesReadBack_data()
{
    // clang-format off
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("writable");
    const double inf = std::numeric_limits<double>::infinity();
    const double max = std::numeric_limits<double>::max();
    QTest::newRow("one millionth") << 0.000001 << true;
    QTest::newRow("1e16") << 1e16 << true;
    QTest::newRow("negative small") << -0.0000025 << true;
    QTest::newRow("1.25e-20") << 1.25e-20 << true;
    QTest::newRow("1.5e20") << 1.5e20 << true;
    QTest::newRow("third") << 1.0 / 3 << true;
    QTest::newRow("18 digits") << 123456789012345678.0 << true;
    QTest::newRow("smallest normal") << std::numeric_limits<double>::min() << true;
    QTest::newRow("denormal") << std::numeric_limits<double>::denorm_min() << true;
    QTest::newRow("-1e308") << -1e308 << true;
    QTest::newRow("largest: 15 digits overflow") << max << false;
    QTest::newRow("negative largest") << -max << false;
    QTest::newRow("infinite") << inf << false;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << false;
    // clang-format on
}

void TestNcWords::writtenValuesReadBack()
{
    QFETCH(double, value);
    QFETCH(bool, writable);
    const QString line = QStringLiteral("G1X5Y2");
    // Offset_S starts from X0, so its result should show the value itself.
    const LineResult offset = Offset_S(QStringLiteral("X"), value, QStringLiteral("G1X0Y2"));
    const struct
    {
        const char *writer;
        QString line;
        double shown; // the number the text must show
    } written[] = {
        {"ChangeV_S", ChangeV_S(QStringLiteral("X"), 0, value, 1, line),
         QString::number(value, 'g', 15).toDouble()},
        {"Offset_S", offset.line, QString::number(value, 'g', 15).toDouble()},
        {"ReplaceValue_S", ReplaceValue_S(QStringLiteral("X"), value, line), FormatNumber(value).toDouble()},
    };
    QCOMPARE(offset.ok, writable);
    for (const auto &w : written) {
        if (!writable) {
            // A writer that refuses the value leaves its line as given; Offset_S's input line is
            // "G1X0Y2".
            QVERIFY2(w.line == line || w.line == QStringLiteral("G1X0Y2"), w.writer);
            continue;
        }
        // An 'E' in the written value would be exponent notation, which no writer may produce.
        QVERIFY2(!w.line.contains(u'E'), qPrintable(QStringLiteral("%1 wrote %2").arg(w.writer, w.line)));
        QVERIFY2(w.line.endsWith(QStringLiteral("Y2")), qPrintable(w.line));
        // The reader must return exactly the number the text shows, for example 0.333333333333333
        // for a third through ChangeV_S.
        QCOMPARE(GetValue_S(QStringLiteral("X"), w.line), w.shown);
    }
}

// Binary data, unbalanced brackets and very long lines go through every operation without harm,
// and the comment split always accounts for every character.
void TestNcWords::hostileLines()
{
    // Every code point from 0 to 255, including NUL and control characters.
    QString binary;
    for (int c = 0; c < 256; ++c)
        binary += QChar(c);
    // The lines cover binary text, unbalanced brackets, an address with no value or only a sign,
    // and two lines of about 100000 characters.
    const QStringList lines = {binary,
                               QStringLiteral("((((X1"),
                               QStringLiteral("))))X1(("),
                               QStringLiteral("X"),
                               QStringLiteral("X-"),
                               QStringLiteral("X\t\t"),
                               QString(100000, u'9').prepend(u'X'),
                               QString(50000, u'(') + QString(50000, u')')};
    for (const QString &line : lines) {
        // The comment and the rest always add up to the whole line's length.
        QCOMPARE(GetComment_S(line).size() + StripComment_S(line).size(), line.size());
        QVERIFY(!StripSpaces_S(line).isNull() || line.isEmpty());
        // These results are not checked; each call only has to return.
        AddSpaces_S(line);
        HasAddress_S(QStringLiteral("X"), line);
        GetValue_S(QStringLiteral("X"), line);
        ReplaceValue_S(QStringLiteral("X"), 1, line);
        Remove_S(QStringLiteral("X"), line);
        Remove_S(QStringLiteral("("), line);
        for (int format : {0, 1, 4, 5, 301, 901})
            ChangeV_S(QStringLiteral("X"), 0, 1, format, line);
    }
    // A hundred thousand nines overflow as a number, so the value reads as 0, not kNoValue.
    QCOMPARE(GetValue_S(QStringLiteral("X"), QString(100000, u'9').prepend(u'X')), 0.0);
}

QTEST_GUILESS_MAIN(TestNcWords)
#include "tst_ncwords.moc"
