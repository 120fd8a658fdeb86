// ScriptHost: a station's Lua script engine and the scripts of its profile. One per station,
// installed with Station::setFilter and Station::setScriptEvents.
//
// A profile names up to four scripts (.pcu files holding Lua source text): the input script
// (InputFilter, run for every received line), the output script (OutputFilter, run for every
// sent line), the send script (SendEvent, run once when Send is pressed) and the receive script
// (ReceiveEvent, run once when Receive is pressed and each time auto serve arms receiving).
// Loading a script of any of the four kinds clears all four ready flags, empties the print
// buffer and resets Global1..Global9 to 0; only the kind loaded last is ready. An input script
// runs once as soon as it is loaded. A script takes the program's library with
// `local sdo = require "ScriptDesignOps"`; the familiar string helpers are `require "BasicStrings"`.
//
// The state that runs share: the IO line (the line a filter run rewrites), Global1..Global9
// (fields of the library table), the first-line and last-line flags of the station, the print
// buffer and the script text file. Each load gets its own table of Lua globals, so a script's
// own global variables last from run to run of that load (a part counter) and go with the next
// load; only the library's globals are shared.
//
// Safety:
//  - Only text is loaded (binary chunks are refused, also by load, loadfile, dofile and
//    require); a script cannot end the process (os.exit), run commands (os.execute) or read the
//    console (the io library is not offered); its memory is capped.
//  - A script can always be stopped: between instructions the host tests for the operator's
//    stop (Escape, the front-end's stop check such as Ctrl+C, requestHalt()), and a long Wait
//    tests between short sleeps. A halted script ends quietly; Escape also cancels the transfer.
//  - No Lua error unwinds a C++ frame: library functions report failures as values and the
//    error is raised after their C++ objects are gone; every run is a protected call.
//  - A run-time error is reported in the message box with the script file, the line and the
//    text. An output script that fails cancels its send ("Send Cancelled", nothing more goes
//    out); an input script that fails stops the reception through the Stop action (the lines
//    received so far stay in the editor and the recovery journal; under auto serve they are
//    kept as an unsaved program); a send script that fails withdraws its send. The failed
//    filter is not run again until the next load.
//  - Punch and SendFile from inside a filter run are refused with a run-time error: they would
//    start a send inside a send.
#pragma once

#include "FileList.h"
#include "ScriptCall.h"
#include "station/ScriptEvents.h"
#include "station/TransferFilter.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <functional>

struct lua_State;
struct lua_Debug;

namespace norvane {

class Station;

class ScriptHost : public QObject, public TransferFilter, public ScriptEvents
{
    Q_OBJECT
public:
    // The four kinds as the profile and the settings dialog number them.
    enum Kind { Input = 1, Output = 2, Send = 3, Receive = 4 };

    // Installs itself on the station; detaches when destroyed.
    explicit ScriptHost(Station &station, QObject *parent = nullptr);
    ~ScriptHost() override;

    Station &station() { return m_station; }

    // Loads the profile's script of `kind` (see above). False when the profile names none or
    // it could not be loaded ("Script Error", "Cannot load " + file name).
    bool load_filter(int kind);
    bool isReady(int kind) const;
    // A new file was chosen for `kind`: its ready flag is cleared until the next load.
    void forget(int kind);

    enum class RunOutcome { Done, Halted, Failed };
    struct RunResult
    {
        RunOutcome outcome = RunOutcome::Done;
        QString error; // file:line: text, when Failed
    };
    // A utility script: loaded and run once, leaving the ready flags, the globals and the print
    // buffer as they are. A load or run error is reported in the message box and returned.
    RunResult runUtility(const QString &path);

    // The shared state.
    const QByteArray &ioLine() const { return m_ioLine; }
    void setIoLine(const QByteArray &line) { m_ioLine = line; }
    const QList<QByteArray> &printBuffer() const { return m_print; }
    FileList &fileList() { return m_fileList; }
    // Global1..Global9 as text (tests, diagnostics): "0", "5", "abc", "true", "nil".
    QString globalText(int n);

