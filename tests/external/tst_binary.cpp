// Binary transfers over a pseudo-terminal pair: the station on one end (the real termios link,
// its profile 7E2 with the driver's XON/XOFF, which a binary transfer must not use), the test as
// the machine on the other. Every byte value goes through unchanged both ways; progress and
// finish texts; Escape and the dialog's Close end a reception and an NC reception works
// afterwards; missing names and files that cannot be made or written are told.
#include "config/IniFile.h"
#include "external/BinaryTransfer.h"
#include "fakes/PtyPair.h"
#include "fakes/RecordingPanel.h"
#include "fakes/SmallDisk.h"
#include "fakes/TestDir.h"
#include "serial/Link.h"
#include "serial/PortMap.h"
#include "station/LineDocument.h"
#include "station/Station.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <QThread>

#include <atomic>
#include <csignal>
#include <thread>

using namespace norvane;

// Each slot builds its own Rig. The Station drives end a of the pair and the test plays the
// machine on end b.
class TestBinary : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sendProgressAndBytes_data();
    void sendProgressAndBytes();
    void receiveEndsByEscapeOrClose_data();
    void receiveEndsByEscapeOrClose();
    void namesAndFilesThatFail();
    void writeErrorKeepsWhatArrived();
    void ctlReceiveEndsOnTerminate();
};

namespace {

// Every byte value, the flow-control and end-of-file ones among them, `size` bytes long.
QByteArray allBytes(int size)
{
    // i % 256 cycles through every byte value, so 300 bytes are 0 to 255 followed by 0 to 43.
    QByteArray b;
    for (int i = 0; i < size; ++i)
        b += char(i % 256);
    return b;
}

// panel and doc are declared before station, so they are destroyed after the Station that was
// built with them.
struct Rig
{
    PtyPair pair;
    TestDir dir;
    RecordingPanel panel;
    LineDocument doc;
    std::unique_ptr<Station> station;
    std::unique_ptr<PtyEnd> machine;

    // Any false is treated by the callers as socat missing, including end b failing to open.
    bool start()
    {
        if (!pair.available())
            return false;
        // Ports.ini maps COM1 to end a. DNC.ini is written before the Station is built, which
        // reads through a ProfileStore over the same directory.
        IniFile ports(PortMap::iniPath(dir.path()));
        ports.writeString(QStringLiteral("Ports"), QStringLiteral("COM1"), pair.a());
        IniFile ini(dir.file(QStringLiteral("DNC.ini")));
        ini.writeString(QStringLiteral("Mill"), QStringLiteral("CommPort"), QStringLiteral("1"));
        station = std::make_unique<Station>(ProfileStore(dir.path()), panel, doc);
        // The profile is set in memory to 7E2 with handshake 2. The slots check that a binary
        // transfer returns the port to these settings afterwards.
        Profile &p = station->profile();
        p.CommPort = 1;
        p.CommBaudRate = 115200;
        p.CommDataBits = 7;
        p.CommParity = QStringLiteral("E");
        p.CommStopBits = 2;
        p.CommHandshake = 2;
        machine = std::make_unique<PtyEnd>(pair.b());
        return machine->isOpen();
    }
    // What the machine reads within `ms`, until `size` bytes came.
    QByteArray machineReads(qsizetype size, int ms = 3000)
    {
        // Polls every 5 ms and returns once `size` bytes came or `ms` passed; with size 0 it
        // returns empty at once.
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < size && t.elapsed() < ms) {
            got += machine->read();
            QTest::qWait(5);
        }
        return got;
    }
    // Processes events until `done` or `ms` pass.
    template <typename F> bool until(F done, int ms = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(10);
        return done();
    }
};

} // namespace

void TestBinary::sendProgressAndBytes_data()
{
    // clang-format off
    QTest::addColumn<int>("size");
    // Expected progress notes: none for an empty file, and 501 and 1002 for 1200 bytes.
    QTest::addColumn<QStringList>("progress");
    QTest::newRow("empty file") << 0 << QStringList{};
    QTest::newRow("1200 bytes") << 1200 << QStringList{"Sent 501 Chars", "Sent 1002 Chars"};
    // clang-format on
}

