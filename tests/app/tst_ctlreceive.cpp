// norvanectl receive and serve, run in-process over pseudo-terminal pairs with the test playing
// the machine controls on the other ends.
#include "config/IniFile.h"
#include "fakes/CtlRun.h"
#include "fakes/PtyPair.h"
#include "fakes/SmallDisk.h"
#include "fakes/TestDir.h"
#include "serial/PortMap.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

using namespace norvane;

class TestCtlReceive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void receivesOneProgram();
    void interruptedReceive();
    void servesTwoMachines();
    void receiveIntoFullDisk();
    void vanishingPortEndsReceive();
    void serverWaitsForVanishedPort();
    void servesMachinesAtOnce();
    void reloadsSettingsOnHangUpSignal();
    void vanishingPortLeavesOthersServed();

private:
    using Run = CtlRun;
    Run run(const QStringList &args) { return runCtlCaptured(args); }
    TestDir m_dir;
};

namespace {
// A program of about `bytes` characters whose lines name it; the served file holds it with CR LF.
QByteArray program(const QByteArray &name, int bytes)
{
    QByteArray p = "%\r\nO1(" + name + ")\r\n";
    for (int n = 0; p.size() < bytes; ++n)
        p += "N" + QByteArray::number(n) + " G1 X" + QByteArray::number(n % 997) + "." + name + "\r\n";
    return p + "M30\r\n%\r\n";
}

// A machine control of the server tests: asks for a program, gives the start signal until the
// program comes, and keeps what arrives. `count` follows the bytes as they come.
struct ServedControl
{
    explicit ServedControl(const QString &path) : port(path) {}
    // Takes the program asked for with `request`; true once it ended (M30 and the closing %).
    // With `cutAfter`, gives up once that many bytes arrived and calls onCut.
    bool fetch(const QByteArray &request, const std::function<void()> &onFirstByte = {},
               const std::function<void()> &onEnd = {}, qsizetype cutAfter = -1,
               const std::function<void()> &onCut = {})
    {
        port.write("%\n(G*" + request + ")\n%");
        QElapsedTimer t, dc1;
        t.start();
        dc1.start();
        bool first = false;
        while (t.elapsed() < 180000) {
            const QByteArray in = port.read();
            got += in;
            count = got.size();
            if (!first && !got.isEmpty()) {
                first = true;
                if (onFirstByte)
                    onFirstByte();
            }
            if (cutAfter >= 0 && got.size() > cutAfter) {
                onCut();
                return false;
            }
            if (!first && dc1.elapsed() > 300) { // the server waits for the machine's start
                port.write("\x11");
                dc1.restart();
            }
            if (got.contains("M30\r\n%\r\n")) {
                QThread::msleep(100); // the DC4 after the program
                got += port.read();
                if (onEnd)
                    onEnd();
                return true;
            }
            QThread::msleep(2);
        }
        return false;
    }
    // What arrived, without the DC4 that closes a program.
    QByteArray program() const { return QByteArray(got).replace('\x14', QByteArray()); }

    PtyEnd port;
    QByteArray got;
    std::atomic<qsizetype> count{0};
};

// Reads from a control's end until `done` says so or `ms` pass.
template <typename F> QByteArray readUntil(PtyEnd &port, F done, int ms = 5000)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (!done(got) && t.elapsed() < ms) {
        got += port.read();
        QThread::msleep(2);
    }
    return got;
}
} // namespace

void TestCtlReceive::initTestCase()
{
    qputenv("NORVANE_USER_DIR", m_dir.path().toLocal8Bit());
    QDir(m_dir.path()).mkpath("progs");
    QDir(m_dir.path()).mkpath("saved");
    m_dir.write("progs/part1.nc", "%\r\nO0001\r\nG1 X1\r\nM30\r\n%\r\n");
    const QByteArray common = "CommBaudRate=38400\nCommHandshake=0\nDefaultExt=.nc\nEndSecondPercent=1\n"
                              "DefaultDir=" +
                              m_dir.file("progs").toLocal8Bit() +
                              "\nDefaultSaveDir=" + m_dir.file("saved").toLocal8Bit() + "\n";
    QByteArray ini = "[Norvane]\n[Mill]\nCommPort=1\n" + common + "[Lathe]\nCommPort=2\n" + common;
    // Machines M1..M4 for the tests that serve several machines at once, each with a program.
    for (int i = 1; i <= 4; ++i)
        ini += "[M" + QByteArray::number(i) + "]\nCommPort=" + QByteArray::number(10 + i) + "\n" + common;
    m_dir.write("DNC.ini", ini);
    m_dir.write("progs/BIG.NC", program("BIG", 40000));
    for (int i = 2; i <= 4; ++i)
        m_dir.write("progs/P" + QString::number(i) + ".NC", program("P" + QByteArray::number(i), 4000));
}

