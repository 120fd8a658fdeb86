// The places where later parts plug into a station's transfers: the per-line output and input
// steps (TransferFilter), the line sources of a send, the incoming-bytes consumer and the
// link settings of one transfer.
#include "receive/ReceiveRig.h"
#include "send/LineSource.h"
#include "station/IncomingBytes.h"

#include <QTest>

using namespace norvane;

namespace {

// Upper-cases every line; "drop" comes back empty. Records what it was handed.
struct UpperFilter : TransferFilter
{
    bool out = true, in = true;
    QList<QByteArray> outLines;
    QStringList inLines;
    bool filtersOutput() const override { return out; }
    QByteArray filterOutput(const QByteArray &line) override
    {
        outLines.append(line);
        return line == "drop" ? QByteArray() : line.toUpper();
    }
    bool filtersInput() const override { return in; }
    QString filterInput(const QString &line) override
    {
        inLines.append(line);
        return line.toUpper();
    }
};

struct Collector : IncomingBytes
{
    Station &station;
    QByteArray bytes;
    explicit Collector(Station &s) : station(s) {}
    void bytesArrived() override { bytes += station.link().readAll(); }
};

} // namespace

class TestTransferHooks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void outputStep_data();
    void outputStep();
    void singleLineSource_data();
    void singleLineSource();
    void inputStepRunsOnceMoreAtTheEnd();
    void incomingBytesGoToTheInstalledConsumer();
    void linkOverrideHoldsForOneTransfer();
};

void TestTransferHooks::outputStep_data()
{
    QTest::addColumn<bool>("byLine");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<QByteArray>("wire");
    // clang-format off
    // By line, the after string is a line of its own and passes the output step too.
    QTest::newRow("by character") << false << false << QByteArray("G1\r\n\r\nG2\r\nm30");
    QTest::newRow("by character, blank results skipped") << false << true << QByteArray("G1\r\nG2\r\nm30");
    QTest::newRow("by line") << true << false << QByteArray("G1\r\n\r\nG2\r\nM30\r\n");
    QTest::newRow("by line, blank results skipped") << true << true << QByteArray("G1\r\nG2\r\nM30\r\n");
    // clang-format on
}

void TestTransferHooks::outputStep()
{
    QFETCH(bool, byLine);
    QFETCH(bool, strip);
    QFETCH(QByteArray, wire);
    SendRig rig;
    UpperFilter filter;
    rig.station.setFilter(&filter);
    rig.profile().SendByLine = byLine ? 1 : 0;
    rig.profile().StripBlankLines = strip;
    rig.profile().AfterString = QStringLiteral("m30");
    rig.program({"g1", "drop", "g2"});
    QCOMPARE(rig.send(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), wire);
    QCOMPARE(filter.outLines.mid(0, 3), (QList<QByteArray>{"g1", "drop", "g2"}));
    // A station without the step sends the lines as they are.
    filter.out = false;
    rig.ended.clear();
    const qint64 before = rig.wire().size();
    QCOMPARE(rig.send(), SendOutcome::Finished);
    QVERIFY(rig.wire().mid(before).startsWith("g1\r\ndrop\r\ng2\r\n"));
}

void TestTransferHooks::singleLineSource_data()
{
    QTest::addColumn<bool>("bypass");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("through the output step") << false << QByteArray("G1 X5.\r\n");
    QTest::newRow("a script's own line bypasses it") << true << QByteArray("g1 x5.\r\n");
}

void TestTransferHooks::singleLineSource()
{
    QFETCH(bool, bypass);
    QFETCH(QByteArray, wire);
    SendRig rig;
    UpperFilter filter;
    rig.station.setFilter(&filter);
    rig.program({"N1", "N2"}); // the editor is not what goes out
    QVERIFY(rig.station.sender().send(std::make_unique<SingleLineSource>("g1 x5.", bypass)));
    QCOMPARE(rig.waitEnded(), SendOutcome::Finished);
    QCOMPARE(rig.wire(), wire);
    QVERIFY(rig.station.flags().lastLine);
    QCOMPARE(rig.station.sender().linesSent(), 1);
    QCOMPARE(rig.doc.lines(), (QStringList{"N1", "N2"}));
}

void TestTransferHooks::inputStepRunsOnceMoreAtTheEnd()
{
    ReceiveRig rig;
    UpperFilter filter;
    rig.station.setFilter(&filter);
    rig.station.receive_command();
    QSignalSpy received(&rig.rx(), &ReceiveEngine::programReceived);
    rig.arrive("%\ng1 x1\n%\n\x14", 20); // DC4 ends the program
    QCOMPARE(received.count(), 1);
    QCOMPARE(rig.doc.lines(), (QStringList{"%", "G1 X1", "%"}));
    // Every stored line, then one empty line whose result is not stored.
    QCOMPARE(filter.inLines, (QStringList{"%", "g1 x1", "%", QString()}));
}

void TestTransferHooks::incomingBytesGoToTheInstalledConsumer()
{
    ReceiveRig rig;
    rig.station.receive_command();
    Collector binary(rig.station);
    rig.station.setIncomingBytes(&binary);
    rig.arrive(QByteArray("\x00\x11G1\n\x13\xFF", 7), 20);
    QCOMPARE(binary.bytes, QByteArray("\x00\x11G1\n\x13\xFF", 7));
    QVERIFY(rig.doc.lines().isEmpty()); // the reception saw none of it
    rig.station.setIncomingBytes(nullptr);
    rig.arrive("G2\n", 20);
    QCOMPARE(rig.doc.lines(), QStringList{"G2"});
    QCOMPARE(binary.bytes.size(), 7);
}

void TestTransferHooks::linkOverrideHoldsForOneTransfer()
{
    SendRig rig;
    rig.profile().CommHandshake = 2; // the driver's XON/XOFF
    rig.station.comm_open();
    QCOMPARE(rig.link->settings().dataBits, 7);
    QVERIFY(rig.link->flowControl().xonXoff);

    LineSettings eightNoneOne = rig.link->settings();
    eightNoneOne.dataBits = 8;
    eightNoneOne.parity = 'N';
    eightNoneOne.stopBits = 1;
    rig.station.override_link({eightNoneOne, FlowControl{}});
    rig.station.comm_open();
    QCOMPARE(rig.link->settings(), eightNoneOne);
    QCOMPARE(rig.link->flowControl(), FlowControl{});
    QCOMPARE(rig.link->settings().baud, 9600); // the profile's speed stays

    rig.station.end_link_override();
    rig.station.comm_open();
    QCOMPARE(rig.link->settings().dataBits, 7);
    QCOMPARE(rig.link->settings().parity, 'E');
    QCOMPARE(rig.link->settings().stopBits, 2);
    QVERIFY(rig.link->flowControl().xonXoff);
}

QTEST_GUILESS_MAIN(TestTransferHooks)
#include "tst_transferhooks.moc"
