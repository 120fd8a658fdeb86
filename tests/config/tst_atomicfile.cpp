// File replacement that is checked before anything is called saved: failing and short writes,
// a full disk (a small tmpfs), permissions and links at the target, the streaming writer, the
// recovery journal's own writes, and settings stored into a full disk.
#include "config/AtomicFile.h"
#include "config/IniFile.h"
#include "config/ProfileStore.h"
#include "fakes/SmallDisk.h"
#include "fakes/TestDir.h"
#include "receive/RecoveryJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace norvane;

class TestAtomicFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void failingWrites_data();
    void failingWrites();
    void fullDisk_data();
    void fullDisk();
    void targetPermissionsAndLinks();
    void streamingWriter();
    void journalStopsAtFirstFailure();
    void settingsStoreOnFullDisk();
};

namespace {
QString reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
} // namespace

void TestAtomicFile::failingWrites_data()
{
    // clang-format off
    QTest::addColumn<int>("failAt");
    QTest::addColumn<int>("err");
    QTest::addColumn<qint64>("maxPerWrite");
    QTest::newRow("first write, disk full") << 1 << ENOSPC << qint64(0);
    QTest::newRow("third of short writes, disk full") << 3 << ENOSPC << qint64(4096);
    QTest::newRow("I/O error") << 1 << EIO << qint64(0);
    QTest::newRow("quota") << 2 << EDQUOT << qint64(1000);
    QTest::newRow("short writes only") << 0 << 0 << qint64(777);
    // clang-format on
}

void TestAtomicFile::failingWrites()
{
    QFETCH(int, failAt);
    QFETCH(int, err);
    QFETCH(qint64, maxPerWrite);
    TestDir dir;
    dir.write("prog.nc", "OLD\r\n");
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += "N" + QByteArray::number(i) + " G1 X" + QByteArray::number(i) + "\r\n";
    QString error;
    bool ok;
    {
        FailingWrites faults("prog.nc", failAt, err, maxPerWrite);
        ok = writeFileAtomically(dir.file("prog.nc"), bytes, &error);
    }
    if (failAt == 0) {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(dir.read("prog.nc"), bytes);
    } else {
        QVERIFY(!ok);
        QCOMPARE(error, dir.file("prog.nc") + ": " + reason(err));
        QCOMPARE(dir.read("prog.nc"), QByteArray("OLD\r\n"));
    }
    QCOMPARE(leftoverTemporaries(dir.path()), QStringList());
}

void TestAtomicFile::fullDisk_data()
{
    // clang-format off
    QTest::addColumn<int>("size");
    QTest::newRow("a few bytes") << 16;
    QTest::newRow("under a page") << 3000;
    QTest::newRow("16 KB") << 16000;
    QTest::newRow("larger than the disk") << 100000;
    // clang-format on
}