void TestCtlReceive::receivesOneProgram()
{
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    IniFile(PortMap::iniPath(m_dir.path())).writeString("Ports", "COM1", pair.a());
    std::thread control([&] {
        PtyEnd port(pair.b());
        QThread::msleep(300);
        port.write("\x12%\r\nO0042\r\nG1 X1\r\n%\x14");
    });
    const Run r = run({"receive", "Mill", m_dir.file("in.nc")});
    control.join();
    QCOMPARE(r.code, 0);
    QCOMPARE(m_dir.read("in.nc"), QByteArray("%\r\nO0042\r\nG1 X1\r\n%\r\n"));
    QVERIFY2(r.err.contains("Receiving Data\n") && r.err.contains("Finished Receiving\n"), r.err.constData());
    QVERIFY(!QFile::exists(m_dir.file("recovery-Mill.nc"))); // the journal went with the save

    // Without OUTFILE the program goes to stdout.
    std::thread again([&] {
        PtyEnd port(pair.b());
        QThread::msleep(300);
        port.write("%\nO7\n%");
    });
    const Run s = run({"receive", "Mill"});
    again.join();
    QCOMPARE(s.code, 0);
    QCOMPARE(s.out, QByteArray("%\r\nO7\r\n%\r\n"));
}

void TestCtlReceive::interruptedReceive()
{
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    IniFile(PortMap::iniPath(m_dir.path())).writeString("Ports", "COM1", pair.a());
    // Ctrl+C and a termination request end alike: the journal is named, exit 1.
    for (const int signal : {SIGINT, SIGTERM}) {
        std::thread control([&] {
            PtyEnd port(pair.b());
            QThread::msleep(300);
            port.write("%\nO9\nG1\n");
            QThread::msleep(300);
            std::raise(signal);
        });
        const Run r = run({"receive", "Mill", m_dir.file("never.nc")});
        control.join();
        QCOMPARE(r.code, 1);
        QVERIFY(!QFile::exists(m_dir.file("never.nc")));
        QVERIFY2(r.err.contains("recovery-Mill.nc"), r.err.constData());
        QCOMPARE(m_dir.read("recovery-Mill.nc"), QByteArray("%\r\nO9\r\nG1\r\n"));
        if (signal == SIGTERM) {
            // The second run kept what the first one left in the journal instead of emptying it.
            const qsizetype at = r.err.indexOf("never saved is kept in ");
            QVERIFY2(at >= 0, r.err.constData());
            const QString kept = QString::fromLocal8Bit(r.err.mid(at + 23).split('\n').first()).trimmed();
            QFile keptFile(kept);
            QVERIFY2(keptFile.open(QIODevice::ReadOnly), qPrintable(kept));
            QCOMPARE(keptFile.readAll(), QByteArray("%\r\nO9\r\nG1\r\n"));
        }
    }

    IniFile(PortMap::iniPath(m_dir.path())).writeString("Ports", "COM1", "/dev/norvane-no-such-port");
    const Run bad = run({"receive", "Mill"});
    QCOMPARE(bad.code, 2);
    QVERIFY(bad.err.contains("Cannot Initialize Serial Port: Comm 1"));
    QCOMPARE(run({"receive", "Nowhere"}).code, 2);
    QCOMPARE(run({"receive"}).code, 64);
    QCOMPARE(run({"serve", "Mill", "mill"}).code, 64); // one port, one journal: one station
}

