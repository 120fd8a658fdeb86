// Auto serve over a fake port: a machine that asks for files (found under another case and
// missing), saves programs (named, and by program number), fetches the log and resets; a save
// folder that cannot be written; hostile names kept inside the machine's folders; requests
// that take back a pending save; and one log shared by two machines.
#include "ReceiveRig.h"
#include "receive/SavedFilesLog.h"

#include "fakes/SmallDisk.h"

#include <QDir>
#include <QThread>

#include <cerrno>
#include <optional>

using namespace norvane;

class TestAutoServe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void session();
    void resetCommandAndAutoSaveLine();
    void unwritableSaveFolderKeepsProgram();
    void namesStayInsideFolders_data();
    void namesStayInsideFolders();
    void hostileRequestsServeNothingOutside();
    void requestWithdrawsPendingSave_data();
    void requestWithdrawsPendingSave();
    void twoMachinesShareOneLog();
    void logEntriesFromThreadsAllKept();
    void failedWriteIsNeverSaved_data();
    void failedWriteIsNeverSaved();
    void idleTimeAfterEndOfProgramKeepsAnswer();
};

namespace {
struct ServeRig : ReceiveRig
{
    explicit ServeRig(const QString &sharedUserDir = {}) : ReceiveRig(sharedUserDir)
    {
        QDir(userDir).mkpath("progs/sub");
        QDir(userDir).mkpath("saved");
        Profile &p = profile();
        p.DefaultDir = userDir + "progs/";
        p.DefaultSaveDir = userDir + "saved/";
        p.DefaultExt = ".nc";
        p.EndSecondPercent = true;
        rx().set_auto_serve(true);
        station.receive_command();
    }
    bool waiting()
    {
        return !station.flags().sending && !panel.notes.isEmpty() &&
               panel.notes.last() == QLatin1StringView("Waiting for Server Command");
    }
    // The machine punches a program; returns what the server then sent (after a DC1 when it
    // answers with a file).
    QByteArray request(const QByteArray &program)
    {
        const qsizetype before = link->bytesWritten();
        const qsizetype notesBefore = panel.notes.size();
        link->inputNow(program);
        // The program arrives, is finished, and the server answers.
        until(
            [&] {
                return panel.notes.mid(notesBefore).contains("Finished Receiving") ||
                       panel.notes.mid(notesBefore).filter("Waiting").size() > 0;
            },
            3000);
        until(
            [&] {
                return station.flags().waitingForDC1 || waiting() ||
                       panel.notes.last().startsWith("Waiting to Receive File");
            },
            3000);
        if (station.flags().waitingForDC1) {
            link->inputNow("\x11");
            until([&] { return waiting(); }, 5000);
        }
        return wire().mid(before);
    }
};
} // namespace