    // Halting. The stop check (the front-end's own, e.g. Ctrl+C) is polled while a script runs;
    // true halts it. requestHalt() may be called from any thread (a signal handler's flag, the
    // window's Stop button): the running script, if any, halts at its next instruction.
    void setStopCheck(std::function<bool()> check) { m_stopCheck = std::move(check); }
    void requestHalt() { m_haltRequested = true; }
    // Events are processed while a long script runs (the window), so that Stop and Escape reach
    // it. A send asked for meanwhile is withdrawn; a reception armed meanwhile loads no scripts.
    void setPumpWhileRunning(bool on) { m_pumpWhileRunning = on; }
    // The most memory that the scripts of this station may hold.
    void setMemoryLimit(size_t bytes);
    // Opens a document or starts a program for ExecuteFile (the window uses the desktop's
    // opener); by default a program file is started and anything else goes to xdg-open.
    using Opener = std::function<bool(const QString &file, const QString &param)>;
    void setOpener(Opener opener) { m_opener = std::move(opener); }

    // For the library functions: a filter run is in progress (sends are refused); the
    // operator's stop test; the script text file and the print buffer.
    bool inFilter() const { return m_filterDepth > 0; }
    bool stopRequested();
    void closeScriptFile();
    QFile &scriptFile() { return m_scriptFile; }
    void appendPrint(const QByteArray &line);
    void clearPrint();
    qint64 printBytes() const { return m_printBytes; }
    const Opener &opener() const { return m_opener; }

    // TransferFilter
    bool filtersOutput() const override;
    QByteArray filterOutput(const QByteArray &line) override;
    bool filtersInput() const override;
    QString filterInput(const QString &line) override;
    // ScriptEvents
    void beforeSend() override;
    void beforeReceive() override;

Q_SIGNALS:
    // A script failed or was halted during a transfer, which it cancelled or stopped.
    void transferFailed(const QString &message);

private:
    friend struct ScriptCall;
    static constexpr int kUtility = 5;

    QString fileFor(int kind) const;
    // Compiles `path` into slot `slot`; false with the reason.
    bool compile(int slot, const QString &path, QString *error);
    RunResult run(int slot);
    bool protect(int (*fn)(lua_State *), QString *error = nullptr);
    void resetGlobals();
    void reportLoadFailure(const QString &path, const QString &reason);
    void reportRunError(const QString &message);
    void inputFailed(const QString &message);

    static int setupState(lua_State *L);
    static int installChunk(lua_State *L);
    static int resetGlobalsFn(lua_State *L);
    static int globalTextFn(lua_State *L);
    static int libraryCall(lua_State *L);
    static void hook(lua_State *L, lua_Debug *ar);

public:
    struct Memory
    {
        size_t used = 0;
        size_t limit = 256u << 20;
    };

private:
    Station &m_station;
    lua_State *m_L = nullptr;
    Memory m_memory;
    int m_libraryRef = -1; // registry: the ScriptDesignOps table
    int m_chunksRef = -1;  // registry: the loaded code of each slot
    std::array<bool, 6> m_ready{};
    QByteArray m_ioLine;
    QList<QByteArray> m_print;
    qint64 m_printBytes = 0;
    QFile m_scriptFile;
    FileList m_fileList;
    std::function<bool()> m_stopCheck;
    Opener m_opener;
    std::atomic<bool> m_haltRequested{false};
    bool m_pumpWhileRunning = false;
    bool m_pumping = false;
    int m_runDepth = 0;
    int m_filterDepth = 0;
    qint64 m_lastPoll = 0;

    // The result of the library call in progress, pushed once the call's C++ objects are gone.
    ScriptResult m_result;
    QByteArray m_callError;
};

} // namespace norvane
