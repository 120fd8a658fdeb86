// Scripts in norvanectl: `script` runs a utility script and prints its print buffer; `send` and
// `receive` run the profile's scripts as the window does (the receive over a pseudo-terminal
// pair, the test playing the machine control).
#include "config/IniFile.h"
#include "fakes/CtlRun.h"
#include "fakes/PtyPair.h"
#include "fakes/TestDir.h"
#include "serial/PortMap.h"

#include <QTest>
#include <QThread>

#include <thread>

using namespace norvane;

// Drives norvanectl in-process through runCtlCaptured for three commands, each as a data-driven
// pair: the _data method builds rows, and the matching method runs one row and compares exit code,
// stdout bytes and a piece of stderr.
class TestCtlScript : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void scriptCommand_data();
    void scriptCommand();
    void sendRunsTheProfileScripts_data();
    void sendRunsTheProfileScripts();
    void receiveRunsTheInputScript_data();
    void receiveRunsTheInputScript();

private:
    TestDir m_dir;
};

namespace {
// Prefix joined directly to the example script file names in DNC.ini, so the profiles refer to the
// shipped example scripts by full path.
const QByteArray kExamples = NORVANE_EXAMPLES;
} // namespace

void TestCtlScript::initTestCase()
{
    // Points the program at the temporary directory, where DNC.ini below and, in the receive test,
    // the port map are written.
    qputenv("NORVANE_USER_DIR", m_dir.path().toLocal8Bit());
    // Settings shared by all four machines; StripBlankLines=1 is what lets a line emptied by the
    // output script drop from the wire.
    const QByteArray common = "CommBaudRate=38400\nCommHandshake=0\nEndSecondPercent=1\nStripBlankLines=1\n";
    // Four profiles: Mill filters output and runs send.pcu on send, Strict runs only the M30 check
    // on send, Lathe filters input with the example script, and Broken filters input with the
    // failing broken.pcu from this directory.
    m_dir.write("DNC.ini", "[Norvane]\n"
                           "[Mill]\nCommPort=1\n" +
                               common + "OutputFilter=" + kExamples +
                               "strip-block-numbers.pcu\nSendEvent=send.pcu\n" + "[Strict]\nCommPort=1\n" +
                               common + "SendEvent=" + kExamples + "require-m30.pcu\n" +
                               "[Lathe]\nCommPort=1\n" + common + "InputFilter=" + kExamples +
                               "uppercase-toollist.pcu\n" + "[Broken]\nCommPort=1\n" + common +
                               "InputFilter=" + m_dir.file("broken.pcu").toLocal8Bit() + "\n");
    m_dir.write(
        "send.pcu",
        "local sdo = require 'ScriptDesignOps'\nsdo.Note('send script for ' .. sdo.GetMachineName())\n");
    // Raises a Lua error on any received line containing BAD, which the receive test sends as the
    // third line of its program.
    m_dir.write("broken.pcu", "local sdo = require 'ScriptDesignOps'\n"
                              "if sdo.GetIOLine():find('BAD') then error('unreadable line') end\n");
    // Prints the machine name, empty when none is given, then the line with its F word replaced;
    // the rows expect F100 to come back as F250.0.
    m_dir.write("tools.pcu", "local sdo = require 'ScriptDesignOps'\nsdo.Print(sdo.GetMachineName())\n"
                             "sdo.Print(sdo.ReplaceValue_S('F', 250, 'G1 X1 F100'))\n");
    m_dir.write("fails.pcu", "local sdo = require 'ScriptDesignOps'\nsdo.Print('before')\nsdo.GetLine(5)\n");
    // Stop ends the script before the second print, so the row expects empty stdout and exit code
    // 1 with the stop message.
    m_dir.write("stops.pcu",
                "local sdo = require 'ScriptDesignOps'\nsdo.Stop('stopped here')\nsdo.Print('after')\n");
    // The N20 block holds only its number, so the Mill output script leaves it empty; the file
    // also has the M30 the Strict check looks for.
    m_dir.write("prog.nc", "%\r\nN10 G1 X1\r\nN20\r\nN30 M30\r\n%\r\n");
    // Has no M30, so the Strict send script refuses it.
    m_dir.write("noend.nc", "%\r\nG1 X1\r\n%\r\n");
}