void TestAtomicFile::fullDisk()
{
    QFETCH(int, size);
    SmallDisk disk;
    if (!disk.mounted())
        QSKIP(qPrintable(disk.skipReason()));
    QVERIFY(writeFileAtomically(disk.file("prog.nc"), "OLD\r\n", nullptr));
    disk.fill();
    QString error;
    QVERIFY(!writeFileAtomically(disk.file("prog.nc"), QByteArray(size, 'G'), &error));
    QCOMPARE(error, disk.file("prog.nc") + ": " + reason(ENOSPC));
    QFile f(disk.file("prog.nc"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("OLD\r\n"));
    QCOMPARE(leftoverTemporaries(disk.path()), QStringList());
    // With room again the same write goes through.
    disk.release();
    QVERIFY2(writeFileAtomically(disk.file("prog.nc"), "NEW\r\n", &error), qPrintable(error));
}

void TestAtomicFile::targetPermissionsAndLinks()
{
    TestDir dir;
    dir.write("shared.nc", "A");
    QVERIFY(::chmod(QFile::encodeName(dir.file("shared.nc")).constData(), 0640) == 0);
    QVERIFY(writeFileAtomically(dir.file("shared.nc"), "B", nullptr));
    QCOMPARE(QFileInfo(dir.file("shared.nc")).permissions() & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);

    // A link at the target is replaced, never written through.
    dir.write("elsewhere.txt", "KEEP");
    QVERIFY(QFile::link(dir.file("elsewhere.txt"), dir.file("link.nc")));
    QVERIFY(writeFileAtomically(dir.file("link.nc"), "SAVED", nullptr));
    QVERIFY(!QFileInfo(dir.file("link.nc")).isSymLink());
    QCOMPARE(dir.read("link.nc"), QByteArray("SAVED"));
    QCOMPARE(dir.read("elsewhere.txt"), QByteArray("KEEP"));

    // A folder that is not there: the system's reason, nothing created.
    QString error;
    QVERIFY(!writeFileAtomically(dir.file("gone/x.nc"), "X", &error));
    QCOMPARE(error, dir.file("gone/x.nc") + ": " + reason(ENOENT));
}

void TestAtomicFile::streamingWriter()
{
    TestDir dir;
    dir.write("direct.nc", "OLD");
    {
        AtomicFileWriter w;
        QVERIFY(w.open(dir.file("direct.nc")));
        QVERIFY(w.write("PART"));
        // Dropped without commit: the old file stays, no temporary is left.
    }
    QCOMPARE(dir.read("direct.nc"), QByteArray("OLD"));
    QCOMPARE(leftoverTemporaries(dir.path()), QStringList());

    AtomicFileWriter w;
    QVERIFY(w.open(dir.file("direct.nc")));
    QVERIFY(w.write("L1\r\n"));
    {
        FailingWrites faults("direct.nc", 1, ENOSPC);
        QVERIFY(!w.write("L2\r\n"));
    }
    QVERIFY(!w.write("L3\r\n")); // spoiled
    QVERIFY(!w.commit());
    QCOMPARE(w.error(), dir.file("direct.nc") + ": " + reason(ENOSPC));
    QCOMPARE(dir.read("direct.nc"), QByteArray("OLD"));
    QCOMPARE(leftoverTemporaries(dir.path()), QStringList());

    QVERIFY(w.open(dir.file("direct.nc")));
    QVERIFY(w.write("L1\r\n") && w.write("L2\r\n"));
    QVERIFY(w.commit());
    QCOMPARE(dir.read("direct.nc"), QByteArray("L1\r\nL2\r\n"));
}

void TestAtomicFile::journalStopsAtFirstFailure()
{
    TestDir dir;
    RecoveryJournal j;
    QVERIFY(j.start(RecoveryJournal::pathFor(dir.path(), "Mill")));
    QVERIFY(j.append("O1"));
    {
        FailingWrites faults("recovery-Mill", 1, ENOSPC);
        QVERIFY(!j.append("G1 X1"));
    }
    // Nothing after a gap: the journal stays a true beginning of the program.
    QVERIFY(!j.append("G1 X2"));
    QVERIFY(!j.complete());
    const QString expected = j.path() + ": " + reason(ENOSPC);
    QCOMPARE(j.takeErrorToReport(), expected);
    QCOMPARE(j.takeErrorToReport(), QString());
    QVERIFY(!j.close());
    QCOMPARE(dir.read("recovery-Mill.nc"), QByteArray("O1\r\n"));
    // A new reception starts whole again.
    QVERIFY(j.start(j.path()) && j.append("O2") && j.complete());
}

void TestAtomicFile::settingsStoreOnFullDisk()
{
    SmallDisk disk;
    if (!disk.mounted())
        QSKIP(qPrintable(disk.skipReason()));
    QFile ini(disk.file("DNC.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Norvane]\nLanguageFile=\n[Mill]\nCommPort=3\nCommBaudRate=4800\n");
    ini.close();
    ProfileStore store(disk.path());
    disk.fill();

    Profile active;
    active.CommPort = 3;
    SettingsForm form = SettingsForm::fromProfile(store.load("Mill", Profile{}), QString());
    form.portText = QStringLiteral("7");
    const StoreResult r = store.store(form, "Mill", &active);
    QVERIFY(!r.ok);
    QCOMPARE(active.CommPort, 3); // the active profile stays what the file holds
    QVERIFY2(r.error.contains(reason(ENOSPC)), qPrintable(r.error));
    QString error;
    QVERIFY(!store.writeGlobal("LanguageFile", "deutsch.lng", &error));
    QVERIFY2(error.contains(reason(ENOSPC)), qPrintable(error));
    // Nothing of the machine was lost; with room again the global write keeps it too.
    QCOMPARE(IniFile(store.iniPath()).readInteger("Mill", "CommPort", 0), 3);
    disk.release();
    QVERIFY2(store.writeGlobal("LanguageFile", "deutsch.lng", &error), qPrintable(error));
    const IniFile after(store.iniPath());
    QCOMPARE(after.readInteger("Mill", "CommPort", 0), 3);
    QCOMPARE(after.readInteger("Mill", "CommBaudRate", 0), 4800);
    QCOMPARE(after.readString("Norvane", "LanguageFile", QString()), QString("deutsch.lng"));
    QCOMPARE(leftoverTemporaries(disk.path()), QStringList());

    // A store replaces the file twice (the language, then the machine's keys together), not
    // once per key: each replacement waits for the disk.
    FailingWrites counting("DNC.ini", 0, 0);
    const StoreResult stored = store.store(form, "Mill", &active);
    QVERIFY2(stored.ok, qPrintable(stored.error));
    QCOMPARE(FailingWrites::matchingWrites(), 2);
    QCOMPARE(active.CommPort, 7);
    QCOMPARE(IniFile(store.iniPath()).readInteger("Mill", "CommPort", 0), 7);
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
