// norvanectl renumber: a program file renumbered with a machine's settings, to stdout or in
// place, byte for byte apart from the renumbered lines; unreadable and unwritable files reported.
#include "fakes/CtlRun.h"
#include "fakes/SmallDisk.h"
#include "fakes/TestDir.h"

#include <QtTest>

#include <cstdio>

using namespace norvane;

namespace {

using Run = CtlRun;
Run ctl(const QStringList &args) { return runCtlCaptured(args); }

// Mixed line ends, a last line without one, and bytes above 127 that must survive untouched.
const QByteArray kProgram = "%\r\nO0001 (\xC9"
                            "BAUCHE)\r\nN1G0X0\nG1 X5.\xA0Y2\rN3 M30\n%";
const QByteArray kRenumbered = "%\r\nO0001 (\xC9"
                               "BAUCHE)\r\nN100 G0 X0\nN110 G1 X5.\xA0 Y2\rN120 M30\n%";

} // namespace

class TestCtlRenumber : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void toStdout();
    void inPlace();
    void unreadableFile();
    void unwritableFile();
    void fullDisk();
    void unknownMachineAndUsage();

private:
    TestDir m_dir;
};

void TestCtlRenumber::initTestCase()
{
    qputenv("NORVANE_USER_DIR", m_dir.path().toLocal8Bit());
    m_dir.write(QStringLiteral("DNC.ini"),
                "[Norvane]\r\n[Mill]\r\nRenumberStart=100\r\nRenumberIncrement=10\r\n"
                "AddSpaces=1\r\nIncludeComments=0\r\n");
}

void TestCtlRenumber::toStdout()
{
    m_dir.write(QStringLiteral("a.nc"), kProgram);
    const Run r = ctl({"renumber", "Mill", m_dir.file(QStringLiteral("a.nc"))});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, kRenumbered);
    QCOMPARE(m_dir.read(QStringLiteral("a.nc")), kProgram);
}

void TestCtlRenumber::inPlace()
{
    m_dir.write(QStringLiteral("b.nc"), kProgram);
    const Run r = ctl({"renumber", "Mill", m_dir.file(QStringLiteral("b.nc")), "-i"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(m_dir.read(QStringLiteral("b.nc")), kRenumbered);
}

void TestCtlRenumber::unreadableFile()
{
    const QString path = m_dir.file(QStringLiteral("missing.nc"));
    const Run r = ctl({"renumber", "Mill", path});
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(QByteArray(path.toUtf8() + ": ")) && r.err.size() > path.size() + 3,
             r.err.constData());
}

// A file that can be read but not replaced (nothing can be created beside it, even by root).
void TestCtlRenumber::unwritableFile()
{
    const QString path = QStringLiteral("/proc/version");
    if (!QFile::exists(path))
        QSKIP("no /proc on this system");
    const Run r = ctl({"renumber", "Mill", path, "-i"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith(QByteArray(path.toUtf8() + ": ")), r.err.constData());
}

// A program on a full disk: renumbering in place fails with the system's reason and leaves the
// program as it was (never empty, never cut short).
void TestCtlRenumber::fullDisk()
{
    SmallDisk disk;
    if (!disk.mounted())
        QSKIP(qPrintable(disk.skipReason()));
    const QString path = disk.file(QStringLiteral("p.nc"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(kProgram), kProgram.size());
    }
    disk.fill();
    const Run r = ctl({"renumber", "Mill", path, "-i"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith(QByteArray(path.toUtf8() + ": No space left on device")), r.err.constData());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kProgram);
    QCOMPARE(leftoverTemporaries(disk.path()), QStringList());
}

void TestCtlRenumber::unknownMachineAndUsage()
{
    m_dir.write(QStringLiteral("c.nc"), kProgram);
    const Run r = ctl({"renumber", "Lathe", m_dir.file(QStringLiteral("c.nc")), "-i"});
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains("Lathe"));
    QCOMPARE(m_dir.read(QStringLiteral("c.nc")), kProgram);

    QCOMPARE(ctl({"renumber", "Mill"}).code, 64);
}

QTEST_GUILESS_MAIN(TestCtlRenumber)
#include "tst_ctlrenumber.moc"
