/*
 * Implements each function a script can call as a small adapter from a ScriptCall to the station.
 * An adapter reads its arguments by position as text, number, integer or bytes. It then acts on
 * the editor document, the serial port, the sender, or the script host's file, print buffer and
 * file list, and answers through a return call or fail. Most NC word functions come in pairs: the
 * plain form works on the editor's document, and the _S form works on a line passed in and returns
 * the result. kEntries pairs each registered name with its parameter text and adapter, in one
 * order that entries() exposes and params() mirrors index for index.
 */
#include "ScriptLibrary.h"

#include "ScriptHost.h"
#include "config/AtomicFile.h"
#include "document/ProgramDocument.h"
#include "nctext/EditorForms.h"
#include "nctext/NcWords.h"
#include "nctext/Transforms.h"
#include "receive/AutoServeRules.h"
#include "receive/AutoServer.h"
#include "send/FileLineSource.h"
#include "send/SendEngine.h"
#include "send/TapePunch.h"
#include "serial/Link.h"
#include "station/ProgramFile.h"
#include "station/Station.h"

#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <chrono>

namespace norvane {

namespace {

// The print buffer holds at most this much: a script printing in a loop is stopped with an
// error rather than filling the memory.
constexpr qsizetype kPrintLines = 1'000'000;
// 64 << 20 is 67,108,864 bytes (64 MiB); fPrint compares it with the bytes already held plus the
// new line.
constexpr qint64 kPrintBytes = 64 << 20;

using C = ScriptCall;

// Every editor call goes through the station's current document, so a script edits whatever the
// editor holds at the moment of the call.
NcDocument &doc(C &c) { return c.station().document(); }

// 1-based line number `n` as an index of the editor; fails the call when it names no line.
bool lineIndex(C &c, int n, int *index)
{
    const int count = doc(c).lineCount();
    if (n < 1 || n > count) {
        c.fail(count == 0 ? QStringLiteral("line %1: the editor has no lines").arg(n)
                          : QStringLiteral("line %1 is not in the editor (lines 1 to %2)").arg(n).arg(count));
        return false;
    }
    *index = n - 1;
    return true;
}

// Used by the _S forms that produce a line: the transformed line becomes the script's result,
// otherwise the form's error fails the call.
void lineResult(C &c, const LineResult &r)
{
    if (r.ok)
        c.returnText(r.line);
    else
        c.fail(r.error);
}

// Used by the editor forms that change the document in place: only a failure is reported, and
// nothing is returned on success.
void formResult(C &c, const LineResult &r)
{
    if (!r.ok)
        c.fail(r.error);
}

// Returns true once it has failed the call, so a caller only has to return; used by Punch and
// SendFile.
bool refuseInFilter(C &c)
{
    if (!c.host().inFilter())
        return false;
    c.fail(QStringLiteral("cannot send from an input or output script (the line being filtered is part of a "
                          "send or reception already)"));
    return true;
}

// A name without a folder goes into the user files directory.
QString userPath(C &c, const QString &name)
{
    // Any slash means the name is used as given, relative or absolute; otherwise it is appended
    // directly to userDir(), so "log.txt" becomes userDir() + "log.txt".
    if (name.contains(u'/'))
        return name;
    return c.station().store().userDir() + name;
}

// Opens the port on demand; if it is still closed afterwards, the call fails with the device and
// the port's error. A negative count from writeRaw is taken as a write failure naming the link's
// device.
bool portWrite(C &c, const QByteArray &bytes)
{
    Station &s = c.station();
    if (!s.portOpen())
        s.comm_open();
    if (!s.portOpen()) {
        c.fail(s.portDevice() + QStringLiteral(": ") + s.portError());
        return false;
    }
    if (s.sender().writeRaw(bytes, true) < 0) {
        c.fail(s.tr(T_ERROR_WRITING_TO) + QStringLiteral(": ") + s.link().deviceName());
        return false;
    }
    return true;
}

// Same open-on-demand rule as portWrite, for callers that write through TapePunch themselves.
bool portReady(C &c)
{
    Station &s = c.station();
    if (!s.portOpen())
        s.comm_open();
    if (s.portOpen())
        return true;
    c.fail(s.portDevice() + QStringLiteral(": ") + s.portError());
    return false;
}

// The spreadsheet calls only show this note on the panel and do not fail, so a script carries on
// after them.
void cannotFindExcel(C &c) { c.station().panel().note(QStringLiteral("Cannot Find Excel")); }

// ---- NC word operations -----------------------------------------------------------------------

void fGetValue(C &c) { c.returnNumber(GetValue(doc(c), c.text(0))); }
// In each adapter the arguments are read by position, in the order of that entry's parameter list
// in kEntries.
void fGetValue_S(C &c) { c.returnNumber(GetValue_S(c.text(0), c.text(1))); }
void fHasAddress(C &c) { c.returnBool(HasAddress(doc(c), c.text(0))); }
void fHasAddress_S(C &c) { c.returnBool(HasAddress_S(c.text(0), c.text(1))); }
void fGetComment(C &c) { c.returnText(GetComment(doc(c))); }
void fGetComment_S(C &c) { c.returnText(GetComment_S(c.text(0))); }
void fStripComment(C &c) { StripComment(doc(c)); }
void fStripComment_S(C &c) { c.returnText(StripComment_S(c.text(0))); }
void fStripSpaces(C &c) { StripSpaces(doc(c)); }
void fStripSpaces_S(C &c) { c.returnText(StripSpaces_S(c.text(0))); }
void fAddSpaces(C &c) { AddSpaces(doc(c)); }
void fAddSpaces_S(C &c) { c.returnText(AddSpaces_S(c.text(0))); }
void fFront(C &c) { Front(doc(c), c.text(0)); }
void fFront_S(C &c) { c.returnText(Front_S(c.text(0), c.text(1))); }
void fRear(C &c) { Rear(doc(c), c.text(0)); }
void fRear_S(C &c) { c.returnText(Rear_S(c.text(0), c.text(1))); }
void fRemove(C &c) { Remove(doc(c), c.text(0)); }
void fRemove_S(C &c) { c.returnText(Remove_S(c.text(0), c.text(1))); }
// ReplaceValue returns text even in its editor form.
void fReplaceValue(C &c) { c.returnText(ReplaceValue(doc(c), c.text(0), c.number(1))); }
void fReplaceValue_S(C &c) { c.returnText(ReplaceValue_S(c.text(0), c.number(1), c.text(2))); }
void fChangeV(C &c) { ChangeV(doc(c), c.text(0), c.number(1), c.number(2), c.integer(3)); }
void fChangeV_S(C &c)
{
    c.returnText(ChangeV_S(c.text(0), c.number(1), c.number(2), c.integer(3), c.text(4)));
}
void fFormatNumber(C &c) { c.returnText(FormatNumber(c.number(0))); }
// The editor forms of Offset, Scale and Rotate give no value; only their errors reach the script.
void fOffset(C &c) { formResult(c, Offset(doc(c), c.text(0), c.number(1))); }
void fOffset_S(C &c) { lineResult(c, Offset_S(c.text(0), c.number(1), c.text(2))); }
void fScale(C &c) { formResult(c, Scale(doc(c), c.text(0), c.number(1))); }
void fScale_S(C &c) { lineResult(c, Scale_S(c.text(0), c.number(1), c.text(2))); }
void fRotate(C &c) { formResult(c, Rotate(doc(c), c.number(0))); }
void fRotate_S(C &c) { lineResult(c, Rotate_S(c.number(0), c.text(1))); }

// ---- script state and control -----------------------------------------------------------------

void fGetIOLine(C &c) { c.returnBytes(c.host().ioLine()); }
// The I/O line is handled as bytes in both directions, unlike the text-based editor calls.
void fSetIOLine(C &c) { c.host().setIoLine(c.bytes(0)); }
void fIsFirstLine(C &c) { c.returnBool(c.station().flags().firstLine); }
void fIsLastLine(C &c)
{
    // When the flag is set, an information message "end" is shown before true is returned.
    const bool last = c.station().flags().lastLine;
    if (last)
        c.station().panel().Mess(QString(), QStringLiteral("end"), Panel::MessKind::Information);
    c.returnBool(last);
}
void fGetMachineName(C &c) { c.returnText(c.station().machineName()); }
void fNote(C &c) { c.station().panel().note(c.text(0)); }
void fStop(C &c)
{
    // The operator is asked first. The cancel flag is set whatever the answer, and only an abort
    // answer also halts the script itself.
    const bool abort = c.station().panel().ask_abort(c.text(0));
    c.station().flags().cancel = true;
    if (abort)
        c.halt();
}
// Unlike Stop, this leaves the script running and only stops the station's command.
void fCancel(C &c) { c.station().stop_command(); }
void fScriptReset(C &c)
{
    // The script file is closed before halting, so a reset leaves no file open.
    c.host().closeScriptFile();
    c.halt();
}
void fWait(C &c)
{
    // In short sleeps, so that the operator's stop reaches a long wait.
    using Clock = std::chrono::steady_clock;
    // A negative wait becomes zero, so the loop body never runs. A wait of 25 ms sleeps about 10,
    // 10 and 5 ms, since the clock is re-read each round.
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(0, c.integer(0)));
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        // A stop request halts the script mid-wait instead of finishing the sleep.
        if (c.host().stopRequested()) {
            c.halt();
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        // Clamped to 1 to 10 ms: never zero, so the loop cannot spin, and never more than 10 ms
        // between stop checks.
        QThread::msleep(static_cast<unsigned long>(std::clamp<long long>(left, 1, 10)));
    }
}

// ---- the editor -------------------------------------------------------------------------------

void fCurrentLine(C &c)
{
    NcDocument &d = doc(c);
    // An empty editor gives an empty string rather than failing.
    c.returnText(d.lineCount() > 0 ? d.line(d.caretLine()) : QString());
}
void fSetCurrentLine(C &c)
{
    NcDocument &d = doc(c);
    // With no lines there is no caret line to replace, so the text becomes the first line.
    if (d.lineCount() == 0)
        d.appendLine(c.text(0));
    else
        d.setLine(d.caretLine(), c.text(0));
}
// caretLine is 0-based, and scripts see line numbers from 1; SelectStart and SelectEnd convert the
// same way.
void fCurrentLineNum(C &c) { c.returnInteger(doc(c).caretLine() + 1); }
void fGetLine(C &c)
{
    int i = 0;
    // Out-of-range numbers fail the call through lineIndex, unlike GotoLine, which clamps.
    if (lineIndex(c, c.integer(0), &i))
        c.returnText(doc(c).line(i));
}
void fSetLine(C &c)
{
    int i = 0;
    if (lineIndex(c, c.integer(0), &i))
        doc(c).setLine(i, c.text(1));
}
void fLineCount(C &c) { c.returnInteger(doc(c).lineCount()); }
void fGotoLine(C &c)
{
    NcDocument &d = doc(c);
    // There is nothing to go to in an empty editor, and the call still succeeds.
    if (d.lineCount() == 0)
        return;
    d.setCaretLine(std::clamp(c.integer(0), 1, d.lineCount()) - 1);
}
void fSelectStart(C &c) { c.returnInteger(doc(c).selectionStartLine() + 1); }
void fSelectEnd(C &c) { c.returnInteger(doc(c).selectionEndLine() + 1); }
void fSelectLines(C &c)
{
    int first = 0, last = 0;
    // Both ends must name lines, and they may come in either order: (7, 3) selects indices 2 to 6.
    if (lineIndex(c, c.integer(0), &first) && lineIndex(c, c.integer(1), &last))
        doc(c).selectLines(std::min(first, last), std::max(first, last));
}
void fSelectAll(C &c)
{
    NcDocument &d = doc(c);
    if (d.lineCount() > 0)
        d.selectLines(0, d.lineCount() - 1);
}
void fAddLine(C &c) { doc(c).appendLine(c.text(0)); }
void fInsertLine(C &c)
{
    NcDocument &d = doc(c);
    // The new line goes in at the caret's index, or at 0 into an empty editor.
    d.insertLine(d.lineCount() > 0 ? d.caretLine() : 0, c.text(0));
}
void fLoadFile(C &c)
{
    Station &s = c.station();
    const QString name = c.text(0);
    QString error;
    // A ProgramDocument loads the file itself; any other document gets the lines read by
    // ProgramFile. Both error paths fail the call before any of the state below changes.
    if (auto *program = dynamic_cast<ProgramDocument *>(&s.document())) {
        if (!program->loadFile(name, &error)) {
            c.fail(name + QStringLiteral(": ") + error);
            return;
        }
    } else {
        ProgramText text;
        const FileResult r = ProgramFile::load(name, &text);
        if (!r.ok) {
            c.fail(r.error);
            return;
        }
        s.document().setLines(text.lines);
    }
    // After either load, the document is marked unmodified. The current file is recorded as an
    // absolute path, while the auto-server and the panel get the name as given.
    s.document().setModified(false);
    s.setCurrentFile(QFileInfo(name).absoluteFilePath());
    s.autoServer().setRequestFileName(name);
    s.panel().show_file_name(name);
}

// ---- transfer and port ------------------------------------------------------------------------

void fPunch(C &c)
{
    if (refuseInFilter(c))
        return;
    // A false result from punch_program is reported as a send already running.
    if (!c.station().sender().punch_program())
        c.fail(QStringLiteral("a send is already running"));
}
void fSendFile(C &c)
{
    if (refuseInFilter(c))
        return;
    Station &s = c.station();
    // Also refused while the sender's loop timer is active, not only while the sender is busy.
    if (s.sender().busy() || s.sender().loopTimer().isActive()) {
        c.fail(QStringLiteral("a send is already running"));
        return;
    }
    const Profile &p = s.profile();
    QString name = c.text(0);
    // The profile's default extension is appended only when it holds no wildcard and the name has
    // no suffix: "part" gets it, "part.nc" does not.
    if (!p.DefaultExt.isEmpty() && !p.DefaultExt.contains(u'*') && QFileInfo(name).suffix().isEmpty())
        name += p.DefaultExt;
    // A name without a slash is placed in DefaultSaveDir, with a slash added when the folder lacks
    // one; an empty folder leaves the name as it is.
    if (!name.contains(u'/')) {
        QString folder = p.DefaultSaveDir;
        if (!folder.isEmpty() && !folder.endsWith(u'/'))
            folder += u'/';
        name = folder + name;
    }
    FileLineSource source(s, name);
    if (!source.open()) {
        // An unreadable file returns false to the script rather than failing the call. Answering
        // Cancel to the message also sets the station's cancel flag.
        if (s.panel().Mess(QStringLiteral("Cant Open file:"), name, Panel::MessKind::OkCancel) ==
            MessageAnswer::Cancel)
            s.flags().cancel = true;
        c.returnBool(false);
        return;
    }
    s.sender().punch_lines(source);
    c.returnBool(true);
}
void fOutput(C &c) { portWrite(c, c.bytes(0)); }
// XON and XOFF each go out as a single character through portWrite, like Output.
void fSendXon(C &c) { portWrite(c, QByteArray(1, '\x11')); }
void fSendXoff(C &c) { portWrite(c, QByteArray(1, '\x13')); }
void fPunchLeader(C &c)
{
    Station &s = c.station();
    // portReady fails the call itself; the write error is reported only when the port was ready
    // and the punch returned false.
    if (portReady(c) && !TapePunch(s).punch_leader_proc(c.integer(0)))
        c.fail(s.tr(T_ERROR_WRITING_TO) + QStringLiteral(": ") + s.link().deviceName());
}
void fPunchManRead(C &c)
{
    Station &s = c.station();
    if (portReady(c) && !TapePunch(s).punch_man_readable(c.bytes(0)))
        c.fail(s.tr(T_ERROR_WRITING_TO) + QStringLiteral(": ") + s.link().deviceName());
}
void fTriggerAutoSave(C &c)
{
    Station &s = c.station();
    // Only when the auto-serve rules yield a name does an auto-save start; otherwise the call does
    // nothing and does not fail.
    if (const auto name = AutoServeRules::auto_save_file_name(c.text(0), s.profile(), s.store().userDir()))
        s.autoServer().auto_save_name(*name);
}

// ---- files, print buffer and programs ---------------------------------------------------------

void fCreateFile(C &c)
{
    ScriptHost &h = c.host();
    // Only one script file is open at a time: any open one is closed first, even when the new open
    // then fails.
    h.closeScriptFile();
    h.scriptFile().setFileName(userPath(c, c.text(0)));
    // An existing file is truncated and a missing one is created.
    if (!h.scriptFile().open(QIODevice::WriteOnly | QIODevice::Truncate))
        c.fail(h.scriptFile().fileName() + QStringLiteral(": ") + h.scriptFile().errorString());
}
void fOpenFile(C &c)
{
    // Opened for writing at its end: the library writes to the script file and never reads it.
    ScriptHost &h = c.host();
    h.closeScriptFile();
    const QString path = userPath(c, c.text(0));
    // Unlike CreateFile, OpenFile never creates a file: a missing path fails the call.
    if (!QFileInfo(path).isFile()) {
        c.fail(path + QStringLiteral(": no such file"));
        return;
    }
    h.scriptFile().setFileName(path);
    if (!h.scriptFile().open(QIODevice::WriteOnly | QIODevice::Append))
        c.fail(path + QStringLiteral(": ") + h.scriptFile().errorString());
}
void fWriteToFile(C &c)
{
    QFile &f = c.host().scriptFile();
    if (!f.isOpen()) {
        c.fail(QStringLiteral("no script file is open (CreateFile or OpenFile first)"));
        return;
    }
    // Every line ends with CR LF, and a short write fails the call with the file's error.
    const QByteArray line = c.bytes(0) + "\r\n";
    if (f.write(line) != line.size())
        c.fail(f.fileName() + QStringLiteral(": ") + f.errorString());
}
void fCloseFile(C &c)
{
    QFile &f = c.host().scriptFile();
    if (!f.isOpen())
        return;
    // The flush result and its error text are taken before the file is closed. Closing when no
    // file is open does nothing.
    const bool flushed = f.flush();
    const QString why = f.errorString();
    f.close();
    if (!flushed)
        c.fail(f.fileName() + QStringLiteral(": ") + why);
}
void fPrint(C &c)
{
    ScriptHost &h = c.host();
    // Checked before appending: with 1,000,000 lines already held, or when the new line would take
    // the bytes over 64 MiB, the call fails and the buffer stays unchanged.
    if (h.printBuffer().size() >= kPrintLines || h.printBytes() + c.bytes(0).size() > kPrintBytes) {
        c.fail(QStringLiteral("the print buffer is full"));
        return;
    }
    h.appendPrint(c.bytes(0));
}
void fSavePrint(C &c)
{
    const QString path = userPath(c, c.text(0));
    QByteArray bytes;
    // Reserves room for the text plus two bytes per line for the CR LF added below.
    bytes.reserve(c.host().printBytes() + 2 * c.host().printBuffer().size());
    for (const QByteArray &line : c.host().printBuffer())
        bytes += line + "\r\n";
    QString error;
    // Saving leaves the buffer as it is; only ClearPrint empties it.
    if (!writeFileAtomically(path, bytes, &error))
        c.fail(error);
}
void fClearPrint(C &c) { c.host().clearPrint(); }
void fExecuteFile(C &c)
{
    const QString file = c.text(0);
    const QString param = c.text(1);
    // An opener installed on the host takes over entirely. Without one, an executable file is
    // started with the parameter if one is given, and anything else is handed to xdg-open.
    if (c.host().opener()) {
        c.host().opener()(file, param);
        return;
    }
    const QFileInfo info(file);
    if (info.isFile() && info.isExecutable())
        QProcess::startDetached(file, param.isEmpty() ? QStringList() : QStringList{param});
    else
        QProcess::startDetached(QStringLiteral("xdg-open"), {file});
}

// ---- the file list ----------------------------------------------------------------------------

void fListFileFilter(C &c) { c.host().fileList().setNameFilter(c.text(0)); }
void fSetListFolder(C &c) { c.returnBool(c.host().fileList().setFolder(c.text(0))); }
void fListFileCount(C &c)
{
    // Refreshed on each call, so the count reflects the folder as it is now.
    c.host().fileList().refresh();
    c.returnInteger(c.host().fileList().count());
}
void fFirstListFile(C &c)
{
    // Refreshes and then selects the first file. NextListFile does not refresh, so the walk keeps
    // its list between calls.
    c.host().fileList().refresh();
    c.host().fileList().selectFirstFile();
}
void fNextListFile(C &c) { c.host().fileList().selectNextFile(); }
void fIsLastListFile(C &c) { c.returnBool(c.host().fileList().isLastSelected()); }
void fFileNameFromList(C &c) { c.returnText(c.host().fileList().selectedPath()); }

// ---- the spreadsheet: no spreadsheet automation on this platform -----------------------------

void frelease_excel(C &) {}
void fExcelAdd(C &c) { cannotFindExcel(c); }
void fExcelGet(C &c)
{
    cannotFindExcel(c);
    // An empty text is still returned, so the script receives a value.
    c.returnText(QString());
}
void fExcelColor(C &c) { cannotFindExcel(c); }

// #name makes the registered name and f##name the adapter, so ENTRY(Wait, ...) registers "Wait"
// with fWait. Each entry therefore needs an f-prefixed function of exactly that name.
#define ENTRY(name, params)                                                                                  \
    {                                                                                                        \
#name, params, f##name                                                                               \
    }

// params(index) is built in this same order, so an index names the same entry in both.
const LibraryEntry kEntries[] = {
    ENTRY(GetValue, "Address: string"),
    ENTRY(GetValue_S, "Address: string; S: string"),
    ENTRY(HasAddress, "Address: string"),
    ENTRY(HasAddress_S, "Address: string; Line: string"),
    ENTRY(GetComment, ""),
    ENTRY(GetComment_S, "Line: string"),
    ENTRY(StripComment, ""),
    ENTRY(StripComment_S, "Line: string"),
    ENTRY(StripSpaces, ""),
    ENTRY(StripSpaces_S, "Line: string"),
    ENTRY(AddSpaces, ""),
    ENTRY(AddSpaces_S, "Line: string"),
    ENTRY(Front, "f: string"),
    ENTRY(Front_S, "S: string; Line: string"),
    ENTRY(Rear, "r: string"),
    ENTRY(Rear_S, "S: string; Line: string"),
    ENTRY(Remove, "Address: string"),
    ENTRY(Remove_S, "Address: string; Line: string"),
    ENTRY(ReplaceValue, "Address: string; Value: Double"),
    ENTRY(ReplaceValue_S, "Address: string; Value: Double; Line: string"),
    ENTRY(ChangeV, "Address: string; OldValue: Double; NewValue: Double; NumFormat: Integer"),
    ENTRY(ChangeV_S, "Address: string; OldValue: Double; NewValue: Double; NumFormat: Integer; S: string"),
    ENTRY(FormatNumber, "Value: Double"),
    ENTRY(Offset, "Address: string; Value: Double"),
    ENTRY(Offset_S, "Address: string; Value: Double; Line: string"),
    ENTRY(Scale, "Address: string; Value: Double"),
    ENTRY(Scale_S, "Address: string; Value: Double; Line: string"),
    ENTRY(Rotate, "Angle: Double"),
    ENTRY(Rotate_S, "Angle: Double; Line: string"),

    ENTRY(GetIOLine, ""),
    ENTRY(SetIOLine, "Line: string"),
    ENTRY(IsFirstLine, ""),
    ENTRY(IsLastLine, ""),
    ENTRY(GetMachineName, ""),
    ENTRY(Note, "S: string"),
    ENTRY(Stop, "S: string"),
    ENTRY(Cancel, ""),
    ENTRY(ScriptReset, ""),
    ENTRY(Wait, "Milliseconds: Integer"),

    ENTRY(CurrentLine, ""),
    ENTRY(SetCurrentLine, "S: string"),
    ENTRY(CurrentLineNum, ""),
    ENTRY(GetLine, "Index: Integer"),
    ENTRY(SetLine, "Index: Integer; Line: string"),
    ENTRY(LineCount, ""),
    ENTRY(GotoLine, "Index: Integer"),
    ENTRY(SelectStart, ""),
    ENTRY(SelectEnd, ""),
    ENTRY(SelectLines, "StartLine: Integer; EndLine: Integer"),
    ENTRY(SelectAll, ""),
    ENTRY(AddLine, "Line: string"),
    ENTRY(InsertLine, "S: string"),
    ENTRY(LoadFile, "Filename: string"),

    ENTRY(Punch, ""),
    ENTRY(SendFile, "Filename: string"),
    ENTRY(Output, "S: string"),
    ENTRY(SendXon, ""),
    ENTRY(SendXoff, ""),
    ENTRY(PunchLeader, "Inches: Integer"),
    ENTRY(PunchManRead, "S: string"),
    ENTRY(TriggerAutoSave, "Filename: string"),

    ENTRY(CreateFile, "Filename: string"),
    ENTRY(OpenFile, "Filename: string"),
    ENTRY(WriteToFile, "S: string"),
    ENTRY(CloseFile, ""),
    ENTRY(Print, "S: string"),
    ENTRY(SavePrint, "Filename: string"),
    ENTRY(ClearPrint, ""),
    ENTRY(ExecuteFile, "Filename: string; Param: string"),

    ENTRY(ListFileFilter, "Filter: string"),
    ENTRY(SetListFolder, "FolderName: string"),
    ENTRY(ListFileCount, ""),
    ENTRY(FirstListFile, ""),
    ENTRY(NextListFile, ""),
    ENTRY(IsLastListFile, ""),
    ENTRY(FileNameFromList, ""),

    ENTRY(release_excel, ""),
    ENTRY(ExcelAdd, "Row: Integer; Col: Integer; S: string"),
    ENTRY(ExcelGet, "Row: Integer; Col: Integer"),
    ENTRY(ExcelColor, "Row: Integer; Col: Integer; Color: Integer"),
};

#undef ENTRY

// Splits "Name: Type; ..." into parameters. "Integer" becomes Integer and "Double" becomes Number;
// any other type word, such as "string", becomes Text. A part without exactly one colon is
// skipped, so "" gives an empty list and "Row: Integer; S: string" gives Row as Integer and S as
// Text.
std::vector<ScriptCall::Param> parseParams(const char *text)
{
    std::vector<ScriptCall::Param> out;
    for (const QByteArray &part : QByteArray(text).split(';')) {
        const QList<QByteArray> nameType = part.split(':');
        if (nameType.size() != 2)
            continue;
        const QByteArray type = nameType[1].trimmed();
        out.push_back({nameType[0].trimmed(), type == "Integer"  ? ScriptCall::Type::Integer
                                              : type == "Double" ? ScriptCall::Type::Number
                                                                 : ScriptCall::Type::Text});
    }
    return out;
}

} // namespace

std::span<const LibraryEntry> ScriptLibrary::entries() { return kEntries; }

const std::vector<ScriptCall::Param> &ScriptLibrary::params(int index)
{
    // Parsed once on first use, and C++ makes the static's initialisation thread-safe. index must
    // lie within the range of entries().
    static const std::vector<std::vector<ScriptCall::Param>> parsed = [] {
        std::vector<std::vector<ScriptCall::Param>> all;
        for (const LibraryEntry &e : kEntries)
            all.push_back(parseParams(e.params));
        return all;
    }();
    return parsed[size_t(index)];
}

} // namespace norvane