void TestCtlReceive::servesTwoMachines()
{
    PtyPair mill, lathe;
    if (!mill.available() || !lathe.available())
        QSKIP("socat is not installed");
    IniFile ports(PortMap::iniPath(m_dir.path()));
    ports.writeString("Ports", "COM1", mill.a());
    ports.writeString("Ports", "COM2", lathe.a());
    QByteArray millGot, latheGot;
    std::thread controls([&] {
        PtyEnd m(mill.b()), l(lathe.b());
        QThread::msleep(400);
        // The mill asks for a file, gives the start signal, and takes the program.
        m.write("%\n(G*PART1)\n%");
        // The lathe saves a program.
        l.write("%\n(S*LATHE7)\n%");
        QThread::msleep(1500);
        l.write("%\nO7\nG0 Z1\n%");
        m.write("\x11");
        millGot = readUntil(m, [](const QByteArray &b) { return b.contains("M30\r\n%\r\n"); });
        // Then the mill saves one too: both saves go into the one log.
        QThread::msleep(1500);
        m.write("%\n(S*MILL3)\n%");
        QThread::msleep(1500);
        m.write("%\nO3\n%");
        QThread::msleep(1500);
        std::raise(SIGTERM);
    });
    const Run r = run({"serve", "Mill", "Lathe"});
    controls.join();
    QCOMPARE(r.code, 0);
    QVERIFY2(millGot.contains("%\r\nO0001\r\nG1 X1\r\nM30\r\n%\r\n"), millGot.constData());
    QVERIFY2(m_dir.read("saved/LATHE7.NC") == QByteArray("%\r\nO7\r\nG0 Z1\r\n%\r\n"), r.err.constData());
    QVERIFY2(m_dir.read("saved/MILL3.NC") == QByteArray("%\r\nO3\r\n%\r\n"), r.err.constData());
    const QByteArray log = m_dir.read("log.nc");
    const QString saved = m_dir.file("saved/").toUpper();
    const qsizetype mill3 = log.indexOf((saved + "MILL3.NC").toLatin1());
    const qsizetype lathe7 = log.indexOf((saved + "LATHE7.NC").toLatin1());
    QVERIFY2(mill3 > 0 && lathe7 > mill3, log.constData()); // newest first
    // Every status line carries a timestamp and the machine's name.
    const QList<QByteArray> lines = r.err.split('\n');
    QVERIFY(lines.size() > 6);
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (Mill|Lathe): ")
                     .match(QString::fromUtf8(line))
                     .hasMatch(),
                 line.constData());
    }
    QVERIFY(r.err.contains("Mill: Waiting for Server Command"));
    QVERIFY(r.err.contains("Lathe: Waiting to Receive File LATHE7.NC"));
}

// The machines of [Serve] when none are named; SIGHUP while a program goes out: the program goes
// out whole, and the next request is read with the settings of the changed DNC.ini.
void TestCtlReceive::reloadsSettingsOnHangUpSignal()
{
    PtyPair line;
    if (!line.available())
        QSKIP("socat is not installed");
    IniFile ini(m_dir.file("DNC.ini"));
    ini.writeString("Serve", "Machines", " M2 ");
    IniFile(PortMap::iniPath(m_dir.path())).writeString("Ports", "COM12", line.a());
    QByteArray first, second;
    std::thread control([&] {
        ServedControl c(line.b());
        QThread::msleep(400);
        c.fetch("P2", [&] {
            IniFile(m_dir.file("DNC.ini")).writeString("M2", "GetCommand", "(Q*");
            std::raise(SIGHUP);
        });
        first = c.program();
        QThread::msleep(1500); // the station reloads once it is idle
        c.port.write("%\n(Q*P3)\n%");
        second = readUntil(
            c.port,
            [&c](const QByteArray &got) {
                if (got.isEmpty())
                    c.port.write("\x11"); // the start signal until the program comes
                QThread::msleep(got.isEmpty() ? 200 : 0);
                return got.contains("M30\r\n%\r\n");
            },
            20000);
        QThread::msleep(200);
        std::raise(SIGTERM);
    });
    const Run r = run({"serve"});
    control.join();
    ini.writeString("M2", "GetCommand", "(G*");
    ini.writeString("Serve", "Machines", "");
    QCOMPARE(r.code, 0);
    QCOMPARE(first, m_dir.read("progs/P2.NC"));
    QVERIFY2(second.replace('\x14', QByteArray()) == m_dir.read("progs/P3.NC"), r.err.constData());
    QVERIFY(r.err.contains("Reloading"));
    QVERIFY(r.err.contains("M2: Settings reloaded"));
}

// OUTFILE on a full disk: exit 2 with the system's reason; the program stays in the journal and
// no empty OUTFILE appears.
void TestCtlReceive::receiveIntoFullDisk()
{
    SmallDisk disk;
    if (!disk.mounted())
        QSKIP(qPrintable(disk.skipReason()));
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    IniFile(PortMap::iniPath(m_dir.path())).writeString("Ports", "COM1", pair.a());
    disk.fill();
    std::thread control([&] {
        PtyEnd port(pair.b());
        QThread::msleep(300);
        port.write("%\nO42\nG1 X1\n%\x14");
    });
    const Run r = run({"receive", "Mill", disk.file("out.nc")});
    control.join();
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QByteArray(disk.file("out.nc").toUtf8() + ": No space left on device")),
             r.err.constData());
    QVERIFY2(r.err.contains(QByteArray("The program is kept in " + m_dir.file("recovery-Mill.nc").toUtf8())),
             r.err.constData());
    QCOMPARE(m_dir.read("recovery-Mill.nc"), QByteArray("%\r\nO42\r\nG1 X1\r\n%\r\n"));
    QVERIFY(!QFile::exists(disk.file("out.nc")));
    QCOMPARE(leftoverTemporaries(disk.path()), QStringList());
}

