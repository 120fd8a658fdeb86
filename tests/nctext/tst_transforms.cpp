// Coordinate transforms on single lines: offset, scale and rotation, with the lines they leave
// alone and the values they refuse.
#include "nctext/Transforms.h"

#include <QtTest>

using namespace norvane;

class TestTransforms : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void offsetAndScale_data();
    void offsetAndScale();
    void rotate_data();
    void rotate();
    void rotateAboutCentre();
    void hostileLines();
};

void TestTransforms::offsetAndScale_data()
{
    // clang-format off
    QTest::addColumn<bool>("scale");
    QTest::addColumn<QString>("address");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected"); // empty with ok false: the call fails, line unchanged
    QTest::addColumn<bool>("ok");

    // The value after X is offset by the given amount: 10 + 2.5 = 12.5.
    QTest::newRow("offset") << false << "X" << 2.5 << "G01 X10 Y5" << "G01 X12.5 Y5" << true;
    // A whole result keeps a trailing point: 10 + 2 prints as "12.".
    QTest::newRow("offset to whole number") << false << "X" << 2.0 << "G01 X10 Y5" << "G01 X12. Y5" << true;
    QTest::newRow("offset signed value") << false << "X" << 1.0 << "X+1.5" << "X2.5" << true;
    QTest::newRow("offset to zero") << false << "X" << -1.0 << "X1" << "X0." << true;
    // An address the line does not hold is not an error; the line comes back unchanged with ok
    // true.
    QTest::newRow("absent address") << false << "Z" << 1.0 << "G01 X1" << "G01 X1" << true;
    // An offset of 0 returns the line untouched even though X has no value, which fails with any
    // other amount (the "empty value text" row).
    QTest::newRow("offset 0") << false << "X" << 0.0 << "G01 X" << "G01 X" << true;
    // The address is matched case-sensitively, so "x1" is not offset by "X".
    QTest::newRow("case as given") << false << "X" << 1.0 << "x1" << "x1" << true;
    QTest::newRow("empty address") << false << "" << 1.0 << "X1" << "X1" << true;
    // A line with two comments is left alone but still reported ok.
    QTest::newRow("second comment") << false << "X" << 1.0 << "G01 X1 (A) (B)" << "G01 X1 (A) (B)" << true;
    QTest::newRow("comment kept at end") << false << "X" << 1.0 << "G01 X1 (A)" << "G01 X2. (A)" << true;
    // A comment before the address is moved to the end without a blank, leaving two blanks where
    // it stood.
    QTest::newRow("comment moved to end") << false << "X" << 1.0 << "G01 (X7) X1" << "G01  X2.(X7)" << true;
    QTest::newRow("empty value text") << false << "X" << 1.0 << "G01 X" << "" << false;
    QTest::newRow("space before value") << false << "X" << 1.0 << "G01 X 5" << "" << false;
    // Offset reads only a plain number, so "10/4" fails here, while Rotate_S accepts the same
    // form.
    QTest::newRow("expression") << false << "X" << 1.0 << "X10/4" << "" << false;
    QTest::newRow("tab in value") << false << "X" << 1.0 << "X1\t" << "" << false;
    QTest::newRow("two points") << false << "X" << 1.0 << "X1.2.3" << "" << false;
    // Builds "X1" followed by 308 zeros, that is 1e308. Adding 1.7e308 exceeds the largest double
    // (about 1.8e308), so the call fails.
    QTest::newRow("result out of range") << false << "X" << 1.7e308 << QString(308, u'0').prepend(QStringLiteral("X1"))
                                         << "" << false;

    QTest::newRow("scale") << true << "X" << 1.5 << "G01 X10 Y5 (A)" << "G01 X15. Y5 (A)" << true;
    // 1.23456 × 2 = 2.46912, rounded to 4 places: 2.4691.
    QTest::newRow("scale rounds to 4 places") << true << "X" << 2.0 << "X1.23456" << "X2.4691" << true;
    QTest::newRow("scale negative") << true << "X" << -1.0 << "X-2.5" << "X2.5" << true;
    // A value of 0 stays as written ("X0", not "X0."); the same happens with a factor of 0 in the
    // next row.
    QTest::newRow("old value 0") << true << "X" << 2.0 << "G01 X0" << "G01 X0" << true;
    QTest::newRow("factor 0") << true << "X" << 0.0 << "G01 X5" << "G01 X5" << true;
    QTest::newRow("scale empty value text") << true << "X" << 2.0 << "G01 X" << "" << false;
    // clang-format on
}

void TestTransforms::offsetAndScale()
{
    QFETCH(bool, scale);
    QFETCH(QString, address);
    QFETCH(double, value);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QFETCH(bool, ok);
    // The first column chooses between Scale_S and Offset_S for the same address, value and line.
    const LineResult r = scale ? Scale_S(address, value, line) : Offset_S(address, value, line);
    QCOMPARE(r.ok, ok);
    if (ok) {
        QCOMPARE(r.line, expected);
    } else {
        QCOMPARE(r.line, line);
        QVERIFY(!r.error.isEmpty());
    }
}

