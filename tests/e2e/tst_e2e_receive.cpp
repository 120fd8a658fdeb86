// A full auto-serve session between `norvanectl serve` and cncsim, and a reception killed in the
// middle whose recovery journal still holds every completed line.
#include "fakes/TestDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace norvane;

// Each slot builds its own temporary user directory and runs norvanectl and cncsim as separate
// processes. They talk over the pseudo-terminal that cncsim opens.
class TestE2eReceive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void autoServeSession();
    void journalSurvivesKilledReception();
};

namespace {

// A cncsim on its own pseudo-terminal; the device path comes on its first line.
struct Control
{
    // The cncsim child process; the destructor kills it if it is still running when the slot
    // returns.
    QProcess process;
    // Path of cncsim's pseudo-terminal, read from its first output line and written into Ports.ini
    // as COM1.
    QString device;

    // Waits up to 5 s for cncsim to start, then up to another 5 s for a whole first stdout line.
    // Returns false on either timeout or when that line does not begin with "DEVICE ".
    bool start(const QStringList &args)
    {
        process.setProgram(QStringLiteral(CNCSIM_PATH));
        process.setArguments(args);
        process.start();
        if (!process.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        // Polls in 100 ms steps; anything after the first newline is gathered but ignored.
        while (!out.contains('\n') && t.elapsed() < 5000) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        // Without a newline, indexOf gives -1 and left(-1) returns the whole buffer, so a partial
        // line still fails or passes the prefix check.
        const QByteArray line = out.left(out.indexOf('\n'));
        if (!line.startsWith("DEVICE "))
            return false;
        // mid(7) skips the seven characters of "DEVICE ", and trimmed drops a trailing CR or
        // spaces.
        device = QString::fromLocal8Bit(line.mid(7)).trimmed();
        return true;
    }
    // Kill rather than terminate, so a failed check that leaves the slot early does not leave
    // cncsim holding the terminal.
    ~Control()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
};

// Returns a heap QProcess that the caller owns; both slots wrap it in unique_ptr. NORVANE_USER_DIR
// makes norvanectl read the DNC.ini and Ports.ini written into the test directory. Whether it
// started is left to the caller's waitForStarted.
QProcess *startCtl(const TestDir &dir, const QStringList &args)
{
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NORVANE_USER_DIR"), dir.path());
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(NORVANECTL_PATH), args);
    return p;
}

// Writes a Lathe profile at 38400 7E2 on COM1, with programs taken from progs and saved to saved.
// `extra` is appended after the fixed keys; the second slot uses it to set CommBaudRate=9600 to
// match its cncsim.
void writeSettings(const TestDir &dir, const QString &device, const QByteArray &extra)
{
    dir.write(QStringLiteral("DNC.ini"),
              "[Lathe]\nCommPort=1\nCommBaudRate=38400\nCommDataBits=7\nCommParity=E\nCommStopBits=2\n"
              "CommHandshake=0\nPunchType=3\nEndSecondPercent=1\nDefaultExt=.NC\n"
              "DefaultDir=" +
                  dir.file(QStringLiteral("progs")).toLocal8Bit() +
                  "\nDefaultSaveDir=" + dir.file(QStringLiteral("saved")).toLocal8Bit() + "\n" + extra);
    dir.write(QStringLiteral("Ports.ini"), "[Ports]\nCOM1=" + device.toLocal8Bit() + "\n");
}

} // namespace

