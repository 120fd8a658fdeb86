// The ScriptDesignOps library as scripts call it: argument conversion, the editor, the port,
// files, the print buffer, the file list, the spreadsheet stand-in and the BasicStrings module.
#include "receive/AutoServeRules.h"
#include "script/ScriptRig.h"

#include <QDir>
#include <QTest>

using namespace norvane;

// Each slot builds its own ScriptRig, so no editor text, print buffer or profile change carries
// over from one test function to the next; the _data slots supply rows to the slot of the same
// name.
class TestScriptLibrary : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void conversions_data();
    void conversions();
    void editor();
    void sendFile();
    void outputWritesExactlyItsBytes();
    void fileList();
    void printBufferAndScriptFile();
    void stateAndAutoSave();
    void basicStrings_data();
    void basicStrings();
    void memoryIsCapped();
    void executeFile();
};

namespace {

// Runs `expression` and gives what it returned (tostring) or the error.
QString evaluate(ScriptRig &rig, const QByteArray &expression)
{
    // Wrapping the expression in tostring lets nil, Booleans and numbers reach Print as text. The
    // result is read back as the first printed line, so the print buffer must be empty before the
    // call or an earlier line is returned instead.
    const auto r = rig.run("sdo.Print(tostring(" + expression + "))");
    // section(": ", 1) keeps only what follows the first ": " of the error. That is why the
    // expected errors in the rows start at the function name.
    if (r.outcome == ScriptHost::RunOutcome::Failed)
        return QStringLiteral("error: ") + r.error.section(QStringLiteral(": "), 1);
    // value(0) gives an empty string when nothing was printed. A call that prints an empty result
    // therefore compares equal to "".
    return rig.printed().value(0);
}

} // namespace

void TestScriptLibrary::conversions_data()
{
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QString>("result");
    // clang-format off
    QTest::newRow("text that reads as a Double") << QByteArray("sdo.ReplaceValue_S('X', '12.5', 'G1 X1')") << "G1 X12.5";
    QTest::newRow("text that does not") << QByteArray("sdo.ReplaceValue_S('X', 'abc', 'G1 X1')") << "error: ReplaceValue_S: Value (argument 2) cannot be converted to Double";
    QTest::newRow("infinite Double") << QByteArray("sdo.ReplaceValue_S('X', 1/0, 'G1 X1')") << "error: ReplaceValue_S: Value (argument 2) cannot be converted to Double";
    QTest::newRow("number as string") << QByteArray("sdo.Front_S(12, 'X1')") << "12X1";
    QTest::newRow("missing argument") << QByteArray("sdo.Front_S(nil, 'X1')") << "error: Front_S: S (argument 1) is missing, expected string";
    QTest::newRow("table as string") << QByteArray("sdo.SetLine(2, {})") << "error: SetLine: Line (argument 2) cannot be converted to string";
    QTest::newRow("Integer rounded half to even") << QByteArray("sdo.GetLine(2.5)") << "B";
    // The text '3' converts to the Integer 3, which selects "C".
    QTest::newRow("Integer from text") << QByteArray("sdo.GetLine('3')") << "C";
    // 2^40 is a valid Lua number but lies outside Integer, so the conversion fails instead of
    // wrapping.
    QTest::newRow("Integer out of range") << QByteArray("sdo.GetLine(2^40)") << "error: GetLine: Index (argument 1) is out of the range of Integer";
    // The rig's program has three lines, so any index above 3 is rejected with the valid range in
    // the message.
    QTest::newRow("line beyond the editor") << QByteArray("sdo.GetLine(4)") << "error: GetLine: line 4 is not in the editor (lines 1 to 3)";
    QTest::newRow("line 0") << QByteArray("sdo.SelectLines(0, 2)") << "error: SelectLines: line 0 is not in the editor (lines 1 to 3)";
    // A colon call passes sdo itself as an extra first argument. The library still reads 'X' and
    // the line correctly.
    QTest::newRow("called with a colon") << QByteArray("sdo:GetValue_S('X', 'G1 X2.5')") << "2.5";
    // -9999.9999 is what GetValue_S returns when the letter does not occur in the line.
    QTest::newRow("no value") << QByteArray("sdo.GetValue_S('Q', 'G1')") << "-9999.9999";
    // This expected result ends in ": ", so conversions() checks only this prefix and leaves the
    // rest of the message open.
    QTest::newRow("transform error") << QByteArray("sdo.Offset_S('X', 1, 'G1 X Y2')") << "error: Offset_S: ";
    // FormatNumber always shows a decimal part. BasicStrings' CStr, by contrast, prints a whole
    // float without one.
    QTest::newRow("FormatNumber") << QByteArray("sdo.FormatNumber(12)") << "12.0";
    // The editor form works on the current selection and returns empty text, not the rewritten
    // line.
    QTest::newRow("editor form of ReplaceValue") << QByteArray("sdo.ReplaceValue('X', 5)") << "";
    // clang-format on
}

