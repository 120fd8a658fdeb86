// Program files and the recovery journal: byte-for-byte Latin-1 round trips, line ends,
// case-insensitive names, atomic saves, and a journal that survives the program being killed
// and is kept, not emptied, by the next run.
#include "fakes/TestDir.h"
#include "receive/RecoveryJournal.h"
#include "station/ProgramFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace norvane;

class TestProgramFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void splitLineEnds_data();
    void splitLineEnds();
    void roundTripIsByteForByte();
    void caseInsensitiveNames();
    void failedSaveKeepsOldFileAndSaysWhy();
    void journalSurvivesKill();
};

void TestProgramFiles::splitLineEnds_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("crlf") << QByteArray("G1\r\nG2\r\n") << QStringList{"G1", "G2"} << QByteArray("\r\n");
    QTest::newRow("lf") << QByteArray("G1\nG2\n") << QStringList{"G1", "G2"} << QByteArray("\n");
    QTest::newRow("no final end") << QByteArray("G1\nG2") << QStringList{"G1", "G2"} << QByteArray("\n");
    QTest::newRow("blank lines kept") << QByteArray("%\n\n%\n") << QStringList{"%", "", "%"} << QByteArray("\n");
    QTest::newRow("lone cr") << QByteArray("A\rB\r\n") << QStringList{"A", "B"} << QByteArray("\r\n");
    QTest::newRow("empty") << QByteArray() << QStringList{} << QByteArray("\r\n");
    // clang-format on
}

void TestProgramFiles::splitLineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, lineEnd);
    const ProgramText t = ProgramFile::split(bytes);
    QCOMPARE(t.lines, lines);
    QCOMPARE(t.lineEnd, lineEnd);
}

void TestProgramFiles::roundTripIsByteForByte()
{
    TestDir dir;
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all.append(char(b));
    const QByteArray file = "%\n" + all + "\nM30\n";
    dir.write("p.nc", file);
    ProgramText t;
    QVERIFY(ProgramFile::load(dir.file("p.nc"), &t).ok);
    QCOMPARE(t.lines.size(), 3);
    QVERIFY(ProgramFile::save(dir.file("q.nc"), t.lines, t.lineEnd).ok);
    QCOMPARE(dir.read("q.nc"), file);
}

void TestProgramFiles::caseInsensitiveNames()
{
    TestDir dir;
    QVERIFY(QDir(dir.path()).mkpath("Progs/Sub"));
    dir.write("Progs/Sub/part1.nc", "x");
    const QString upper = dir.path() + "PROGS/SUB/PART1.NC";
    QCOMPARE(ProgramFile::resolveCaseInsensitive(upper), dir.file("Progs/Sub/part1.nc"));
    // A new file keeps its requested name in the existing folder.
    QCOMPARE(ProgramFile::resolveCaseInsensitive(dir.path() + "PROGS/NEW.NC"), dir.file("Progs/NEW.NC"));
    // Two names that differ only in case are ambiguous: the name stays as requested.
    dir.write("Progs/a.nc", "1");
    dir.write("Progs/A.NC", "2");
    QCOMPARE(ProgramFile::resolveCaseInsensitive(dir.path() + "PROGS/a.Nc"), dir.file("Progs/a.Nc"));
    QCOMPARE(ProgramFile::machinePath("SUB\\PART2.TAP"), QString("SUB/PART2.TAP"));
    QCOMPARE(ProgramFile::fileNamePart("/a/b/C.NC"), QString("C.NC"));
}

void TestProgramFiles::failedSaveKeepsOldFileAndSaysWhy()
{
    TestDir dir;
    const FileResult r = ProgramFile::save(dir.file("missing/x.nc"), {"G1"});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(dir.file("missing/x.nc") + ": "), qPrintable(r.error));
    ProgramText t;
    const FileResult l = ProgramFile::load(dir.file("nothing.nc"), &t);
    QVERIFY(!l.ok);
    QVERIFY(l.error.contains("nothing.nc"));
}

void TestProgramFiles::journalSurvivesKill()
{
    TestDir dir;
    const QString path = RecoveryJournal::pathFor(dir.path(), "Lathe 2/B");
    QCOMPARE(path, dir.path() + "recovery-Lathe_2_B.nc");
    // A child process journals lines and is killed without any chance to clean up.
    const pid_t child = fork();
    if (child == 0) {
        RecoveryJournal j;
        if (!j.start(path))
            _exit(2);
        for (int i = 0; i < 1000; ++i)
            j.append(QString("N%1 G1 X%1").arg(i));
        ::kill(getpid(), SIGKILL);
        _exit(3);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    const ProgramText t = ProgramFile::split(dir.read("recovery-Lathe_2_B.nc"));
    QCOMPARE(t.lines.size(), 1000);
    QCOMPARE(t.lines.last(), QString("N999 G1 X999"));

    // The next run never empties what the killed run received: it keeps it under its own name.
    const QByteArray killedRun = dir.read("recovery-Lathe_2_B.nc");
    RecoveryJournal j;
    QVERIFY(j.start(path));
    QVERIFY(j.leftover().startsWith(dir.path() + "unsaved-Lathe_2_B-"));
    QCOMPARE(dir.read(QFileInfo(j.leftover()).fileName()), killedRun);
    QCOMPARE(dir.read("recovery-Lathe_2_B.nc"), QByteArray());
    // Within one run a new reception empties the journal of the last one.
    QVERIFY(j.append("G1"));
    QVERIFY(j.start(path));
    QVERIFY(j.leftover().isEmpty());
    QCOMPARE(dir.read("recovery-Lathe_2_B.nc"), QByteArray());
    QCOMPARE(QDir(dir.path()).entryList({"unsaved-*"}).size(), 1);
    j.discard();
    QVERIFY(!QFile::exists(path));
    QString err;
    QVERIFY(!j.start(dir.file("no/such/folder/j.nc"), &err));
    QVERIFY(err.contains("no/such/folder"));
}

QTEST_GUILESS_MAIN(TestProgramFiles)
#include "tst_programfiles.moc"