void TestTransforms::rotate_data()
{
    // clang-format off
    QTest::addColumn<double>("angle");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("ok");

    // Rotation is about the origin and prints one decimal: (10, 0) turned 90° gives (0.0, 10.0).
    QTest::newRow("quarter turn") << 90.0 << "G01 X10 Y0" << "G01 X0.0 Y10.0" << true;
    QTest::newRow("half turn") << 180.0 << "G01 X3 Y4" << "G01 X-3.0 Y-4.0" << true;
    // 10·cos 30° = 8.66025…, rounded to 4 places, and 10·sin 30° = 5.
    QTest::newRow("30 degrees") << 30.0 << "X10 Y0" << "X8.6603 Y5.0" << true;
    // x' = x·cos − y·sin = 0 − (−10)·1 = 10 and y' = x·sin + y·cos = −10.
    QTest::newRow("third quadrant") << 90.0 << "X-10 Y-10" << "X10.0 Y-10.0" << true;
    // (0, 10) turned 270° gives y' as a tiny rounding residue, which must print as "0.0" and not
    // "-0.0".
    QTest::newRow("back onto the axis, no -0") << 270.0 << "X0 Y10" << "X10.0 Y0.0" << true;
    // A missing X counts as 0: (0, 10) turned −90° is (10, 0). Y is rewritten in place and X is
    // appended with no blank.
    QTest::newRow("missing X appended") << -90.0 << "G01 Y10" << "G01 Y0.0X10.0" << true;
    // Even a zero angle reformats X and appends the missing Y.
    QTest::newRow("angle 0 still rewrites") << 0.0 << "G01 X10" << "G01 X10.0Y0.0" << true;
    // The arc centre I/J is turned by the same angle: (5, 0) becomes (0, 5).
    QTest::newRow("arc centre turns too") << 90.0 << "G02 X10 Y0 I5 J0" << "G02 X0.0 Y10.0 I0.0 J5.0" << true;
    QTest::newRow("I/J never appended") << 90.0 << "G02 X10 Y0 I5" << "G02 X0.0 Y10.0 I0.0" << true;
    // At 45° a point 300000 away comes back as the origin, while at 0° the next row passes the
    // same point through.
    QTest::newRow("beyond distance limit") << 45.0 << "X300000 Y0" << "X0.0 Y0.0" << true;
    QTest::newRow("beyond limit, angle 0") << 0.0 << "X300000 Y0" << "X300000.0 Y0.0" << true;
    QTest::newRow("value expression") << 90.0 << "X10/2 Y0" << "X0.0 Y5.0" << true;
    QTest::newRow("comment kept") << 90.0 << "G01 X10 Y0 (A)" << "G01 X0.0 Y10.0 (A)" << true;
    QTest::newRow("no X Y I J") << 90.0 << "N10 G90 (ABS)" << "N10 G90 (ABS)" << true;
    QTest::newRow("lower case is no address") << 90.0 << "G01 x10" << "G01 x10" << true;
    QTest::newRow("second comment") << 90.0 << "G01 X1 (A) (B)" << "G01 X1 (A) (B)" << true;
    QTest::newRow("empty line") << 90.0 << "" << "" << true;
    QTest::newRow("X without value") << 90.0 << "G01 X Y5" << "" << false;
    QTest::newRow("space before value") << 90.0 << "G01 X 5 Y5" << "" << false;
    // "IF" starts with I, and its value is no number, so the whole line fails.
    QTest::newRow("I of a macro word") << 90.0 << "IF [#1 GT 0] GOTO 10" << "" << false;
    // clang-format on
}

void TestTransforms::rotate()
{
    QFETCH(double, angle);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QFETCH(bool, ok);
    const LineResult r = Rotate_S(angle, line);
    QCOMPARE(r.ok, ok);
    // On failure the line must equal its input; on success it must match the expected text.
    QCOMPARE(r.line, ok ? expected : line);
}

void TestTransforms::rotateAboutCentre()
{
    // Rotation about (10, 10): (20, 10) turned 90° lands at (10, 20). The tolerance absorbs
    // floating-point error from sin and cos.
    const PlanePoint p = rotatePoint({20, 10}, {10, 10}, 90);
    QVERIFY(qAbs(p.x - 10) < 1e-6);
    QVERIFY(qAbs(p.y - 20) < 1e-6);
    const PlanePoint q = rotatePoint({10, 30}, {10, 10}, -90);
    QVERIFY(qAbs(q.x - 30) < 1e-6);
    QVERIFY(qAbs(q.y - 10) < 1e-6);
}

// Whatever the line holds, a transform either rewrites it or fails with the line unchanged.
void TestTransforms::hostileLines()
{
    QString binary;
    // Every code point from 0 to 255, control characters included.
    for (int c = 0; c < 256; ++c)
        binary += QChar(c);
    const QStringList lines = {binary,
                               QStringLiteral("((((X1"),
                               QStringLiteral("))))X1Y2(("),
                               QStringLiteral("X-Y+I.J/"),
                               QString(100000, u'9').prepend(u'X'),
                               QStringLiteral("X1E999 Y1")};
    for (const QString &line : lines) {
        // Each line goes through offset, scale and rotation by a nonzero and a zero angle.
        for (const LineResult &r :
             {Offset_S(QStringLiteral("X"), 1, line), Scale_S(QStringLiteral("X"), 2, line),
              Rotate_S(33, line), Rotate_S(0, line)}) {
            if (!r.ok) {
                QCOMPARE(r.line, line);
                QVERIFY(!r.error.isEmpty());
            }
            // Even when a value overflows, as "X1E999" can, the output must not print infinity or
            // NaN as text.
            QVERIFY(!r.line.contains(QLatin1StringView("INF")) && !r.line.contains(QLatin1StringView("NAN")));
        }
    }
}

QTEST_GUILESS_MAIN(TestTransforms)
#include "tst_transforms.moc"