void TestScriptLibrary::conversions()
{
    QFETCH(QByteArray, expression);
    QFETCH(QString, result);
    ScriptRig rig;
    rig.program({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    const QString got = evaluate(rig, expression);
    // A trailing ": " marks a prefix match; every other row must match exactly.
    if (result.endsWith(QStringLiteral(": ")))
        QVERIFY2(got.startsWith(result), qPrintable(got));
    else
        QCOMPARE(got, result);
}

void TestScriptLibrary::editor()
{
    ScriptRig rig;
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("N%1 X%1").arg(i);
    rig.program(ten);
    const auto r = rig.run("sdo.GotoLine(1000) sdo.Print(sdo.CurrentLineNum() .. ' ' .. sdo.CurrentLine())\n"
                           "sdo.GotoLine(-5) sdo.Print(sdo.CurrentLineNum())\n"
                           "sdo.SelectLines(3, 2) sdo.Print(sdo.SelectStart() .. '-' .. sdo.SelectEnd())\n"
                           "sdo.Print('[' .. sdo.ReplaceValue('X', 7) .. ']')\n"
                           "sdo.GotoLine(2) sdo.InsertLine('(NEW)') sdo.AddLine('M30')\n"
                           "sdo.Print(sdo.LineCount() .. ' ' .. sdo.GetLine(2) .. ' ' .. sdo.GetLine(12))\n"
                           "sdo.SetLine(1, 'N1 X0')");
    QCOMPARE(r.outcome, ScriptHost::RunOutcome::Done);
    QCOMPARE(rig.printed(), (QStringList{"10 N10 X10", "1", "2-3", "[]", "12 (NEW) M30"}));
    QCOMPARE(rig.doc.line(0), QStringLiteral("N1 X0"));
    QCOMPARE(rig.doc.line(2), QStringLiteral("N2 X7.0")); // the selected lines, rewritten
    QCOMPARE(rig.doc.line(3), QStringLiteral("N3 X7.0"));
    QCOMPARE(rig.doc.line(4), QStringLiteral("N4 X4"));

    // An empty editor: GotoLine does nothing, the current line is empty text.
    rig.doc.clear();
    // The earlier run's prints are still in the buffer, so it is cleared to leave printed() with
    // only this run's output.
    rig.host.clearPrint();
    QCOMPARE(rig.run("sdo.GotoLine(3) sdo.Print('[' .. sdo.CurrentLine() .. ']')").outcome,
             ScriptHost::RunOutcome::Done);
    QCOMPARE(rig.printed(), QStringList{"[]"});
}

void TestScriptLibrary::sendFile()
{
    ScriptRig rig;
    QDir(rig.dir.path()).mkdir(QStringLiteral("progs"));
    rig.dir.write(QStringLiteral("progs/part.nc"), "G1 X1\nG2 X2\n");
    rig.profile().DefaultExt = QStringLiteral(".nc");
    // SendFile resolves the bare name 'part' in DefaultSaveDir and appends DefaultExt, giving
    // progs/part.nc.
    rig.profile().DefaultSaveDir = rig.dir.file(QStringLiteral("progs"));
    // The output script is loaded and ready: the file's lines pass it by.
    rig.profile().OutputFilter = rig.script(QStringLiteral("out.pcu"), "sdo.SetIOLine('FILTERED')");
    // The output filter is loaded before the send. The wire below shows the file's lines
    // unchanged, which proves the filter was not applied to them.
    QVERIFY(rig.host.load_filter(ScriptHost::Output));
    QCOMPARE(evaluate(rig, "sdo.SendFile('part')"), QStringLiteral("true"));
    // Each file line goes out with CR LF, and nothing is added after the last one.
    QCOMPARE(rig.wire(), QByteArray("G1 X1\r\nG2 X2\r\n"));

    // A file that cannot be opened: the box, False, and Cancel in the box cancels.
    rig.host.clearPrint();
    // The recording panel answers the next message box with Cancel.
    rig.panel.answers = {MessageAnswer::Cancel};
    // Clearing the flag first shows that the Cancel answer, not an earlier state, is what sets it.
    rig.station.flags().cancel = false;
    QCOMPARE(evaluate(rig, "sdo.SendFile('missing')"), QStringLiteral("false"));
    QCOMPARE(rig.panel.messages.last().title, QStringLiteral("Cant Open file:"));
    // The body is the full path built the same way as for part.nc, from the save folder and the
    // default extension.
    QCOMPARE(rig.panel.messages.last().body, rig.dir.file(QStringLiteral("progs/missing.nc")));
    QVERIFY(rig.station.flags().cancel);
}

void TestScriptLibrary::outputWritesExactlyItsBytes()
{
    ScriptRig rig;
    // Lua's decimal escape \233 is the single byte 0xe9. It reaches the wire unchanged, with no
    // text encoding applied. XON and XOFF are written as 0x11 and 0x13, and no line end is added
    // anywhere.
    QCOMPARE(rig.run("sdo.Output('abc') sdo.SendXon() sdo.Output('\\233') sdo.SendXoff()").outcome,
             ScriptHost::RunOutcome::Done);
    QCOMPARE(rig.wire(), QByteArray("abc\x11\xe9\x13"));
}

void TestScriptLibrary::fileList()
{
    ScriptRig rig;
    // mkpath also creates list/sub, so the folder holds a subdirectory next to the files.
    QDir(rig.dir.path()).mkpath(QStringLiteral("list/sub"));
    for (const char *name : {"list/b.nc", "list/A.nc", "list/c.txt"})
        rig.dir.write(QString::fromLatin1(name), "G1\n");
    const QByteArray folder = rig.dir.file(QStringLiteral("list")).toUtf8();
    // Before FirstListFile, FileNameFromList is empty. The failed SetListFolder on the missing
    // folder returns false but leaves the earlier folder in place, as the later names show. Names
    // come back as full paths with A.nc before b.nc. A NextListFile past the last file keeps b.nc.
    const auto r = rig.run(
        "sdo.ListFileFilter('*.nc')\n"
        "sdo.Print(tostring(sdo.SetListFolder('" +
        folder +
        "')))\n"
        "sdo.Print(tostring(sdo.SetListFolder('" +
        folder +
        "/none')))\n"
        "sdo.Print(sdo.ListFileCount() .. ' [' .. sdo.FileNameFromList() .. ']')\n"
        "sdo.FirstListFile() sdo.Print(sdo.FileNameFromList())\n"
        "sdo.NextListFile() sdo.Print(sdo.FileNameFromList() .. ' ' .. tostring(sdo.IsLastListFile()))\n"
        "sdo.NextListFile() sdo.Print(sdo.FileNameFromList())");
    QCOMPARE(r.outcome, ScriptHost::RunOutcome::Done);
    const QString f = QString::fromUtf8(folder);
    QCOMPARE(rig.printed(),
             (QStringList{"true", "false", "3 []", f + "/A.nc", f + "/b.nc true", f + "/b.nc"}));
}

void TestScriptLibrary::printBufferAndScriptFile()
{
    ScriptRig rig;
    QDir(rig.dir.path()).mkdir(QStringLiteral("out"));
    const QByteArray full = rig.dir.file(QStringLiteral("out/tools.txt")).toUtf8();
    // SavePrint with a bare name writes into the user files directory, which is rig.dir; with a
    // full path it writes to that path. Each printed line ends in CR LF. OpenFile appends to an
    // existing file, which is why log.txt holds both lines.
    auto r = rig.run("sdo.Print('T1') sdo.Print('T2') sdo.SavePrint('tools.txt') sdo.SavePrint('" + full +
                     "')\n"
                     "sdo.CreateFile('log.txt') sdo.WriteToFile('one') sdo.CloseFile()\n"
                     "sdo.OpenFile('log.txt') sdo.WriteToFile('two') sdo.CloseFile()\n"
                     "sdo.ClearPrint() sdo.Print('left')");
    QCOMPARE(r.outcome, ScriptHost::RunOutcome::Done);
    QCOMPARE(rig.dir.read(QStringLiteral("tools.txt")), QByteArray("T1\r\nT2\r\n")); // bare name: user files
    QCOMPARE(rig.dir.read(QStringLiteral("out/tools.txt")), QByteArray("T1\r\nT2\r\n"));
    QCOMPARE(rig.dir.read(QStringLiteral("log.txt")), QByteArray("one\r\ntwo\r\n"));
    QCOMPARE(rig.printed(), QStringList{"left"});

    // ScriptReset halts the script and closes its file.
    r = rig.run(
        "sdo.CreateFile('reset.txt') sdo.WriteToFile('kept') sdo.ScriptReset() sdo.Print('not reached')");
    // ScriptReset stops the script with Halted rather than Failed, so the Print after it never
    // runs.
    QCOMPARE(r.outcome, ScriptHost::RunOutcome::Halted);
    QVERIFY(!rig.host.scriptFile().isOpen());
    // The line written before the reset is on disk, because the reset closes the file.
    QCOMPARE(rig.dir.read(QStringLiteral("reset.txt")), QByteArray("kept\r\n"));
    // The print buffer persists across runs: "left" from the previous run is still there.
    QCOMPARE(rig.printed(), QStringList{"left"});

    // File errors are run-time errors.
    QCOMPARE(evaluate(rig, "sdo.WriteToFile('x')"),
             QStringLiteral("error: WriteToFile: no script file is open (CreateFile or OpenFile first)"));
    // When the call fails, evaluate's Print never runs, so the leftover "left" in the buffer does
    // not affect the result.
    QVERIFY(
        evaluate(rig, "sdo.OpenFile('nothing.txt')").endsWith(QStringLiteral("nothing.txt: no such file")));
    // SavePrint fails when the named folder does not exist; the message text after the prefix is
    // not checked.
    QVERIFY(
        evaluate(rig, "sdo.SavePrint('nofolder/x.txt')").startsWith(QStringLiteral("error: SavePrint: ")));
}

void TestScriptLibrary::stateAndAutoSave()
{
    ScriptRig rig;
    rig.station.setMachineName(QStringLiteral("Mill 3"));
    // The file uses CR LF line ends; LoadFile must split on them so that no CR remains in the
    // editor lines.
    rig.dir.write(QStringLiteral("prog.nc"), "%\r\nG1\r\n%\r\n");
    const QByteArray prog = rig.dir.file(QStringLiteral("prog.nc")).toUtf8();
    rig.profile().AutoServe = true;
    // IsFirstLine is false outside a send. ExcelAdd and ExcelGet each post a "Cannot Find Excel"
    // note, and ExcelGet then yields empty text. TriggerAutoSave('') runs before LoadFile.
    const auto r = rig.run("sdo.Print(sdo.GetMachineName() .. ' ' .. tostring(sdo.IsFirstLine()))\n"
                           "sdo.ExcelAdd(1, 1, 'x') sdo.Print('[' .. sdo.ExcelGet(0, 1) .. ']')\n"
                           "sdo.TriggerAutoSave('')\n"
                           "sdo.LoadFile('" +
                           prog + "')");
    QCOMPARE(r.outcome, ScriptHost::RunOutcome::Done);
    QCOMPARE(rig.printed(), (QStringList{"Mill 3 false", "[]"}));
    // One note is posted for each of the two spreadsheet calls.
    QCOMPARE(rig.panel.notes.count(QStringLiteral("Cannot Find Excel")), 2);
    // TriggerAutoSave leaves a save pending on the rig's server.
    QVERIFY(rig.server().savePending());
    QCOMPARE(rig.doc.lines(), (QStringList{"%", "G1", "%"}));
    QCOMPARE(rig.station.currentFile(), QString::fromUtf8(prog));
    QCOMPARE(rig.server().requestFileName(), QString::fromUtf8(prog)); // LoadFile came last
    QCOMPARE(rig.panel.fileName, QString::fromUtf8(prog));
    // A missing file is a run-time error whose message names the file.
    QVERIFY(evaluate(rig, "sdo.LoadFile('none.nc')").startsWith(QStringLiteral("error: LoadFile: none.nc")));

    rig.host.clearPrint();
    // No LoadFile follows this time, so the empty argument leaves the request name as temp.nc
    // inside AutoServeRules' save folder.
    rig.run("sdo.TriggerAutoSave('')");
    QCOMPARE(rig.server().requestFileName(),
             AutoServeRules::saveFolder(rig.profile(), rig.dir.path()) + QStringLiteral("temp.nc"));
}

void TestScriptLibrary::basicStrings_data()
{
    QTest::addColumn<QByteArray>("expression");
    QTest::addColumn<QString>("result");
    // clang-format off
    QTest::newRow("Left") << QByteArray("B.Left('G01 X5', 3)") << "G01";
    QTest::newRow("Left beyond") << QByteArray("B.Left('G1', 9)") << "G1";
    QTest::newRow("Right") << QByteArray("B.Right('G01 X5', 2)") << "X5";
    QTest::newRow("Right 0") << QByteArray("B.Right('G1', 0)") << "";
    // Mid counts from 1, so position 5 of 'G01 X5' is the X.
    QTest::newRow("Mid") << QByteArray("B.Mid('G01 X5', 5, 2)") << "X5";
    QTest::newRow("Mid to the end") << QByteArray("B.Mid('G01 X5', 5)") << "X5";
    QTest::newRow("Len") << QByteArray("B.Len('G01')") << "3";
    // InStr returns a 1-based position: the first X is the fifth character.
    QTest::newRow("InStr") << QByteArray("B.InStr('G01 X5 X6', 'X')") << "5";
    // Starting the search at 6 skips the X at 5 and finds the one at 8.
    QTest::newRow("InStr from") << QByteArray("B.InStr(6, 'G01 X5 X6', 'X')") << "8";
    // InStr returns 0 when the text is not found.
    QTest::newRow("InStr missing") << QByteArray("B.InStr('G01', 'X')") << "0";
    // '.' is matched literally, not as a Lua pattern that would match any character at position 1.
    QTest::newRow("InStr pattern characters are plain") << QByteArray("B.InStr('A.B', '.')") << "2";
    QTest::newRow("UCase") << QByteArray("B.UCase('g1 x5')") << "G1 X5";
    QTest::newRow("LCase") << QByteArray("B.LCase('G1')") << "g1";
    QTest::newRow("Trim") << QByteArray("'[' .. B.Trim('  G1  ') .. ']'") << "[G1]";
    QTest::newRow("Replace") << QByteArray("B.Replace('X1.5 X1.5', '1.5', '2')") << "X2 X2";
    // A whole float prints without a decimal part, unlike FormatNumber.
    QTest::newRow("CStr of a whole float") << QByteArray("B.CStr(5.0)") << "5";
    QTest::newRow("CStr of a Boolean") << QByteArray("B.CStr(true)") << "True";
    // Half to even: '2.5' becomes 2 and 3.5 becomes 4.
    QTest::newRow("CInt rounds half to even") << QByteArray("B.CInt('2.5') .. ' ' .. B.CInt(3.5)") << "2 4";
    QTest::newRow("CDbl") << QByteArray("B.CDbl('1.25') * 2") << "2.5";
    // Chr(65) gives "A" and Asc('a') gives 97, so the concatenation reads "A97".
    QTest::newRow("Chr and Asc") << QByteArray("B.Chr(65) .. B.Asc('a')") << "A97";
    QTest::newRow("IsNumeric") << QByteArray("tostring(B.IsNumeric('1.5')) .. tostring(B.IsNumeric('X1'))") << "truefalse";
    QTest::newRow("CInt of text") << QByteArray("B.CInt('X1')") << "error: CInt: argument 1 is not a number";
    // Mid's start position must be at least 1; 0 is an error, not the start of the text.
    QTest::newRow("Mid from 0") << QByteArray("B.Mid('G1', 0)") << "error: Mid: argument 2 must be 1 or more";
    QTest::newRow("Left of a table") << QByteArray("B.Left({}, 1)") << "error: Left: argument 1 cannot be converted to text";
    // clang-format on
}

void TestScriptLibrary::basicStrings()
{
    QFETCH(QByteArray, expression);
    QFETCH(QString, result);
    ScriptRig rig;
    // The module is loaded with require into the local B, which each row's expression uses. The
    // error prefix is cut the same way as in evaluate.
    const auto r = rig.run("local B = require 'BasicStrings'\nsdo.Print(tostring(" + expression + "))");
    if (r.outcome == ScriptHost::RunOutcome::Failed)
        QCOMPARE(QStringLiteral("error: ") + r.error.section(QStringLiteral(": "), 1), result);
    else
        QCOMPARE(rig.printed().value(0), result);
}

void TestScriptLibrary::memoryIsCapped()
{
    ScriptRig rig;
    // 32u << 20 is a 32 MiB cap on the script's allocations.
    rig.host.setMemoryLimit(32u << 20);
    // Each pass stores a new string of about a million bytes, so the table outgrows the cap after
    // a few dozen passes and the allocation fails.
    const auto r = rig.run("local t = {} while true do t[#t + 1] = string.rep('x', 1000000) .. #t end");
    QCOMPARE(r.outcome, ScriptHost::RunOutcome::Failed);
    QVERIFY2(r.error.contains(QStringLiteral("not enough memory")), qPrintable(r.error));
    // The engine goes on working once the script's memory is gone.
    QCOMPARE(rig.run("sdo.Print('fine')").outcome, ScriptHost::RunOutcome::Done);
}

void TestScriptLibrary::executeFile()
{
    ScriptRig rig;
    const QString program = rig.dir.file(QStringLiteral("tool.sh"));
    const QString output = rig.dir.file(QStringLiteral("args.txt"));
    // The shell script writes each argument followed by '|' into args.txt, so the output shows how
    // the arguments were split.
    rig.dir.write(QStringLiteral("tool.sh"),
                  "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + output.toUtf8() + "\"\n");
    // Owner execute permission is needed for the file to run as a program.
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The name with a blank must arrive as a single argument, giving "part one.nc|" rather than
    // two pieces.
    QCOMPARE(rig.run("sdo.ExecuteFile('" + program.toUtf8() + "', 'part one.nc')").outcome,
             ScriptHost::RunOutcome::Done);
    // The run can return before the program has written its file, so this polls for up to 5000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(rig.dir.read(QStringLiteral("args.txt")), QByteArray("part one.nc|"), 5000);
}

QTEST_GUILESS_MAIN(TestScriptLibrary)
#include "tst_scriptlibrary.moc"
