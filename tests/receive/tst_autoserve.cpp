// Auto serve over a fake port: a machine that asks for files (found under another case and
// missing), saves programs (named, and by program number), fetches the log and resets; and a
// save folder that cannot be written.
#include "ReceiveRig.h"

#include <QDir>

using namespace norvane;

class TestAutoServe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void session();
    void resetCommandAndAutoSaveLine();
    void unwritableSaveFolderKeepsProgram();
    void idleTimeAfterEndOfProgramKeepsAnswer();
};

namespace {
struct ServeRig : ReceiveRig
{
    ServeRig()
    {
        QDir(dir.path()).mkpath("progs/sub");
        QDir(dir.path()).mkpath("saved");
        Profile &p = profile();
        p.DefaultDir = dir.file("progs/");
        p.DefaultSaveDir = dir.file("saved/");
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
        until([&] { return panel.notes.mid(notesBefore).contains("Finished Receiving") ||
                           panel.notes.mid(notesBefore).filter("Waiting").size() > 0; }, 3000);
        until([&] { return station.flags().waitingForDC1 || waiting() ||
                           panel.notes.last().startsWith("Waiting to Receive File"); }, 3000);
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
    QVERIFY2(sent.contains("O0001(PART1)\r\nG1 X1\r\nM30\r\n"), qPrintable(rig.panel.notes.join(" | ") + " wire: " + QString::fromLatin1(sent)));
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
    QVERIFY(rig.rx().savePending());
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
    rig.rx().setSavePending(false);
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
    QVERIFY(nine.rx().savePending());
    QCOMPARE(nine.rx().requestFileName(), nine.dir.file("saved/NINE.nc"));
    ServeRig ten;
    ten.profile().EndSecondPercent = false;
    ten.arrive(program + "G9\n(A*TEN)\n");
    QVERIFY(!ten.rx().savePending());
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
    QVERIFY2(msg.contains("gone/KEEP.NC", Qt::CaseInsensitive) && msg.contains("unsaved-Lathe-"), qPrintable(msg));
    const QStringList kept = QDir(rig.dir.path()).entryList({"unsaved-Lathe-*.nc"});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(rig.dir.read(kept.first()), QByteArray("%\r\nO7\r\nG1 Z-1\r\n%\r\n"));
}

QTEST_GUILESS_MAIN(TestAutoServe)
#include "tst_autoserve.moc"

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
    QVERIFY2(rig.wire().mid(before).contains("O0001(PART1)\r\nG1 X1\r\n"), qPrintable(rig.panel.notes.join(" | ")));
}