// The adapter is pulled during a reception: exit 2 naming the device; the lines stay in the
// journal.
void TestCtlReceive::vanishingPortEndsReceive()
{
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    IniFile(PortMap::iniPath(m_dir.path())).writeString("Ports", "COM1", pair.a());
    std::thread control([&] {
        PtyEnd port(pair.b());
        QThread::msleep(300);
        port.write("%\nO8\nG1 X8\n");
        QThread::msleep(300);
        pair.cut();
    });
    QElapsedTimer t;
    t.start();
    const Run r = run({"receive", "Mill", m_dir.file("cut.nc")});
    control.join();
    QCOMPARE(r.code, 2);
    QVERIFY(t.elapsed() < 60000);
    QVERIFY(!QFile::exists(m_dir.file("cut.nc")));
    QVERIFY2(r.err.contains(QByteArray(pair.a().toUtf8() + ": Device disconnected")), r.err.constData());
    QVERIFY2(r.err.contains("recovery-Mill.nc"), r.err.constData());
    QCOMPARE(m_dir.read("recovery-Mill.nc"), QByteArray("%\r\nO8\r\nG1 X8\r\n"));
}

// The server's port goes away in the middle of a program and comes back at the same path: the
// part that arrived is kept, the port is opened again, and requests are answered again.
void TestCtlReceive::serverWaitsForVanishedPort()
{
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    IniFile(PortMap::iniPath(m_dir.path())).writeString("Ports", "COM1", pair.a());
    // The journal an earlier test left behind would be kept too when the server starts.
    QFile::remove(m_dir.file("recovery-Mill.nc"));
    const QStringList unsavedBefore = QDir(m_dir.path()).entryList({"unsaved-Mill-*.nc"});
    qputenv("NORVANE_REOPEN_MS", "200");
    QByteArray got;
    bool back = false;
    std::thread control([&] {
        {
            PtyEnd m(pair.b());
            QThread::msleep(400);
            m.write("%\n(S*CUT5)\n%");
            QThread::msleep(1500);
            m.write("%\nO5\nG1 X5\n");
            QThread::msleep(300);
            pair.cut();
        }
        QThread::msleep(800); // the server finds no device for a while
        back = pair.restart();
        PtyEnd m(pair.b());
        QThread::msleep(800);
        m.write("%\n(G*PART1)\n%");
        QThread::msleep(1500);
        m.write("\x11");
        got = readUntil(m, [](const QByteArray &b) { return b.contains("M30\r\n%\r\n"); });
        QThread::msleep(200);
        std::raise(SIGTERM);
    });
    const Run r = run({"serve", "Mill"});
    control.join();
    qunsetenv("NORVANE_REOPEN_MS");
    QVERIFY(back);
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains(QByteArray(pair.a().toUtf8() + ": Device disconnected")), r.err.constData());
    QVERIFY2(got.contains("%\r\nO0001\r\nG1 X1\r\nM30\r\n%\r\n"), r.err.constData());
    QVERIFY(!QFile::exists(m_dir.file("saved/CUT5.NC")));
    QStringList kept = QDir(m_dir.path()).entryList({"unsaved-Mill-*.nc"});
    for (const QString &old : unsavedBefore)
        kept.removeAll(old);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(m_dir.read(kept.first()), QByteArray("%\r\nO5\r\nG1 X5\r\n"));
}

