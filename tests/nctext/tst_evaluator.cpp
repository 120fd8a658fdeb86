// The expression evaluator and the address-value reader: values, statuses, the nesting limits
// that come from the 20-entry parse stack, and rounding.
#include "nctext/Evaluator.h"

#include <QtTest>

using namespace norvane;

class TestEvaluator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void evaluates_data();
    void evaluates();
    void nestingLimits_data();
    void nestingLimits();
    void addressValue_data();
    void addressValue();
};

// Status 1 is a valid result, 0 a syntax error and 5 a math error. Every failing row expects value
// 0.
void TestEvaluator::evaluates_data()
{
    // clang-format off
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("status");
    // Grammar and grouping.
    QTest::newRow("precedence") << "1+2*3" << 7.0 << 1;
    QTest::newRow("left grouping minus") << "10-4-3" << 3.0 << 1;
    QTest::newRow("left grouping divide") << "8/2/2" << 2.0 << 1;
    // "2^3^2" groups as 2^(3^2) = 2^9 = 512, not 8^2 = 64.
    QTest::newRow("power groups right") << "2^3^2" << 512.0 << 1;
    QTest::newRow("negative exponent") << "2^-2" << 0.25 << 1;
    QTest::newRow("minus after times") << "2*-3" << -6.0 << 1;
    QTest::newRow("minus before parens") << "-(2)" << -2.0 << 1;
    QTest::newRow("parens") << "(1+2)*3" << 9.0 << 1;
    // Blanks are dropped before parsing, so "5 6" reads as 56.
    QTest::newRow("blanks removed") << "5 6" << 56.0 << 1;
    QTest::newRow("blanks around") << " 1 + 1 " << 2.0 << 1;
    // Empty or blank text is a valid 0, not a syntax error.
    QTest::newRow("empty") << "" << 0.0 << 1;
    QTest::newRow("only blanks") << "   " << 0.0 << 1;
    // Numbers.
    QTest::newRow("leading point") << ".5" << 0.5 << 1;
    QTest::newRow("exponent") << "2E3" << 2000.0 << 1;
    QTest::newRow("signed exponent") << "2E+3" << 2000.0 << 1;
    QTest::newRow("negative exponent number") << "25E-1" << 2.5 << 1;
    QTest::newRow("two points") << "1.2.3" << 0.0 << 5;
    QTest::newRow("exponent without digits") << "1E" << 0.0 << 5;
    // More than three exponent digits are a syntax error, whereas "1E999" parses and then fails as
    // out of range.
    QTest::newRow("exponent takes three digits") << "1E1234" << 0.0 << 0;
    // Only a capital E starts an exponent; the leftover "e3" makes a syntax error.
    QTest::newRow("lower-case e is not an exponent") << "1e3" << 0.0 << 0;
    QTest::newRow("number beyond range") << "1E999" << 0.0 << 5;
    // Math errors.
    QTest::newRow("-2^2 negative base") << "-2^2" << 0.0 << 5;
    QTest::newRow("(-3)^2 negative base") << "(-3)^2" << 0.0 << 5;
    QTest::newRow("0^2 zero base") << "0^2" << 0.0 << 5;
    QTest::newRow("divide by zero") << "1/0" << 0.0 << 5;
    QTest::newRow("LN(0)") << "LN(0)" << 0.0 << 5;
    QTest::newRow("SQRT(-1)") << "SQRT(-1)" << 0.0 << 5;
    // EXP(89) is about 4.5E38. Like 10^39 it passes the limit that 10^38 still meets, although
    // sums may go far higher.
    QTest::newRow("EXP(89)") << "EXP(89)" << 0.0 << 5;
    QTest::newRow("10^39") << "10^39" << 0.0 << 5;
    QTest::newRow("ROUND too large") << "ROUND(2000000000)" << 0.0 << 5;
    QTest::newRow("SQR too large") << "SQR(2E18)" << 0.0 << 5;
    // A math error lets the parse go on, and the later syntax error decides the status.
    QTest::newRow("math error does not stop the parse") << "1/0+" << 0.0 << 0;
    // Syntax errors.
    QTest::newRow("double minus") << "--5" << 0.0 << 0;
    QTest::newRow("unary plus") << "+5" << 0.0 << 0;
    QTest::newRow("colon") << "2:3" << 0.0 << 0;
    QTest::newRow("lower-case function") << "abs(1)" << 0.0 << 0;
    QTest::newRow("letter") << "X" << 0.0 << 0;
    QTest::newRow("function without parens") << "SIN30" << 0.0 << 0;
    QTest::newRow("stray close") << "5)" << 0.0 << 0;
    QTest::newRow("unclosed") << "(5" << 0.0 << 0;
    QTest::newRow("binary junk") << QString::fromLatin1("\x01\xFF") << 0.0 << 0;
    // Functions (degrees).
    QTest::newRow("ABS") << "ABS(-2.5)" << 2.5 << 1;
    // ROUND takes halves to the even neighbour: 2.5 to 2, 3.5 to 4, -2.5 to -2.
    QTest::newRow("ROUND half to even down") << "ROUND(2.5)" << 2.0 << 1;
    QTest::newRow("ROUND half to even up") << "ROUND(3.5)" << 4.0 << 1;
    QTest::newRow("ROUND negative half") << "ROUND(-2.5)" << -2.0 << 1;
    QTest::newRow("TRUNC toward zero") << "TRUNC(-2.7)" << -2.0 << 1;
    QTest::newRow("SQR") << "SQR(3)" << 9.0 << 1;
    QTest::newRow("SQRT before SQR") << "SQRT(16)" << 4.0 << 1;
    QTest::newRow("EXP(0)") << "EXP(0)" << 1.0 << 1;
    QTest::newRow("LN(1)") << "LN(1)" << 0.0 << 1;
    QTest::newRow("10^38 valid") << "10^38" << 1e38 << 1;
    QTest::newRow("function in expression") << "2*ABS(-3)+1" << 7.0 << 1;
    QTest::newRow("five nested sums") << "1+(1+(1+(1+(1+1))))" << 6.0 << 1;
    // Trigonometric functions take degrees, and ATAN returns them.
    QTest::newRow("SIN(30)") << "SIN(30)" << 0.5 << 1;
    QTest::newRow("COS(60)") << "COS(60)" << 0.5 << 1;
    QTest::newRow("ATAN(1)") << "ATAN(1)" << 45.0 << 1;
    QTest::newRow("TAN(45)") << "TAN(45)" << 1.0 << 1;
    QTest::newRow("COTAN(45)") << "COTAN(45)" << 1.0 << 1;
    // Results that are not finite numbers are math errors, never an infinity.
    QTest::newRow("product overflows") << "1E300*1E300" << 0.0 << 5;
    QTest::newRow("sum overflows") << "9E307+9E307" << 0.0 << 5;
    QTest::newRow("difference overflows") << "-9E307-9E307" << 0.0 << 5;
    QTest::newRow("quotient overflows") << "1E300/1E-300" << 0.0 << 5;
    QTest::newRow("COTAN(0)") << "COTAN(0)" << 0.0 << 5;
    QTest::newRow("overflow inside an expression") << "1/(1E300*1E300)" << 0.0 << 5;
    // 1.6E308 is still below the largest double, so it stays valid.
    QTest::newRow("largest sum still valid") << "8E307+8E307" << 1.6e308 << 1;
    // clang-format on
}

