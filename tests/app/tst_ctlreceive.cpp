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

private:
    using Run = CtlRun;
    Run run(const QStringList &args) { return runCtlCaptured(args); }
    TestDir m_dir;
};

namespace {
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
    m_dir.write("DNC.ini", "[Norvane]\n[Mill]\nCommPort=1\n" + common + "[Lathe]\nCommPort=2\n" + common);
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

QTEST_GUILESS_MAIN(TestCtlReceive)
#include "tst_ctlreceive.moc"