void TestAutoServe::session()
{
    ServeRig rig;
    rig.dir.write("progs/Part1.nc", "%\r\nO0001(PART1)\r\nG1 X1\r\nM30\r\n%\r\n");
    rig.dir.write("progs/sub/Part2.tap", "%\nO2\n%");

    // Get under another case; the send waits for the machine's start signal.
    QByteArray sent = rig.request("%\n(G*PART1)\n%");
    QVERIFY2(sent.contains("O0001(PART1)\r\nG1 X1\r\nM30\r\n"),
             qPrintable(rig.panel.notes.join(" | ") + " wire: " + QString::fromLatin1(sent)));
    QVERIFY(rig.waiting());

    sent = rig.request("%\n(G*SUB\\PART2.TAP)\n%");
    QVERIFY2(sent.contains("O2\r\n"), sent.constData());

    // A missing file: the not-found program with the full upper-case path.
    sent = rig.request("%\n(G* NOPE)\n%");
    QVERIFY(sent.contains("(FILE NOT FOUND)\r\n"));
    QVERIFY(sent.contains(("(" + rig.dir.file("progs/NOPE.NC").toUpper() + ")\r\n").toLatin1()));
    QVERIFY(QFile::exists(rig.dir.file("notfound.nc")));

    // Save: the request, then the program.
    rig.request("%\n(S* job1)\n%");
    QVERIFY(rig.server().savePending());
    QVERIFY(rig.panel.notes.last().startsWith("Waiting to Receive File JOB1.NC"));
    rig.request("%\nO5\nG1 Y2\n%");
    QVERIFY(rig.waiting());
    QCOMPARE(rig.dir.read("saved/JOB1.NC"), QByteArray("%\r\nO5\r\nG1 Y2\r\n%\r\n"));

    // Auto-save by program number.
    rig.profile().AutoSaveCommand = "O";
    rig.request("%\nO1234(FLANGE)\nG1\n%");
    QCOMPARE(rig.dir.read("saved/1234.nc"), QByteArray("%\r\nO1234(FLANGE)\r\nG1\r\n%\r\n"));

    // The log lists both saves, newest first, and is what the machine gets for a Log request.
    sent = rig.request("%\n(L*)\n%");
    QVERIFY(sent.contains("(SAVED FILES LOG)\r\n"));
    const int newest = sent.indexOf(rig.dir.file("saved/1234.NC").toUpper().toLatin1());
    const int older = sent.indexOf(rig.dir.file("saved/JOB1.NC").toUpper().toLatin1());
    QVERIFY(newest > 0 && older > newest);
    QVERIFY(rig.waiting());
}

void TestAutoServe::resetCommandAndAutoSaveLine()
{
    ServeRig rig;
    rig.profile().EndSecondPercent = false;
    rig.server().setSavePending(false);
    rig.link->inputNow("%\nO1\n(X*)\nG1 X5\n");
    QVERIFY(rig.until([&] { return rig.panel.notes.contains("Reset"); }));
    QVERIFY(rig.until([&] { return rig.waiting(); }));
    QCOMPARE(rig.doc.lineCount(), 0); // the rest of the chunk was dropped, nothing stored after

    // (A* in the ninth stored line is acted on, in the tenth it is not.
    ServeRig nine;
    nine.profile().EndSecondPercent = false;
    QByteArray program;
    for (int i = 1; i <= 8; ++i)
        program += "G" + QByteArray::number(i) + "\n";
    nine.arrive(program + "(A*NINE)\n");
    QVERIFY(nine.server().savePending());
    QCOMPARE(nine.server().requestFileName(), nine.dir.file("saved/NINE.nc"));
    ServeRig ten;
    ten.profile().EndSecondPercent = false;
    ten.arrive(program + "G9\n(A*TEN)\n");
    QVERIFY(!ten.server().savePending());
}

void TestAutoServe::unwritableSaveFolderKeepsProgram()
{
    ServeRig rig;
    rig.station.setMachineName("Lathe");
    rig.profile().DefaultSaveDir = rig.dir.file("gone/");
    rig.request("%\n(S*KEEP)\n%");
    rig.request("%\nO7\nG1 Z-1\n%");
    QVERIFY(rig.waiting()); // the server goes on
    QVERIFY(!rig.panel.messages.isEmpty());
    const QString msg = rig.panel.messages.last().body;
    QVERIFY2(msg.contains("gone/KEEP.NC", Qt::CaseInsensitive) && msg.contains("unsaved-Lathe-"),
             qPrintable(msg));
    const QStringList kept = QDir(rig.dir.path()).entryList({"unsaved-Lathe-*.nc"});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(rig.dir.read(kept.first()), QByteArray("%\r\nO7\r\nG1 Z-1\r\n%\r\n"));
}