void TestEvaluator::evaluates()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(int, status);
    const Evaluation e = evaluateWithStatus(text);
    QCOMPARE(e.status, status);
    // The allowed error scales with the expected value: 1e-9 for 0.25, but 1e29 for 1e38.
    QVERIFY2(qAbs(e.value - value) <= 1e-9 * qMax(1.0, qAbs(value)),
             qPrintable(QString("%1 gave %2").arg(text).arg(e.value, 0, 'g', 17)));
    // evaluate() gives the value only on status 1, and 0 otherwise.
    QCOMPARE(evaluate(text), status == 1 ? e.value : 0.0);
}

void TestEvaluator::nestingLimits_data()
{
    // clang-format off
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    // parens(2) gives "((1))".
    auto parens = [](int n) -> QString { return QString(n, u'(') + "1" + QString(n, u')'); };
    // "1+(1+(1+(1+(1+1))))" is five nested sums.
    auto sums = [](int levels) -> QString {
        // sums(5) repeats "1+(" four times, then adds "1+1" and four ")".
        return QString("1+(").repeated(levels - 1) + "1+1" + QString(levels - 1, u')');
    };
    auto sines = [](int n) -> QString { return QString("SIN(").repeated(n) + "1" + QString(n, u')'); };
    // Seventeen nested parentheses still parse; an eighteenth level is a syntax error.
    QTest::newRow("17 parentheses") << parens(17) << 1;
    QTest::newRow("18 parentheses") << parens(18) << 0;
    QTest::newRow("five nested sums") << sums(5) << 1;
    // Each nested sum holds three stack entries: the seventh level no longer fits.
    QTest::newRow("six nested sums") << sums(6) << 1;
    QTest::newRow("seven nested sums") << sums(7) << 0;
    // A function call costs more of the stack than bare parentheses, so only eight SIN calls nest.
    QTest::newRow("8 nested SIN") << sines(8) << 1;
    QTest::newRow("9 nested SIN") << sines(9) << 0;
    QStringList ones;
    for (int i = 0; i < 50; ++i)
        ones << "1";
    // Fifty terms in a row parse, so the limit is on nesting depth, not on length.
    QTest::newRow("fifty ones summed") << ones.join('+') << 1;
    // clang-format on
}