// Four machines at once: the first one's long program is still going out when the other three
// ask for theirs. Each gets its program byte for byte, and the first keeps receiving while the
// others are served (a send never waits inside another machine's send).
void TestCtlReceive::servesMachinesAtOnce()
{
    PtyPair pairs[4];
    for (const PtyPair &p : pairs)
        if (!p.available())
            QSKIP("socat is not installed");
    IniFile ports(PortMap::iniPath(m_dir.path()));
    for (int i = 0; i < 4; ++i)
        ports.writeString("Ports", "COM" + QString::number(11 + i), pairs[i].a());
    std::unique_ptr<ServedControl> controls[4];
    bool done[4] = {};
    std::atomic<bool> firstStarted{false}, firstDone{false};
    qsizetype firstWhenOthersBegan[4] = {}, firstWhenOthersEnded[4] = {};
    bool firstRunningWhenOthersBegan[4] = {};
    std::thread first([&] {
        controls[0] = std::make_unique<ServedControl>(pairs[0].b());
        QThread::msleep(500);
        done[0] = controls[0]->fetch(
            "BIG", [&] { firstStarted = true; }, [&] { firstDone = true; });
    });
    std::vector<std::thread> others;
    for (int i = 1; i < 4; ++i)
        others.emplace_back([&, i] {
            controls[i] = std::make_unique<ServedControl>(pairs[i].b());
            // Once the first machine's program is coming, and some of it has arrived.
            for (QElapsedTimer t; !t.isValid() || t.elapsed() < 120000; QThread::msleep(10)) {
                if (!t.isValid())
                    t.start();
                if (firstStarted && controls[0]->count > 500)
                    break;
            }
            done[i] = controls[i]->fetch(
                "P" + QByteArray::number(i + 1),
                [&, i] {
                    firstWhenOthersBegan[i] = controls[0]->count;
                    firstRunningWhenOthersBegan[i] = !firstDone;
                },
                [&, i] { firstWhenOthersEnded[i] = controls[0]->count; });
        });
    std::thread stopper([&] {
        first.join();
        for (std::thread &t : others)
            t.join();
        std::raise(SIGTERM);
    });
    const Run r = run({"serve", "M1", "M2", "M3", "M4"});
    stopper.join();
    QCOMPARE(r.code, 0);
    for (int i = 0; i < 4; ++i) {
        const QString name =
            i == 0 ? QStringLiteral("progs/BIG.NC") : QStringLiteral("progs/P%1.NC").arg(i + 1);
        QVERIFY2(done[i],
                 qPrintable(QStringLiteral("M%1 got %2 bytes").arg(i + 1).arg(controls[i]->got.size())));
        QCOMPARE(controls[i]->program(), m_dir.read(name));
    }
    for (int i = 1; i < 4; ++i) {
        QVERIFY2(firstRunningWhenOthersBegan[i], "the first program had ended before the others began");
        // The first machine went on receiving while this one was served, and this one did not
        // wait for the first to finish.
        QVERIFY2(firstWhenOthersEnded[i] - firstWhenOthersBegan[i] > 256,
                 qPrintable(QStringLiteral("M1 received %1 bytes while M%2 was served")
                                .arg(firstWhenOthersEnded[i] - firstWhenOthersBegan[i])
                                .arg(i + 1)));
        QVERIFY(firstWhenOthersEnded[i] < controls[0]->got.size());
    }
}

// One machine's port goes away in the middle of its program: the status names the device, and
// the other machines' programs arrive whole.
void TestCtlReceive::vanishingPortLeavesOthersServed()
{
    PtyPair pairs[3];
    for (const PtyPair &p : pairs)
        if (!p.available())
            QSKIP("socat is not installed");
    IniFile ports(PortMap::iniPath(m_dir.path()));
    for (int i = 0; i < 3; ++i)
        ports.writeString("Ports", "COM" + QString::number(11 + i), pairs[i].a());
    std::unique_ptr<ServedControl> controls[3];
    bool done[3] = {};
    std::vector<std::thread> threads;
    // The first machine's port is cut once some of its program has arrived.
    threads.emplace_back([&] {
        controls[0] = std::make_unique<ServedControl>(pairs[0].b());
        QThread::msleep(500);
        controls[0]->fetch("BIG", {}, {}, 1000, [&] { pairs[0].cut(); });
    });
    for (int i = 1; i < 3; ++i)
        threads.emplace_back([&, i] {
            controls[i] = std::make_unique<ServedControl>(pairs[i].b());
            QThread::msleep(1000);
            done[i] = controls[i]->fetch("P" + QByteArray::number(i + 1));
        });
    std::thread stopper([&] {
        for (std::thread &t : threads)
            t.join();
        std::raise(SIGTERM);
    });
    const Run r = run({"serve", "M1", "M2", "M3"});
    stopper.join();
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains(QByteArray("M1: " + pairs[0].a().toUtf8() + ": Device disconnected")),
             r.err.constData());
    QVERIFY(controls[0]->got.size() < m_dir.read("progs/BIG.NC").size());
    for (int i = 1; i < 3; ++i) {
        QVERIFY2(done[i], r.err.constData());
        QCOMPARE(controls[i]->program(), m_dir.read("progs/P" + QString::number(i + 1) + ".NC"));
    }
    QVERIFY(r.err.contains("M2: Server stopped") && r.err.contains("M3: Server stopped"));
}

QTEST_GUILESS_MAIN(TestCtlReceive)
#include "tst_ctlreceive.moc"