void TestBinary::sendProgressAndBytes()
{
    QFETCH(int, size);
    QFETCH(QStringList, progress);
    Rig rig;
    if (!rig.start())
        QSKIP("socat is not installed");
    const QByteArray payload = allBytes(size);
    rig.dir.write(QStringLiteral("part.bin"), payload);
    const QString path = rig.dir.file(QStringLiteral("part.bin"));

    // send returns only when the transfer is over; its bytes then wait in the terminal for
    // machineReads.
    QCOMPARE(rig.station->binary().send(path), BinaryTransfer::Outcome::Finished);
    QCOMPARE(rig.machineReads(size), payload);
    // filter matches substrings, so "Finished Sending" is left out because it lacks "Sent ".
    QStringList sent = rig.panel.notes.filter(QStringLiteral("Sent "));
    QCOMPARE(sent, progress);
    QCOMPARE(rig.panel.notes.filter(QStringLiteral("Sending Binary File")).size(), 1);
    QCOMPARE(rig.panel.lastNote(), QStringLiteral("Finished Sending %1 Chars").arg(size));
    QCOMPARE(rig.panel.fileName, path);
    QVERIFY(!rig.station->flags().binaryTransfer);
    // The port is back on the profile's settings.
    QCOMPARE(rig.station->link().settings().dataBits, 7);
}

void TestBinary::receiveEndsByEscapeOrClose_data()
{
    QTest::addColumn<bool>("byClose");
    QTest::newRow("Escape") << false;
    QTest::newRow("Close") << true;
}

// The two timers fire while receive is still running, so receive keeps processing events until it
// is told to end.
void TestBinary::receiveEndsByEscapeOrClose()
{
    QFETCH(bool, byClose);
    Rig rig;
    if (!rig.start())
        QSKIP("socat is not installed");
    const QString path = rig.dir.file(QStringLiteral("in.bin"));
    const QByteArray payload = allBytes(1300);
    BinaryTransfer &binary = rig.station->binary();
    QStringList dialog;
    connect(&binary, &BinaryTransfer::receiveStatus, this, [&](const QString &t) { dialog << t; });
    // 1300 bytes at 100 ms and the end request at 700 ms leave 600 ms for them to arrive.
    QTimer::singleShot(100, this, [&] { rig.machine->write(payload); });
    QTimer::singleShot(700, this, [&] {
        // Close calls requestEnd on the transfer; Escape sets the panel's escapePending flag.
        if (byClose)
            binary.requestEnd();
        else
            rig.panel.escapePending = true;
    });
    // An NC reception armed before sees nothing of the binary bytes.
    QCOMPARE(binary.receive(path), BinaryTransfer::Outcome::Finished);
    QCOMPARE(rig.dir.read(QStringLiteral("in.bin")), payload);
    QCOMPARE(dialog.first(), QStringLiteral("Start Receiving"));
    QVERIFY(dialog.contains(QStringLiteral("Received 1300 Chars")));
    QCOMPARE(dialog.last(), QStringLiteral("Finished Receiving"));
    QCOMPARE(rig.panel.notes.filter(QStringLiteral("Receiving Binary File")).size(), 1);
    // The "Finished Receiving 1300 Chars" panel note appears only when the reception ends by
    // Close.
    QCOMPARE(rig.panel.notes.contains(QStringLiteral("Finished Receiving 1300 Chars")), byClose);
    QVERIFY(!rig.station->flags().binaryTransfer);

    // Normal reception works again at once, at the profile's settings.
    rig.station->receive_command();
    rig.machine->write("%\r\nO0001\r\nG1 X1\r\n%\r\n");
    QVERIFY(rig.until([&] { return rig.doc.lines().contains(QStringLiteral("G1 X1")); }));
}