// The folders of the confinement tests: a read folder with links in and out and a hidden file,
// a save folder with a dot-file, links and two names differing only in case, a shortcut folder
// named in DNC.ini, and a secret beside them.
static void confinementFixture(ServeRig &rig)
{
    const TestDir &d = rig.dir;
    QDir(d.path()).mkpath("outside");
    QDir(d.path()).mkpath("jobs");
    d.write("secret.txt", "S3CR3T\n");
    d.write("outside/x.nc", "S3CR3T\n");
    d.write("progs/Part1.nc", "%\nO1\n%\n");
    d.write("progs/sub/Part2.tap", "%\nO2\n%\n");
    d.write("progs/.profile", "S3CR3T\n");
    d.write("jobs/Job1.nc", "%\nO3\n%\n");
    d.write("saved/.bashrc", "KEEP\n");
    d.write("saved/real.nc", "KEEP\n");
    d.write("saved/Clash.nc", "KEEP\n");
    d.write("saved/CLASH.NC", "KEEP\n");
    QFile::link(d.file("progs/Part1.nc"), d.file("progs/linkin.nc"));
    QFile::link(d.file("secret.txt"), d.file("progs/linkout.nc"));
    QFile::link(d.file("outside"), d.file("progs/linkdir"));
    QFile::link(d.file("saved/real.nc"), d.file("saved/linkin.nc"));
    QFile::link(d.file("secret.txt"), d.file("saved/out.nc"));
    QFile::link(d.file("outside"), d.file("saved/linkdir"));
    d.write("DNC.ini", ("[Dirs]\nDir1=Jobs," + d.file("jobs/") + "\nDir2=Broken\n").toUtf8());
}

void TestAutoServe::namesStayInsideFolders_data()
{
    // clang-format off
    // "@" stands for the user files directory, "@U" for it in upper case (requests carry their
    // folder in upper case); the expected path is relative to it, "-" when the name is refused.
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("inUserDir"); // the profile names no folders: the user files directory
    const auto read = [](const char *tag, const char *name, const char *expected, bool inUserDir = false) {
        QTest::newRow(tag) << false << QString(name) << QString(expected) << inUserDir;
    };
    const auto save = [](const char *tag, const char *name, const char *expected, bool inUserDir = false) {
        QTest::newRow(tag) << true << QString(name) << QString(expected) << inUserDir;
    };
    read("get: other case", "PART1.NC", "progs/Part1.nc");
    read("get: request with its folder", "@U/PROGS/PART1.NC", "progs/Part1.nc");
    read("get: backslash folder", "SUB\\PART2.TAP", "progs/sub/Part2.tap");
    read("get: mixed separators", "SUB\\/PART2.TAP", "progs/sub/Part2.tap");
    read("get: missing file stays inside", "NOPE.NC", "progs/NOPE.NC");
    read("get: shortcut folder", "@U/JOBS/JOB1.NC", "jobs/Job1.nc");
    read("get: relative name stays in the read folder", "JOBS/JOB1.NC", "progs/JOBS/JOB1.NC");
    read("get: link inside", "LINKIN.NC", "progs/linkin.nc");
    read("get: dot-dot", "../secret.txt", "-");
    read("get: dot-dot backslashes", "SUB\\..\\..\\SECRET.TXT", "-");
    read("get: dot-dot after the folder", "@/progs/../secret.txt", "-");
    read("get: absolute", "/etc/passwd", "-");
    read("get: absolute backslash", "\\ETC\\PASSWD", "-");
    read("get: the user files directory itself", "@U/SECRET.TXT", "-");
    read("get: link out", "LINKOUT.NC", "-");
    read("get: linked folder out", "LINKDIR/X.NC", "-");
    read("get: upper-cased dot-file", ".PROFILE", "-");
    read("get: control character", "PA\x01RT1.NC", "-");
    read("get: empty", "", "-");
    save("save: other case finds the file", "REAL.NC", "saved/real.nc");
    save("save: new name", "JOB1.NC", "saved/JOB1.NC");
    save("save: request with its folder", "@U/SAVED/JOB2.NC", "saved/JOB2.NC");
    save("save: exact name of two", "CLASH.NC", "saved/CLASH.NC");
    save("save: backslash subfolder", "SUB\\X.NC", "saved/SUB/X.NC");
    save("save: dot-dot", "../pwn1.nc", "-");
    save("save: dot-dot backslashes", "A\\..\\..\\PWN.NC", "-");
    save("save: absolute", "/some/where/victim.txt", "-");
    save("save: into the read folder", "@/progs/Part1.nc", "-");
    save("save: upper-cased dot-file", ".BASHRC", "-");
    save("save: link inside", "LINKIN.NC", "-");
    save("save: link out", "OUT.NC", "-");
    save("save: linked folder out", "LINKDIR/NEW.NC", "-");
    save("save: second name differing in case", "clash.NC", "-");
    // Without folders in the profile the user files directory serves, but Norvane's own files
    // there are neither handed out nor overwritten.
    read("own: program in the user files directory", "SECRET.TXT", "secret.txt", true);
    read("own: the log may be read", "LOG.NC", "log.nc", true);
    read("own: settings", "DNC.INI", "-", true);
    save("own: program in the user files directory", "JOB.NC", "JOB.NC", true);
    save("own: settings", "DNC.INI", "-", true);
    save("own: the log", "LOG.NC", "-", true);
    save("own: the not-found file", "NOTFOUND.NC", "-", true);
    save("own: a reception's journal", "RECOVERY-MILL.NC", "-", true);
    save("own: a kept program", "UNSAVED-MILL-1.NC", "-", true);
    save("own: a script", "START.PCU", "-", true);
    save("own: a language file", "DEUTSCH.LANG", "-", true);
    // clang-format on
}