void TestCtlScript::scriptCommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err"); // a part of the error output
    // clang-format off
    QTest::newRow("with a machine") << QStringList{"script", m_dir.file("tools.pcu"), "Mill"} << 0 << QByteArray("Mill\nG1 X1 F250.0\n") << QByteArray();
    QTest::newRow("without one") << QStringList{"script", m_dir.file("tools.pcu")} << 0 << QByteArray("\nG1 X1 F250.0\n") << QByteArray();
    QTest::newRow("run-time error") << QStringList{"script", m_dir.file("fails.pcu")} << 2 << QByteArray("before\n") << QByteArray("fails.pcu:3: GetLine: line 5: the editor has no lines");
    QTest::newRow("Stop halts it") << QStringList{"script", m_dir.file("stops.pcu")} << 1 << QByteArray() << QByteArray("stopped here");
    // A program file given as a script fails to load, giving exit code 2.
    QTest::newRow("not a script") << QStringList{"script", m_dir.file("prog.nc")} << 2 << QByteArray() << QByteArray("Script Error: Cannot load ");
    QTest::newRow("unknown machine") << QStringList{"script", m_dir.file("tools.pcu"), "Drill"} << 2 << QByteArray() << QByteArray("No machine \"Drill\"");
    // Without a file argument the usage line is printed and the exit code is 64.
    QTest::newRow("usage") << QStringList{"script"} << 64 << QByteArray() << QByteArray("usage: norvanectl script FILE [MACHINE]");
    // clang-format on
}

void TestCtlScript::scriptCommand()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const CtlRun r = runCtlCaptured(args);
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, out);
    // An empty err column is contained in any output, so those rows place no condition on stderr.
    QVERIFY2(r.err.contains(err), r.err.constData());
}

void TestCtlScript::sendRunsTheProfileScripts_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("err");
    // clang-format off
    // The output script takes the block numbers off; the emptied line is not sent.
    QTest::newRow("output and send script") << "Mill" << "prog.nc" << 0 << QByteArray("%\r\nG1 X1\r\nM30\r\n%\r\n\x14") << QByteArray();
    QTest::newRow("send script refuses") << "Strict" << "noend.nc" << 1 << QByteArray() << QByteArray("The program has no M30: it is not sent.");
    // Strict has no output script, so the block numbers and the bare N20 line reach the wire
    // unchanged.
    QTest::newRow("send script lets it go") << "Strict" << "prog.nc" << 0 << QByteArray("%\r\nN10 G1 X1\r\nN20\r\nN30 M30\r\n%\r\n\x14") << QByteArray();
    // clang-format on
}

void TestCtlScript::sendRunsTheProfileScripts()
{
    QFETCH(QString, machine);
    QFETCH(QString, file);
    QFETCH(int, code);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, err);
    // With --dry-run the bytes meant for the port are written to stdout, which is compared with
    // the wire column.
    const CtlRun r = runCtlCaptured({"send", machine, m_dir.file(file), "--dry-run"});
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, wire);
    QVERIFY2(r.err.contains(err), r.err.constData());
}

void TestCtlScript::receiveRunsTheInputScript_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    // clang-format off
    QTest::newRow("upper case") << "Lathe" << 0 << QByteArray("%\r\nO0042 (SHAFT)\r\nT1 M6\r\nG1 X1\r\n%\r\n") << QByteArray("Finished Receiving");
    QTest::newRow("failing script stops it") << "Broken" << 1 << QByteArray() << QByteArray("broken.pcu:2: unreadable line");
    // clang-format on
}

void TestCtlScript::receiveRunsTheInputScript()
{
    QFETCH(QString, machine);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    PtyPair pair;
    if (!pair.available())
        QSKIP("socat is not installed");
    // The profiles use CommPort=1, so mapping COM1 to one end of the pair makes the receive listen
    // there.
    IniFile(PortMap::iniPath(m_dir.path())).writeString("Ports", "COM1", pair.a());
    // Plays the machine control on the other end: the program arrives in lower case in two writes
    // with pauses between them, opened and closed by the same bytes the send tests expect around a
    // program.
    std::thread control([&] {
        PtyEnd port(pair.b());
        QThread::msleep(300);
        port.write("\x12%\r\no0042 (shaft)\r\nt1 m6\r\n");
        QThread::msleep(100);
        port.write("BAD\r\ng1 x1\r\n%\x14");
    });
    const CtlRun r = runCtlCaptured({"receive", machine});
    // Joined before any check, so the thread has finished writing whatever the exit code turns out
    // to be.
    control.join();
    QCOMPARE(r.code, code);
    // Stdout is compared only on success; on failure the received lines are reported in stderr as
    // kept in a file instead.
    if (code == 0)
        QCOMPARE(r.out, out.replace("T1 M6\r\n", "T1 M6\r\nBAD\r\n"));
    QVERIFY2(r.err.contains(err), r.err.constData());
    if (code != 0) // what arrived is kept, up to the line that failed
        QVERIFY2(r.err.contains("The lines received so far are in "), r.err.constData());
}

QTEST_GUILESS_MAIN(TestCtlScript)
#include "tst_ctlscript.moc"