void TestE2eReceive::autoServeSession()
{
    TestDir dir;
    // progs holds the programs the control asks for; saved receives what it sends.
    QDir(dir.path()).mkpath(QStringLiteral("progs"));
    QDir(dir.path()).mkpath(QStringLiteral("saved"));
    // The answer to the "(G*PART1)" request below must contain this program's body.
    dir.write(QStringLiteral("progs/Part1.nc"), "%\r\nO0001(PART1)\r\nG1 X1\r\nM30\r\n%\r\n");
    const QString answers = dir.path();
    // After each answer the operator takes a moment before the next request: the server resets
    // the port when it re-arms, and what arrives in that instant is discarded.
    const QString round = QStringLiteral(" start=1200 repeat=800 idle=1500 timeout=15000\nwait 1000\n");
    // "\\n" reaches the script as a backslash and n, so each punch-text stays on one script line
    // while the real "\n" separates script lines. After each request comes a receive into
    // answerN.nc followed by `round`.
    const QString session = QStringLiteral("wait 800\n"
                                           "punch-text %\\n(G*PART1)\\n%\n"
                                           "receive ") +
                            answers + QStringLiteral("answer1.nc") + round +
                            QStringLiteral("punch-text %\\n(G*missing)\\n%\n"
                                           "receive ") +
                            answers + QStringLiteral("answer2.nc") + round +
                            QStringLiteral("punch-text %\\n(S*JOB1)\\n%\n"
                                           "wait 1500\n"
                                           "punch-text %\\n(JOB ONE)\\nG1 Y2\\n%\n"
                                           "wait 1500\n"
                                           "punch-text %\\nO1234(FLANGE)\\nG1 Z-1\\n%\n"
                                           "wait 1500\n"
                                           "punch-text %\\n(L*)\\n%\n"
                                           "receive ") +
                            answers + QStringLiteral("answer3.nc") + round +
                            QStringLiteral("punch-text %\\n(X*)\\n%\n"
                                           "wait 1500\n");
    dir.write(QStringLiteral("session.txt"), session.toLocal8Bit());

    Control control;
    QVERIFY(control.start({"--baud", "38400", "--frame", "7E2", "--code", "iso", "--decode", "--session",
                           dir.file("session.txt")}));
    // Written only after cncsim starts, because the device path is known only then.
    writeSettings(dir, control.device, "AutoSaveCommand=O\nStripBlankLines=1\n");
    std::unique_ptr<QProcess> serve(startCtl(dir, {"serve", "Lathe"}));
    QVERIFY(serve->waitForStarted(5000));
    // The end of the cncsim session is the cue to stop the server; 60 s covers all the waits in
    // the script.
    QVERIFY2(control.process.waitForFinished(60000), "the session did not end");
    ::kill(pid_t(serve->processId()), SIGTERM);
    QVERIFY(serve->waitForFinished(5000));
    const QByteArray log = serve->readAllStandardError();
    QCOMPARE(serve->exitCode(), 0);

    QVERIFY2(dir.read("answer1.nc").contains("O0001(PART1)\r\nG1 X1\r\nM30\r\n"), log.constData());
    QVERIFY(dir.read("answer2.nc").contains("(FILE NOT FOUND)"));
    // The not-found answer names the path it looked up: DefaultDir plus the requested name and
    // DefaultExt, all upper-cased.
    QVERIFY(dir.read("answer2.nc").contains(dir.file("progs/MISSING.NC").toUpper().toLocal8Bit()));
    QCOMPARE(dir.read("saved/JOB1.NC"), QByteArray("%\r\n(JOB ONE)\r\nG1 Y2\r\n%\r\n"));
    QCOMPARE(dir.read("saved/1234.NC"), QByteArray("%\r\nO1234(FLANGE)\r\nG1 Z-1\r\n%\r\n"));
    const QByteArray logProgram = dir.read("answer3.nc");
    QVERIFY(logProgram.contains("(SAVED FILES LOG)"));
    // 1234.NC was saved after JOB1.NC, yet it must come first in the log program.
    QVERIFY(logProgram.indexOf("1234.NC") < logProgram.indexOf("JOB1.NC"));
    QVERIFY(log.contains("Lathe: Reset"));
    QVERIFY(log.contains("Lathe: Server stopped"));
}

void TestE2eReceive::journalSurvivesKilledReception()
{
    TestDir dir;
    // 400 lines such as "N10 G01 X1.5 Y-2.25 F300", ended by LF to match cncsim's "--eob lf".
    // `lines` starts with "%" so that its index i matches journal line i.
    QByteArray program = "%\n";
    QStringList lines{QStringLiteral("%")};
    for (int i = 1; i <= 400; ++i) {
        const QByteArray line =
            "N" + QByteArray::number(i * 10) + " G01 X" + QByteArray::number(i) + ".5 Y-2.25 F300";
        program += line + "\n";
        lines << QString::fromLatin1(line);
    }
    program += "%\n";
    dir.write(QStringLiteral("long.nc"), program);
    Control control;
    // 9600 baud: about 12 seconds of punching; the reception is killed after two.
    QVERIFY(control.start({"--baud", "9600", "--frame", "7E2", "--code", "iso", "--delay", "500", "--eob",
                           "lf", "--punch", dir.file("long.nc"), "--dc4"}));
    // Overrides the 38400 of writeSettings to match cncsim's 9600.
    writeSettings(dir, control.device, "CommBaudRate=9600\n");
    std::unique_ptr<QProcess> rx(startCtl(dir, {"receive", "Lathe", dir.file("out.nc")}));
    QVERIFY(rx->waitForStarted(5000));
    QTest::qWait(2500);
    rx->kill(); // SIGKILL: no chance to clean up
    QVERIFY(rx->waitForFinished(5000));
    // After the kill no output file exists, so the journal is the only record of what arrived.
    QVERIFY(!QFile::exists(dir.file("out.nc")));

    // The last element after splitting on LF is whatever follows the final line end.
    const QList<QByteArray> journal = dir.read("recovery-Lathe.nc").split('\n');
    QVERIFY2(journal.size() > 20, "the journal should hold the lines received in two seconds");
    // Every line in the journal is complete and in order.
    for (qsizetype i = 0; i + 1 < journal.size(); ++i)
        QCOMPARE(QString::fromLatin1(journal[i]).chopped(1), lines[i]);
    QVERIFY(journal.last().isEmpty()); // nothing half-written after the last line end
}

// The test needs no GUI; the core application still gives QTest::qWait an event loop.
QTEST_GUILESS_MAIN(TestE2eReceive)
#include "tst_e2e_receive.moc"