void TestBinary::namesAndFilesThatFail()
{
    Rig rig;
    if (!rig.start())
        QSKIP("socat is not installed");
    BinaryTransfer &binary = rig.station->binary();
    QCOMPARE(binary.receive(QString()), BinaryTransfer::Outcome::NotStarted);
    QCOMPARE(rig.panel.messages.last().title, QStringLiteral("Need Filename to save to"));

    const QString missing = rig.dir.file(QStringLiteral("no.bin"));
    QCOMPARE(binary.send(missing), BinaryTransfer::Outcome::NotStarted);
    QCOMPARE(rig.panel.messages.last().title, QStringLiteral("File Not Found"));
    QCOMPARE(rig.panel.messages.last().body, missing);

    // The folder does not exist, so the file cannot be made. The body is the path, ": ", and the
    // system's reason.
    const QString cannot = rig.dir.file(QStringLiteral("no/such/folder.bin"));
    QCOMPARE(binary.receive(cannot), BinaryTransfer::Outcome::FileError);
    QVERIFY(rig.panel.messages.last().body.startsWith(cannot + QStringLiteral(": ")));
    QVERIFY(rig.panel.messages.last().body.size() > cannot.size() + 2); // the system's reason

    rig.dir.write(QStringLiteral("locked.bin"), "x");
    // An empty permission set removes read access, which makes send fail on opening the file.
    QFile::setPermissions(rig.dir.file(QStringLiteral("locked.bin")), QFileDevice::Permissions());
    // The slot passes without the check when the file can still be read.
    if (QFile(rig.dir.file(QStringLiteral("locked.bin"))).open(QIODevice::ReadOnly))
        return; // root reads any file
    QCOMPARE(binary.send(rig.dir.file(QStringLiteral("locked.bin"))), BinaryTransfer::Outcome::FileError);
    QVERIFY(rig.panel.messages.last().body.contains(QStringLiteral("locked.bin: ")));
    // A file error must put no byte on the line; 200 ms is given for any to show.
    QVERIFY(rig.machineReads(1, 200).isEmpty());
}

void TestBinary::writeErrorKeepsWhatArrived()
{
    Rig rig;
    if (!rig.start())
        QSKIP("socat is not installed");
    SmallDisk disk(64);
    if (!disk.mounted())
        QSKIP(qPrintable(disk.skipReason()));
    const QString path = disk.file(QStringLiteral("big.bin"));
    // The slot expects this payload to fill the small disk before it ends.
    const QByteArray payload = allBytes(200000);
    // More than the line holds at once: the machine writes from its own thread, in chunks, until
    // told to stop.
    std::atomic<bool> stop{false}, done{false};
    std::thread writer([&] {
        // The 100 ms pause lets receive start before the first chunk arrives.
        QThread::msleep(100);
        for (qsizetype at = 0; at < payload.size() && !stop; at += 4096)
            rig.machine->write(payload.mid(at, 4096));
        done = true;
    });
    QTimer::singleShot(5000, this, [&] { rig.panel.escapePending = true; }); // should the disk not fill
    const BinaryTransfer::Outcome outcome = rig.station->binary().receive(path);
    // Stops the writer at its next chunk once receive has returned.
    stop = true;
    while (!done) { // the chunk being written must get through
        // Discards what the port holds, so a write blocked on a full terminal can finish.
        rig.station->link().readAll();
        QThread::msleep(5);
    }
    // Joined before any check, because a check that fails returns from the slot and destroying a
    // joinable std::thread calls std::terminate.
    writer.join();
    QCOMPARE(outcome, BinaryTransfer::Outcome::FileError);
    QVERIFY2(rig.panel.messages.last().body.startsWith(path + QStringLiteral(": No space left on device")),
             qPrintable(rig.panel.messages.last().body));
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QByteArray got = kept.readAll();
    QVERIFY(got.size() > 1000);
    // What was written before the disk filled stays in the file, in order.
    QVERIFY(payload.startsWith(got));
}

void TestBinary::ctlReceiveEndsOnTerminate()
{
    Rig rig;
    if (!rig.start())
        QSKIP("socat is not installed");
    const QString path = rig.dir.file(QStringLiteral("ctl.bin"));
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NORVANE_USER_DIR"), rig.dir.path());
    ctl.setProcessEnvironment(env);
    // A separate norvanectl process receiving into ctl.bin on the Mill profile, reading the same
    // user directory.
    ctl.start(QStringLiteral(NORVANECTL_PATH), {"receive-binary", "Mill", path});
    QVERIFY(ctl.waitForStarted());
    QByteArray said;
    QVERIFY2(
        rig.until([&] { return (said += ctl.readAllStandardError()).contains("Receiving Binary File"); }),
        said.constData());
    const QByteArray payload = allBytes(3000);
    rig.machine->write(payload);
    // The file reaches 3000 bytes before the terminate signal, so received bytes reach the file
    // while the reception is still running.
    QVERIFY(rig.until([&] { return QFileInfo(path).size() == payload.size(); }));
    ::kill(pid_t(ctl.processId()), SIGTERM);
    QVERIFY(ctl.waitForFinished(5000));
    QCOMPARE(ctl.exitCode(), 0);
    QVERIFY(ctl.readAllStandardError().contains("Finished Receiving 3000 Chars"));
    QCOMPARE(rig.dir.read(QStringLiteral("ctl.bin")), payload);
}

QTEST_GUILESS_MAIN(TestBinary)
#include "tst_binary.moc"