void TestAutoServe::namesStayInsideFolders()
{
    QFETCH(bool, save);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(bool, inUserDir);
    ServeRig rig;
    confinementFixture(rig);
    if (inUserDir) {
        rig.profile().DefaultDir.clear();
        rig.profile().DefaultSaveDir.clear();
        rig.dir.write("log.nc", "%\n%\n");
        rig.dir.write("recovery-Mill.nc", "");
    }
    const QString home = rig.dir.path().chopped(1);
    name.replace("@U", home.toUpper()).replace("@", home);
    const QString got = save ? rig.server().diskPathForSave(name) : rig.server().diskPathForRead(name);
    QCOMPARE(got, expected == "-" ? QString() : rig.dir.file(expected));
}

void TestAutoServe::hostileRequestsServeNothingOutside()
{
    ServeRig rig;
    rig.station.setMachineName("Mill");
    confinementFixture(rig);
    // Gets that lead out are answered with the not-found program naming the request.
    for (const QByteArray name : {"../../SECRET.TXT", "LINKOUT", "LINKDIR\\X.NC", "/ETC/PASSWD"}) {
        const QByteArray sent = rig.request("%\n(G*" + name + ")\n%");
        QVERIFY2(!sent.contains("S3CR3T"), name.constData());
        QVERIFY2(sent.contains("(FILE NOT FOUND)\r\n"), name.constData());
        const QByteArray named = "(" + rig.server().requestFileName().toLatin1() + ")\r\n";
        const QString last = QString::fromLatin1(name).replace('\\', '/').section('/', -1);
        QVERIFY2(sent.contains(named) && named.contains(last.toLatin1()), sent.constData());
    }
    // Refused saves: nothing is written outside or through a link, the program is kept and
    // the status line says why.
    const QByteArray program = "%\nO7\nG1 Z-1\n%";
    const struct
    {
        const char *request, *why;
    } saves[] = {{"../../PWN1.NC", "outside the machine's folders"},
                 {"OUT.NC", "a symbolic link"},
                 {".BASHRC", "hidden file"}};
    for (const auto &c : saves) {
        rig.request(QByteArray("%\n(S*") + c.request + ")\n%");
        rig.request(program);
        QVERIFY(rig.waiting());
        QVERIFY2(rig.panel.notes.filter(c.why).size() == 1, qPrintable(rig.panel.notes.join(" | ")));
    }
    QVERIFY(!QFile::exists(rig.dir.file("PWN1.NC")) && !QFile::exists(rig.dir.file("../PWN1.NC")));
    QCOMPARE(rig.dir.read("secret.txt"), QByteArray("S3CR3T\n"));
    QCOMPARE(rig.dir.read("saved/.bashrc"), QByteArray("KEEP\n"));
    const QStringList kept = QDir(rig.dir.path()).entryList({"unsaved-Mill-*.nc"});
    QCOMPARE(kept.size(), 3);
    for (const QString &k : kept)
        QCOMPARE(rig.dir.read(k), QByteArray("%\r\nO7\r\nG1 Z-1\r\n%\r\n"));
    QCOMPARE(rig.station.savedFilesLog().lines().size(), 5); // nothing logged
}

