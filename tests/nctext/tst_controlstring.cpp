// The control-string notation of before/after strings and strip sets.
#include "nctext/ControlString.h"

#include <QtTest>

using namespace norvane;

class TestControlString : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void translates_data();
    void translates();
    void wireText();
};

// Each "<n>" with a decimal n from 0 to 255 becomes one byte, and other text is copied. A single
// bad group makes the whole string fail with no bytes.
void TestControlString::translates_data()
{
    // clang-format off
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("G CR LF") << "G<13><10>" << true << QByteArray("G\r\n");
    QTest::newRow("plain") << "%" << true << QByteArray("%");
    QTest::newRow("empty") << "" << true << QByteArray();
    QTest::newRow("NUL") << "<0>" << true << QByteArray(1, '\0');
    QTest::newRow("latin-1 code") << "<233>" << true << QByteArray("\xE9");
    // Blanks inside the brackets are allowed.
    QTest::newRow("blank inside") << "< 18 >" << true << QByteArray("\x12");
    // A '>' with no '<' before it is plain text.
    QTest::newRow("lone close") << "a>b" << true << QByteArray("a>b");
    QTest::newRow("no close") << "G<13" << false << QByteArray();
    QTest::newRow("not a number") << "<CR>" << false << QByteArray();
    QTest::newRow("empty group") << "<>" << false << QByteArray();
    QTest::newRow("above 255") << "<256>" << false << QByteArray();
    // The good "%<13>" part is not returned once a later group fails.
    QTest::newRow("failure after good part") << "%<13><x>" << false << QByteArray();
    // clang-format on
}

void TestControlString::translates()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    const ControlStringResult r = translate_control_string(text);
    QCOMPARE(r.bytes.has_value(), ok);
    // On failure, the error message has to quote the whole input text.
    if (ok)
        QCOMPARE(*r.bytes, bytes);
    else
        QVERIFY(r.error.contains(text));
}

void TestControlString::wireText()
{
    // A character that fits one 8-bit byte is kept as that byte; one that does not becomes '?'.
    QCOMPARE(toWireText(QString::fromUtf8("G1 \xC3\xA9\xE2\x82\xAC")), QByteArray("G1 \xE9?"));
}

QTEST_GUILESS_MAIN(TestControlString)
#include "tst_controlstring.moc"
