// Tape leader and readable punch: the exact frames on the wire.
#include "SendRig.h"
#include "send/TapePunch.h"

#include <QTest>

using namespace norvane;

class TestTapePunch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void leader_data();
    void leader();
    void readable();
    void glyphsHaveTheirColumnCounts();
    void escapeStopsBeforeTheNextCharacter();
};

void TestTapePunch::leader_data()
{
    // clang-format off
    QTest::addColumn<int>("punchType");
    QTest::addColumn<int>("inches");
    QTest::addColumn<int>("bytes");
    // ISO (type 3) and EIA (type 2) both punch ten NUL frames per inch of leader, so 3 inches give
    // 30 bytes.
    QTest::newRow("ISO 3 inches") << 3 << 3 << 30;
    QTest::newRow("EIA 3 inches") << 2 << 3 << 30;
    // The ASCII punch type takes no leader, whatever length is asked for.
    QTest::newRow("ASCII: none") << 1 << 3 << 0;
    // Zero inches punches nothing, even for a tape code that takes a leader.
    QTest::newRow("0 inches") << 3 << 0 << 0;
    // clang-format on
}

void TestTapePunch::leader()
{
    QFETCH(int, punchType);
    QFETCH(int, inches);
    QFETCH(int, bytes);
    SendRig rig;
    rig.profile().PunchType = punchType;
    rig.station.comm_open();
    QVERIFY(TapePunch(rig.station).punch_leader_proc(inches));
    QCOMPARE(rig.wire(), QByteArray(bytes, '\0'));
    QCOMPARE(rig.link->writes().size(), bytes); // one frame per write
}

void TestTapePunch::readable()
{
    SendRig rig;
    rig.profile().PunchType = 3; // written as they are, whatever the tape code
    rig.profile().PunchWait = 5;
    rig.station.comm_open();
    QVERIFY(TapePunch(rig.station).punch_man_readable("HIx"));
    QCOMPARE(rig.wire().toHex(' '), QByteArray("ff 08 08 08 ff 00 ff 00 00"));
    const QList<FakeLink::Write> &w = rig.link->writes();
    QVERIFY(w[6].timeNs - w[5].timeNs >= 5000000); // the pause after each character
}

void TestTapePunch::glyphsHaveTheirColumnCounts()
{
    const std::pair<const char *, int> counts[] = {
        {"I.", 1},           {":", 2},          {"1", 3},      {"B ", 4}, {"CDEHJKLP369", 5},
        {"FGNRSU2457$8", 6}, {"MOQTVWXYZ-", 7}, {"A0/\\#", 8},
    };
    int covered = 0;
    for (const auto &[chars, n] : counts) {
        for (const char *c = chars; *c; ++c) {
            QCOMPARE(TapePunch::glyph(*c).size(), qsizetype(n));
            ++covered;
        }
    }
    // The total confirms the table holds all 26 capitals, all 10 digits and eight symbols: period,
    // colon, space, dollar, hyphen, slash, backslash and hash.
    QCOMPARE(covered, 26 + 10 + 8);
    // Lowercase letters and unlisted symbols have no glyph at all.
    QVERIFY(TapePunch::glyph('a').isEmpty());
    QVERIFY(TapePunch::glyph('%').isEmpty());
    QCOMPARE(TapePunch::glyph('#').toHex(), QByteArray("2424ff2424ff2424"));
    QCOMPARE(TapePunch::glyph('A').toHex(), QByteArray("01061868e8180601"));
}

void TestTapePunch::escapeStopsBeforeTheNextCharacter()
{
    SendRig rig;
    rig.station.comm_open();
    bool pressed = false;
    // The listener runs as the rig's clock advances during the send, and raises the escape flag
    // once, after H and its blank column are out.
    rig.clock.addListener([&rig, &pressed] {
        if (!pressed && rig.link->bytesWritten() >= 6) // while the I goes out
            rig.panel.escapePending = pressed = true;
    });
    QVERIFY(TapePunch(rig.station).punch_man_readable("HIL"));
    QCOMPARE(rig.wire().toHex(' '), QByteArray("ff 08 08 08 ff 00 ff 00"));
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("Finished Sending"));
    // An escape here ends the send normally, so the station's cancel flag stays clear.
    QVERIFY(!rig.station.flags().cancel);
}

QTEST_GUILESS_MAIN(TestTapePunch)
#include "tst_tapepunch.moc"