void TestAutoServe::requestWithdrawsPendingSave_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("untouched"); // a file that must keep its content
    QTest::newRow("get of an existing file") << QByteArray("(G*PART9)") << "progs/PART9.NC";
    QTest::newRow("get of a missing file") << QByteArray("(G*NOPE)") << "";
    QTest::newRow("log") << QByteArray("(L*)") << "log.nc";
    // clang-format on
}

void TestAutoServe::requestWithdrawsPendingSave()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, untouched);
    ServeRig rig;
    rig.dir.write("progs/PART9.NC", "%\nO9\n%\n");
    rig.dir.write("log.nc", "%\nOLD LOG\n%\n");
    const QByteArray before = untouched.isEmpty() ? QByteArray() : rig.dir.read(untouched);

    rig.request("%\n(S*JOBG)\n%");
    QVERIFY(rig.server().savePending());
    rig.request("%\n" + request + "\n%");
    QVERIFY(!rig.server().savePending());
    QVERIFY2(rig.panel.notes.contains("Pending Save Withdrawn JOBG.NC"),
             qPrintable(rig.panel.notes.join(" | ")));
    // The next ordinary program is not saved under any name.
    rig.request("%\nO5\nG1 Y2\n%");
    QVERIFY(rig.waiting());
    if (!untouched.isEmpty())
        QCOMPARE(rig.dir.read(untouched), before);
    QVERIFY(!QFile::exists(rig.dir.file("saved/JOBG.NC")));
    QVERIFY(!QFile::exists(rig.dir.file("progs/NOPE.NC")));
    QVERIFY(!rig.panel.notes.contains("File Saved"));
    QCOMPARE(rig.station.savedFilesLog().lines().size(), 5);
}

void TestAutoServe::twoMachinesShareOneLog()
{
    SavedFilesLogs logs;
    ServeRig mill;
    ServeRig lathe(mill.userDir);
    mill.station.useSavedFilesLogs(logs);
    lathe.station.useSavedFilesLogs(logs);
    QCOMPARE(&mill.station.savedFilesLog(), &lathe.station.savedFilesLog());

    mill.request("%\n(S*M1)\n%");
    mill.request("%\nO1\n%");
    lathe.request("%\n(S*L1)\n%");
    lathe.request("%\nO2\n%");
    mill.request("%\n(S*M2)\n%");
    mill.request("%\nO3\n%");

    // Either machine's log request lists the saves of both, newest first.
    const QByteArray sent = lathe.request("%\n(L*)\n%");
    const QString saved = mill.dir.file("saved/").toUpper();
    const qsizetype m2 = sent.indexOf((saved + "M2.NC").toLatin1());
    const qsizetype l1 = sent.indexOf((saved + "L1.NC").toLatin1());
    const qsizetype m1 = sent.indexOf((saved + "M1.NC").toLatin1());
    QVERIFY2(m2 > 0 && l1 > m2 && m1 > l1, sent.constData());
    QCOMPARE(mill.dir.read("log.nc"), sent.mid(sent.indexOf("%")));
}

void TestAutoServe::logEntriesFromThreadsAllKept()
{
    TestDir dir;
    SavedFilesLogs logs;
    const std::shared_ptr<SavedFilesLog> log = logs.forDirectory(dir.path());
    QCOMPARE(logs.forDirectory(dir.path()), log);
    dir.write("p.nc", "G1\r\n");
    constexpr int kEach = 100;
    QList<QThread *> threads;
    for (int t = 0; t < 2; ++t)
        threads.append(QThread::create([&] {
            for (int i = 0; i < kEach; ++i)
                log->log_saved_file(dir.file("p.nc"), "O0099", 1000);
        }));
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    QCOMPARE(log->lines().size(), 2 * kEach + 5);
    QCOMPARE(dir.read("log.nc"), log->lines().join("\r\n").toLatin1() + "\r\n");
}

