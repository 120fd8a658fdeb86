// A program makes the round trip through a machine control in every tape code and end-of-block
// form: the bytes `norvanectl send` puts on the line are the bytes cncsim punches for the same
// program, and when cncsim punches them back (no DC4, ended by the idle time) `norvanectl
// receive` and `norvanectl serve` save it byte for byte as it was sent, blank line and
// "*" included.
#include "TapeCode.h"
#include "fakes/PtyPair.h"
#include "fakes/TestDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>

using namespace norvane;

class TestE2eRoundTrip : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void punchedBackIsSavedAsSent_data();
    void punchedBackIsSavedAsSent();
};

namespace {

// Every character here has an EIA code; the empty line is sent as an end of block alone.
const QByteArray kProgram = "%\r\n"
                            "O1234(ROUND TRIP)\r\n"
                            "N10 G90 G01 X1*2 Y-2.5 F250.\r\n"
                            "\r\n"
                            "N20 #1[#2+3]/4 ;A,B'C\r\n"
                            "N30 M30\r\n"
                            "%\r\n";

// A norvanectl run whose standard error is collected as it comes.
struct Ctl
{
    QProcess process;
    QByteArray err;

    void start(const TestDir &dir, const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NORVANE_USER_DIR"), dir.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(NORVANECTL_PATH), args);
    }
    bool waitForText(const QByteArray &text, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!err.contains(text) && t.elapsed() < ms && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(50);
            err += process.readAllStandardError();
        }
        return err.contains(text);
    }
    ~Ctl()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
};

// cncsim playing a session on the control's end of the pair, in the given code and end of block.
struct Control
{
    QProcess process;
    bool start(const QString &device, const QString &code, const QString &eob, const QString &session)
    {
        process.start(QStringLiteral(CNCSIM_PATH), {"--device", device, "--baud", "38400", "--code", code,
                                                    "--eob", eob, "--session", session});
        return process.waitForStarted(5000);
    }
    ~Control()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
};

std::optional<cncsim::TapeCode> tapeCode(const QString &name)
{
    return cncsim::parseTapeCode(name.toStdString());
}

} // namespace

void TestE2eRoundTrip::punchedBackIsSavedAsSent_data()
{
    // clang-format off
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("punchType");
    QTest::addColumn<QString>("eob");
    QTest::addColumn<int>("eobSetting");
    const struct
    {
        const char *name;
        int setting;
    } eobs[] = {{"crlf", 0}, {"lfcrcr", 1}, {"lf", 2}}; // CR alone (3) is for automation only
    for (const auto &e : eobs) {
        QTest::addRow("ascii %s", e.name) << "ascii" << 1 << e.name << e.setting;
        QTest::addRow("iso %s", e.name) << "iso" << 3 << e.name << e.setting;
    }
    QTest::newRow("eia") << "eia" << 2 << "crlf" << 0; // EIA ends every block with 0x80
    // clang-format on
}

void TestE2eRoundTrip::punchedBackIsSavedAsSent()
{
    QFETCH(QString, code);
    QFETCH(int, punchType);
    QFETCH(QString, eob);
    QFETCH(int, eobSetting);
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    TestDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("saved"));
    dir.write(QStringLiteral("prog.nc"), kProgram);
    dir.write(QStringLiteral("DNC.ini"),
              "[Mill]\nCommPort=1\nCommBaudRate=38400\nCommDataBits=8\nCommParity=N\nCommStopBits=1\n"
              "CommHandshake=0\nSendChar20=0\nBeforeString=\nAfterString=\nStripBlankLines=0\n"
              "AutoReceiveTimer=1\nAutoReceiveSeconds=1\nDefaultExt=.NC\nDefaultSaveDir=" +
                  dir.file(QStringLiteral("saved")).toLocal8Bit() + "\nPunchType=" +
                  QByteArray::number(punchType) + "\nEOB=" + QByteArray::number(eobSetting) + "\n");
    dir.write(QStringLiteral("Ports.ini"), "[Ports]\nCOM1=" + pair.a().toLocal8Bit() + "\n");

    // What Norvane sends is what the control punches.
    {
        Ctl send;
        send.start(dir, {"send", "Mill", dir.file("prog.nc"), "--dry-run"});
        QVERIFY(send.process.waitForFinished(20000));
        QCOMPARE(send.process.exitCode(), 0);
        cncsim::PunchFormat format;
        format.code = *tapeCode(code);
        format.eob = *cncsim::parseEndOfBlock(eob.toStdString());
        const cncsim::Bytes punched = cncsim::punchBytes(kProgram.toStdString(), format);
        QCOMPARE(send.process.readAllStandardOutput(),
                 QByteArray(reinterpret_cast<const char *>(punched.data()), qsizetype(punched.size())));
    }

    // One program received: ended by the idle time and saved.
    {
        dir.write(QStringLiteral("session.txt"),
                  "punch " + dir.file("prog.nc").toLocal8Bit() + "\nwait 4000\n");
        Ctl receive;
        receive.start(dir, {"receive", "Mill", dir.file("got.nc")});
        QVERIFY2(receive.waitForText("Waiting For Data"), receive.err.constData());
        Control control;
        QVERIFY(control.start(pair.b(), code, eob, dir.file("session.txt")));
        QVERIFY(receive.process.waitForFinished(20000));
        receive.err += receive.process.readAllStandardError();
        QVERIFY2(receive.process.exitCode() == 0, receive.err.constData());
        QCOMPARE(dir.read("got.nc"), kProgram);
    }

    // The server saves a program under the name the control asked for.
    {
        dir.write(QStringLiteral("session.txt"), "punch-text %\\n(S*JOB)\\n%\\n\nwait 2500\npunch " +
                                                     dir.file("prog.nc").toLocal8Bit() + "\nwait 2500\n");
        Ctl serve;
        serve.start(dir, {"serve", "Mill"});
        QVERIFY2(serve.waitForText("Waiting for Server Command"), serve.err.constData());
        Control control;
        QVERIFY(control.start(pair.b(), code, eob, dir.file("session.txt")));
        QVERIFY(control.process.waitForFinished(30000));
        QVERIFY2(serve.waitForText("File Saved", 3000), serve.err.constData());
        ::kill(pid_t(serve.process.processId()), SIGTERM);
        QVERIFY(serve.process.waitForFinished(5000));
        QCOMPARE(dir.read("saved/JOB.NC"), kProgram);
    }
}

QTEST_GUILESS_MAIN(TestE2eRoundTrip)
#include "tst_e2e_roundtrip.moc"