void TestEvaluator::nestingLimits()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    const Evaluation e = evaluateWithStatus(text);
    QCOMPARE(e.status, status);
    // Every valid row here gives a positive number, and SIN of a small positive angle in degrees
    // stays positive when nested.
    if (status == 1)
        QVERIFY(e.value > 0);
}

// addressValue evaluates the expression right after the first occurrence of the address character.
// The match is case-sensitive and includes comments; anything unreadable gives 0.
void TestEvaluator::addressValue_data()
{
    // clang-format off
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("value");
    QTest::newRow("block number") << "N" << "N10 G1" << 10.0;
    // Blanks are removed first and the expression ends at the next letter, so "-1.5+2" gives 0.5.
    QTest::newRow("expression after address") << "X" << "G1 X-1.5+2 Y3" << 0.5;
    QTest::newRow("program number before comment") << "O" << "O12(PART)" << 12.0;
    QTest::newRow("first occurrence") << "N" << "N5 N6" << 5.0;
    QTest::newRow("inside a comment") << "P" << "(SUB P7)" << 7.0;
    QTest::newRow("case-sensitive") << "n" << "N10" << 0.0;
    QTest::newRow("absent") << "Q" << "N10" << 0.0;
    QTest::newRow("nothing after") << "N" << "G1 N" << 0.0;
    // A letter right after the address leaves no value.
    QTest::newRow("letter after") << "N" << "NX5" << 0.0;
    QTest::newRow("blanks removed") << "N" << "N 1 0 G" << 10.0;
    QTest::newRow("syntax error is 0") << "N" << "N10-" << 0.0;
    QTest::newRow("math error is 0") << "N" << "N1/0" << 0.0;
    QTest::newRow("colon address") << ":" << ":1234" << 1234.0;
    // clang-format on
}

void TestEvaluator::addressValue()
{
    QFETCH(QString, address);
    QFETCH(QString, line);
    QFETCH(double, value);
    // Only the first character of the address text is passed.
    QCOMPARE(norvane::addressValue(address[0], line), value);
}

QTEST_GUILESS_MAIN(TestEvaluator)
#include "tst_evaluator.moc"