void TestAutoServe::failedWriteIsNeverSaved_data()
{
    // clang-format off
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<QByteArray>("failing"); // files whose writes fail
    QTest::newRow("save folder on a full disk") << true << QByteArray();
    QTest::newRow("a write of the save fails") << false << QByteArray("KEEP");
    // The journal missed lines too: the program as received is what is kept.
    QTest::newRow("the journal and the save fail") << false << QByteArray("KEEP|recovery-");
    // clang-format on
}

void TestAutoServe::failedWriteIsNeverSaved()
{
    QFETCH(bool, fullDisk);
    QFETCH(QByteArray, failing);
    SmallDisk disk;
    if (fullDisk && !disk.mounted())
        QSKIP(qPrintable(disk.skipReason()));
    ServeRig rig;
    rig.station.setMachineName("Lathe");
    if (fullDisk)
        rig.profile().DefaultSaveDir = disk.path();
    rig.request("%\n(S*KEEP)\n%");
    std::optional<FailingWrites> faults;
    if (fullDisk)
        disk.fill();
    else
        faults.emplace(failing, 2, EIO, 8); // a short write, then an error
    const qsizetype notesBefore = rig.panel.notes.size();
    rig.request("%\nO7\nG1 Z-1\n%");
    faults.reset();
    QVERIFY(rig.waiting()); // the server goes on
    QVERIFY(!rig.panel.notes.mid(notesBefore).contains("File Saved"));
    const QString msg = rig.panel.messages.last().body;
    QVERIFY2(msg.contains(fullDisk ? "No space left on device" : "Input/output error") &&
                 msg.contains("unsaved-Lathe-"),
             qPrintable(msg));
    // No empty or cut-short program under the name, nothing logged, the program kept.
    const QString saveDir = fullDisk ? disk.path() : rig.dir.file("saved/");
    QCOMPARE(QDir(saveDir).entryList({"KEEP*", "keep*"}, QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(leftoverTemporaries(saveDir), QStringList());
    QVERIFY(!QFile::exists(rig.dir.file("log.nc")));
    const QStringList kept = QDir(rig.dir.path()).entryList({"unsaved-Lathe-*.nc"});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(rig.dir.read(kept.first()), QByteArray("%\r\nO7\r\nG1 Z-1\r\n%\r\n"));
}

// A program ended by its second "%" is finished once: the idle time that runs out afterwards,
// while the requested program waits for the machine's start signal, must not take the waiting
// program for a new reception and throw it away.
void TestAutoServe::idleTimeAfterEndOfProgramKeepsAnswer()
{
    ServeRig rig;
    rig.dir.write("progs/Part1.nc", "%\r\nO0001(PART1)\r\nG1 X1\r\nM30\r\n%\r\n");
    rig.profile().AutoReceiveTimer = true;
    rig.profile().AutoReceiveSeconds = 1;
    rig.station.receive_command();
    rig.link->inputNow("%\n(G*PART1)\n%\n");
    QVERIFY(rig.until([&] { return rig.station.flags().waitingForDC1; }, 3000));
    rig.settle(1500); // the idle time passes before the operator presses cycle start
    const qsizetype before = rig.link->bytesWritten();
    rig.link->inputNow("\x11");
    QVERIFY(rig.until([&] { return rig.waiting(); }, 5000));
    QVERIFY2(rig.wire().mid(before).contains("O0001(PART1)\r\nG1 X1\r\n"),
             qPrintable(rig.panel.notes.join(" | ")));
}

QTEST_GUILESS_MAIN(TestAutoServe)
#include "tst_autoserve.moc"
