// norvanectl machines / profile / eval, run in-process with the user files directory set
// through NORVANE_USER_DIR, as a shop would run it.
#include "config/UserFiles.h"
#include "fakes/CtlRun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace norvane;

// Each slot first writes DNC.ini into the temporary directory and then calls run, so initTestCase
// must set the directory before any other slot runs.
class TestNorvanectl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void machines();
    void profile();
    void eval_data();
    void eval();
    void missingIniAndUsage();

private:
    // The exit code with standard output and standard error, decoded from UTF-8 so they compare
    // directly with QString literals.
    struct Run
    {
        int code;
        QString out, err;
    };
    Run run(const QStringList &args);
    // One directory for the whole test case. Each slot rewrites DNC.ini in it, and
    // missingIniAndUsage deletes it, so that slot must stay after the others.
    QTemporaryDir m_dir;
};

void TestNorvanectl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Set before any UserFiles call; the comparison shows the directory comes back with a trailing
    // slash added.
    qputenv("NORVANE_USER_DIR", m_dir.path().toUtf8());
    QCOMPARE(UserFiles::directory(), m_dir.path() + "/");
}

TestNorvanectl::Run TestNorvanectl::run(const QStringList &args)
{
    const CtlRun r = runCtlCaptured(args);
    return {r.code, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
}

// QVERIFY in this helper returns only from the helper, so a failed open is logged as a failure
// while the calling test goes on against whatever file is already there.
static void writeIni(const QString &dir, const QByteArray &text)
{
    QFile f(dir + "/DNC.ini");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void TestNorvanectl::machines()
{
    // Sections named Norvane in any letter case, and Dirs, are not machines. The rest print in
    // file order, so Zeta Mill comes before alpha lathe rather than being sorted.
    writeIni(m_dir.path(), "[Norvane]\n[Zeta Mill]\n[Dirs]\n[alpha lathe]\n[NORVANE]\n");
    const Run r = run({"machines"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QString("Zeta Mill\nalpha lathe\n"));
}

void TestNorvanectl::profile()
{
    // Each value is chosen to be rewritten: CommHandshake=5 prints as 4, UseSubPrograms prints as
    // UseSubprograms and DefaultExt NC gains its dot. Color1=purple cannot be read, so Color1
    // prints as clBlack.
    writeIni(m_dir.path(), "[Lathe]\nCommHandshake=5\nUseSubPrograms=1\nColor1=purple\nDefaultExt=NC\n");
    const Run r = run({"profile", "Lathe"});
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Every profile key prints, 88 lines in a fixed order from CommBaudRate to MaxLog, with
    // defaults for the keys the section lacks, such as CommParity=N.
    QCOMPARE(lines.size(), 88);
    QCOMPARE(lines.first(), QString("CommBaudRate=1200"));
    QCOMPARE(lines.last(), QString("MaxLog=6"));
    QVERIFY(lines.contains("CommHandshake=4"));
    QVERIFY(lines.contains("UseSubprograms=1"));
    QVERIFY(lines.contains("DefaultExt=.NC"));
    QVERIFY(lines.contains("Color1=clBlack"));
    QVERIFY(lines.contains("CommParity=N"));
    QVERIFY(r.err.contains("purple")); // the value that could not be read is reported

    // A machine without a section prints the defaults.
    const Run d = run({"profile", "Nowhere"});
    QCOMPARE(d.code, 0);
    QVERIFY(d.out.contains("\nWaitForSignal=1\n"));
    QVERIFY(d.out.contains("\nGetCommand=(G*\n"));
}

void TestNorvanectl::eval_data()
{
    // clang-format off
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    // Each output is the value, a tab and a status number. 1/0 gives 0 with 5, a syntax error
    // gives 0 with 0, and the arguments 5 and 6 come out as 56.
    QTest::newRow("value") << QStringList{"eval", "1+2*3"} << "7\t1\n";
    QTest::newRow("fraction") << QStringList{"eval", "1/3"} << "0.333333333333333\t1\n";
    QTest::newRow("math error") << QStringList{"eval", "1/0"} << "0\t5\n";
    QTest::newRow("syntax error") << QStringList{"eval", "--5"} << "0\t0\n";
    QTest::newRow("split arguments") << QStringList{"eval", "5", "6"} << "56\t1\n";
    QTest::newRow("negative") << QStringList{"eval", "-2.5"} << "-2.5\t1\n";
    // clang-format on
}

void TestNorvanectl::eval()
{
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    const Run r = run(args);
    // The exit code is 0 even for the error rows; the failure shows only in the status field.
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, out);
}

void TestNorvanectl::missingIniAndUsage()
{
    // Deletes the file the earlier slots wrote, so the commands below find no DNC.ini.
    QFile::remove(m_dir.path() + "/DNC.ini");
    const Run r = run({"machines"});
    QVERIFY(r.code != 0);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, "Can't Find INI file " + m_dir.path() + "/DNC.ini\n");
    // Profile with no DNC.ini, an unknown command and no arguments at all must each end with a
    // non-zero code.
    QVERIFY(run({"profile", "X"}).code != 0);
    QVERIFY(run({"bogus"}).code != 0);
    QVERIFY(run({}).code != 0);
}

QTEST_GUILESS_MAIN(TestNorvanectl)
#include "tst_norvanectl.moc"
