/*
 * Runs a station's Lua scripts. It builds one memory-capped Lua state, compiles script files into
 * numbered slots, and runs them as protected calls for the transfer filter and the send and
 * receive hooks. A library function reaches C++ through libraryCall, which builds a ScriptCall to
 * convert the arguments and run the catalogue entry. The Lua error or the result is raised or
 * pushed only after those C++ objects are gone. A count hook polls stopRequested, which throws a
 * halt tag that unwinds every nested run. load_filter must come before a filter run, because it
 * clears every ready flag and compiles the slot that the run calls.
 */
#include "ScriptHost.h"

#include "ScriptLibrary.h"
#include "receive/ReceiveEngine.h"
#include "station/Station.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <lua.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace norvane {

namespace {

// The error object of a halt: a halt is not an error and is not reported.
char kHaltTag;
// Instructions between two tests for the operator's stop, and how often the test looks further
// than the halt flag (the front-end's check, Escape, the event pump).
constexpr int kHookCount = 10000;
// 20 ms: the hook fires every 10000 instructions, but it looks past the halt flag only once
// 20,000,000 ns have passed since its last look.
constexpr qint64 kPollNs = 20'000'000;
// A script file is source text: anything larger is not one.
constexpr qint64 kMaxScriptBytes = 8 << 20;

// The constructor stores the host pointer in the state's extra space before setupState runs, and
// every static callback recovers it here.
ScriptHost *hostOf(lua_State *L) { return *static_cast<ScriptHost **>(lua_getextraspace(L)); }

// steady_clock is monotonic, so a change of wall-clock time neither delays nor hastens the next
// poll.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The allocator given to lua_newstate, with ud as the host's Memory. osize means a block size only
// when ptr is non-null, so a new block counts as 0 old bytes.
void *allocate(void *ud, void *ptr, size_t osize, size_t nsize)
{
    auto *memory = static_cast<ScriptHost::Memory *>(ud);
    const size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        memory->used -= old;
        return nullptr;
    }
    // Only growth is tested, so freeing and shrinking always succeed even above the limit. For
    // example, with 255 MiB used and a 256 MiB limit, growing a 1 MiB block to 3 MiB needs 2 MiB
    // more and is refused.
    if (nsize > old && memory->used + (nsize - old) > memory->limit)
        return nullptr; // the engine reports "not enough memory" to the script
    void *block = std::realloc(ptr, nsize);
    if (!block)
        return nullptr;
    // The count changes only after realloc succeeds; on failure the old block stays valid and used
    // is unchanged.
    memory->used = memory->used - old + nsize;
    return block;
}

int panic(lua_State *L)
{
    // Every call into the engine is protected; reaching this is a programming error.
    qFatal("Lua engine error outside a protected call: %s", lua_tostring(L, -1));
    return 0;
}

// The message handler of run's pcall. The halt tag and strings pass through as they are, so run
// can still recognise a halt by identity. Any other error value is turned into text, honouring
// __tostring.
int messageHandler(lua_State *L)
{
    if (lua_touserdata(L, 1) == &kHaltTag || lua_type(L, 1) == LUA_TSTRING)
        return 1;
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

// Text from the engine (messages hold script text, which is Latin-1, and file names, UTF-8).
QString engineText(const char *s, size_t n)
{
    const QByteArray bytes(s, qsizetype(n));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // Invalid UTF-8 falls back to Latin-1, which accepts every byte. So C3 A9 gives "é" as UTF-8,
    // and a lone E9 also gives "é" as Latin-1.
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Script source: UTF-8 when it is valid UTF-8 and every character fits a byte (it then becomes
// the Latin-1 bytes that lines are made of), otherwise the bytes as they are.
QByteArray scriptSource(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return bytes;
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return bytes;
    // For example, "é" stored as C3 A9 becomes the single byte E9, while a file holding "€" keeps
    // its three UTF-8 bytes because U+20AC does not fit a byte.
    return text.toLatin1();
}

// The standard libraries a script gets, made safe: text-only loading, no process exit or
// commands, no console, no native modules. Then the modules the program offers.
const char *kPrelude = R"lua(
local library, basicStrings, userDir = ...
local baseLoad, baseLoadfile = load, loadfile
load = function(chunk, name, mode, env)
  if env == nil then return baseLoad(chunk, name, "t") end
  return baseLoad(chunk, name, "t", env)
end
loadfile = function(file, mode, env)
  if env == nil then return baseLoadfile(file, "t") end
  return baseLoadfile(file, "t", env)
end
dofile = function(file)
  local f = assert(loadfile(file))
  return f()
end
for _, name in ipairs({"exit", "execute", "remove", "rename", "tmpname", "setlocale"}) do
  os[name] = nil
end
package.loadlib = nil
package.cpath = ""
package.path = userDir .. "?.lua;" .. userDir .. "?.pcu"
local searchpath, preload = package.searchpath, package.searchers[1]
package.searchers = { preload, function(name)
  local path, err = searchpath(name, package.path)
  if not path then return "\n\t" .. err end
  local f, e = baseLoadfile(path, "t")
  if not f then error(e, 0) end
  return f, path
end }
package.preload.ScriptDesignOps = function() return library end
local strings = assert(baseLoad(basicStrings, "=BasicStrings", "t"))
package.preload.BasicStrings = function() return strings() end
)lua";

} // namespace

// ---- the engine -------------------------------------------------------------------------------

ScriptHost::ScriptHost(Station &station, QObject *parent) : QObject(parent), m_station(station)
{
    // If the first allocation fails, m_L stays null and every entry point reports the engine as
    // not available.
    m_L = lua_newstate(allocate, &m_memory);
    if (m_L) {
        *static_cast<ScriptHost **>(lua_getextraspace(m_L)) = this;
        lua_atpanic(m_L, panic);
        QString error;
        // Setup runs in protected mode, so a memory error during it is reported here instead of
        // reaching panic.
        if (!protect(setupState, &error)) {
            qWarning("The script engine could not start: %s", qPrintable(error));
            lua_close(m_L);
            m_L = nullptr;
        } else {
            // The hook is set only after setup succeeds, so the prelude is never interrupted by
            // the stop test.
            lua_sethook(m_L, hook, LUA_MASKCOUNT, kHookCount);
        }
    }
    // The host is installed even when the engine failed to start; loads and runs then fail with
    // "not available".
    m_station.setFilter(this);
    m_station.setScriptEvents(this);
}

ScriptHost::~ScriptHost()
{
    // The host detaches only if it is still the one installed, so a filter set later on the
    // station is not removed.
    if (m_station.filter() == this)
        m_station.setFilter(nullptr);
    if (m_station.scriptEvents() == this)
        m_station.setScriptEvents(nullptr);
    if (m_L)
        lua_close(m_L);
}

// This governs later growth only; memory already held above a lowered limit is kept, and it can
// still shrink.
void ScriptHost::setMemoryLimit(size_t bytes) { m_memory.limit = bytes; }

int ScriptHost::setupState(lua_State *L)
{
    ScriptHost *host = hostOf(L);
    // Only these eight libraries are opened; io and debug are not among them.
    static const luaL_Reg libs[] = {
        {LUA_GNAME, luaopen_base},          {LUA_LOADLIBNAME, luaopen_package},
        {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},   {LUA_MATHLIBNAME, luaopen_math},
        {LUA_UTF8LIBNAME, luaopen_utf8},    {LUA_OSLIBNAME, luaopen_os},
    };
    for (const luaL_Reg &lib : libs) {
        // The final 1 also sets each library as a global; the copy left on the stack is popped.
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }

    // The library table: each function a closure over its catalogue index and the table.
    const auto entries = ScriptLibrary::entries();
    // The nine extra hash slots hold Global1..Global9, which resetGlobalsFn sets.
    lua_createtable(L, 0, int(entries.size()) + 9);
    for (int i = 0; i < int(entries.size()); ++i) {
        lua_pushinteger(L, i);
        // Upvalue 2 is the library table itself, which ScriptCall compares with argument 1 to
        // recognise sdo:Name(...) calls.
        lua_pushvalue(L, -2);
        lua_pushcclosure(L, libraryCall, 2);
        lua_setfield(L, -2, entries[size_t(i)].name);
    }
    // A copy goes into the registry, and the original stays on the stack for the prelude call.
    lua_pushvalue(L, -1);
    host->m_libraryRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // One slot per kind and one for utility scripts, made now so that storing never allocates.
    lua_createtable(L, kUtility + 1, 0);
    host->m_chunksRef = luaL_ref(L, LUA_REGISTRYINDEX);

    if (luaL_loadbufferx(L, kPrelude, std::strlen(kPrelude), "=prelude", "t") != LUA_OK)
        return lua_error(L);
    // The stack is now library, prelude. The prelude receives the library, the BasicStrings source
    // and the user directory as its `...`.
    lua_pushvalue(L, -2); // the library
    lua_pushstring(L, ScriptLibrary::basicStrings());
    lua_pushstring(L, host->m_station.store().userDir().toUtf8().constData());
    lua_call(L, 3, 0);
    // Pops the library table created at the start.
    lua_pop(L, 1);
    // Called directly, since it already runs inside the protected call.
    resetGlobalsFn(L);
    return 0;
}

// Runs fn with no arguments or results under lua_pcall and converts any error value to text; error
// may be null.
bool ScriptHost::protect(int (*fn)(lua_State *), QString *error)
{
    if (!m_L || !lua_checkstack(m_L, 4)) {
        if (error)
            *error = QStringLiteral("the script engine is not available");
        return false;
    }
    lua_pushcfunction(m_L, fn);
    if (lua_pcall(m_L, 0, 0, 0) == LUA_OK)
        return true;
    size_t n = 0;
    // A non-string error value (a table, say) gives a null s and the generic text.
    const char *s = lua_tolstring(m_L, -1, &n);
    if (error)
        *error = s ? engineText(s, n) : QStringLiteral("error");
    lua_pop(m_L, 1);
    return false;
}

int ScriptHost::resetGlobalsFn(lua_State *L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, hostOf(L)->m_libraryRef);
    // Index 6 is the digit after "Global", so the loop names Global1 to Global9 and sets each to
    // the integer 0 in the library table.
    char name[] = "Global0";
    for (char n = '1'; n <= '9'; ++n) {
        name[6] = n;
        lua_pushinteger(L, 0);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
    return 0;
}

void ScriptHost::resetGlobals() { protect(resetGlobalsFn); }

int ScriptHost::globalTextFn(lua_State *L)
{
    const int n = int(lua_tointeger(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, hostOf(L)->m_libraryRef);
    lua_getfield(L, -1, ("Global" + std::to_string(n)).c_str());
    // Any value is rendered as text, so an unset field gives "nil" and a boolean gives "true" or
    // "false". The text is the single result.
    luaL_tolstring(L, -1, nullptr);
    return 1;
}

QString ScriptHost::globalText(int n)
{
    // Outside 1..9, or with no engine, the result is the empty string.
    if (!m_L || n < 1 || n > 9 || !lua_checkstack(m_L, 4))
        return {};
    lua_pushcfunction(m_L, globalTextFn);
    lua_pushinteger(m_L, n);
    QString text;
    size_t len = 0;
    // With no handler, a failure leaves the error value as the result; the rc test keeps an error
    // message from being returned as a global's text.
    const int rc = lua_pcall(m_L, 1, 1, 0);
    if (const char *s = lua_tolstring(m_L, -1, &len); rc == LUA_OK && s)
        text = engineText(s, len);
    lua_pop(m_L, 1);
    return text;
}

// Upvalue 1 of a main chunk is its _ENV. Replacing it with a fresh table that reads through
// __index makes the script's own assignments land in that table, while reads fall back to the
// shared globals. Storing the chunk replaces the slot's previous chunk along with its globals.
int ScriptHost::installChunk(lua_State *L)
{
    // 1: the compiled chunk, 2: its slot. Its own globals table, reading through to the shared one.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushglobaltable(L);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    // lua_setupvalue pops the new environment table.
    lua_setupvalue(L, 1, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, hostOf(L)->m_chunksRef);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, lua_tointeger(L, 2));
    return 0;
}

bool ScriptHost::compile(int slot, const QString &path, QString *error)
{
    // Unlike protect, this path writes through error unconditionally, so callers must pass a
    // non-null pointer.
    if (!m_L) {
        *error = QStringLiteral("the script engine is not available");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // The size is tested before reading, so an oversized file is never read into memory; the limit
    // is 8 << 20 = 8,388,608 bytes.
    if (file.size() > kMaxScriptBytes) {
        *error = QStringLiteral("not a script (larger than %1 bytes)").arg(kMaxScriptBytes);
        return false;
    }
    const QByteArray source = scriptSource(file.readAll());
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    // The '@' prefix marks a file name, so the engine's messages read "path:line: text".
    const QByteArray chunkName = '@' + path.toUtf8();
    if (!lua_checkstack(m_L, 4))
        return false;
    // Mode "t" refuses precompiled binary chunks.
    if (luaL_loadbufferx(m_L, source.constData(), size_t(source.size()), chunkName.constData(), "t") !=
        LUA_OK) {
        size_t n = 0;
        const char *s = lua_tolstring(m_L, -1, &n);
        *error = s ? engineText(s, n) : QStringLiteral("cannot be loaded");
        lua_pop(m_L, 1);
        return false;
    }
    // Installing allocates tables, so it runs protected. The stack becomes installChunk, chunk,
    // slot after the insert.
    lua_pushcfunction(m_L, installChunk);
    lua_insert(m_L, -2);
    lua_pushinteger(m_L, slot);
    if (lua_pcall(m_L, 2, 0, 0) != LUA_OK) {
        size_t n = 0;
        const char *s = lua_tolstring(m_L, -1, &n);
        *error = s ? engineText(s, n) : QStringLiteral("cannot be loaded");
        lua_pop(m_L, 1);
        return false;
    }
    return true;
}

ScriptHost::RunResult ScriptHost::run(int slot)
{
    RunResult result;
    if (!m_L || !lua_checkstack(m_L, 4)) {
        result.outcome = RunOutcome::Failed;
        result.error = QStringLiteral("the script engine is not available");
        return result;
    }
    // Nested runs, such as a library call running another script, share one state. Only the
    // outermost run resets the halt flag and the poll clock, so a halt raised deep inside reaches
    // every level.
    if (m_runDepth == 0) {
        m_haltRequested = false;
        m_lastPoll = nowNs();
    }
    ++m_runDepth;
    // base lets settop drop the handler and any error value left behind.
    const int base = lua_gettop(m_L);
    lua_pushcfunction(m_L, messageHandler);
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_chunksRef);
    // A slot never compiled yields nil, and calling it fails as an ordinary error with the outcome
    // Failed.
    lua_rawgeti(m_L, -1, slot);
    lua_remove(m_L, -2);
    // base + 1 is the messageHandler pushed just above base.
    if (lua_pcall(m_L, 0, 0, base + 1) != LUA_OK) {
        // A halt is recognised by the light userdata's address, never by its text, so no script
        // error can pass for one.
        if (lua_touserdata(m_L, -1) == &kHaltTag) {
            result.outcome = RunOutcome::Halted;
        } else {
            result.outcome = RunOutcome::Failed;
            size_t n = 0;
            const char *s = lua_tolstring(m_L, -1, &n);
            result.error = s ? engineText(s, n) : QStringLiteral("error");
        }
    }
    lua_settop(m_L, base);
    if (--m_runDepth == 0) {
        m_haltRequested = false;
        // The outermost run restores the normal count of 10000, undoing the count of 1 that a halt
        // sets.
        lua_sethook(m_L, hook, LUA_MASKCOUNT, kHookCount);
    }
    return result;
}

// ---- halting ----------------------------------------------------------------------------------

void ScriptHost::hook(lua_State *L, lua_Debug *)
{
    // Runs every kHookCount instructions, or after every instruction once a halt is set. Throwing
    // the tag unwinds script code, but a script's pcall could catch it; the count of 1 makes the
    // next instruction throw again.
    bool halt = false;
    {
        halt = hostOf(L)->stopRequested();
    }
    if (halt) {
        lua_pushlightuserdata(L, &kHaltTag);
        lua_error(L);
    }
}

bool ScriptHost::stopRequested()
{
    // requestHalt may set this atomic from another thread.
    if (m_haltRequested)
        return true;
    const qint64 now = nowNs();
    // For example, with the last poll at 0 and now at 15,000,000 ns the result is false at once;
    // from 20,000,000 ns on, the slower checks run.
    if (now - m_lastPoll < kPollNs)
        return false;
    m_lastPoll = now;
    // m_pumping blocks re-entry: events pumped here may run a script whose own hook would pump
    // again. beforeSend, beforeReceive and runUtility test it as well.
    if (m_pumpWhileRunning && !m_pumping) {
        m_pumping = true;
        m_station.pump();
        m_pumping = false;
    }
    // Tested again because the pumped events may have called requestHalt, for example through the
    // Stop button.
    if (m_haltRequested)
        return true;
    // Escape is taken first; the front-end's check is asked only when Escape was not pressed.
    bool stop = m_station.panel().take_escape();
    if (!stop && m_stopCheck)
        stop = m_stopCheck();
    if (stop) {
        // The operator's stop: the transfer in progress stops too, and every script in the
        // chain of calls halts (an error handler of the script cannot keep it going).
        m_station.flags().cancel = true;
        m_haltRequested = true;
        if (m_L)
            lua_sethook(m_L, hook, LUA_MASKCOUNT, 1);
    }
    return m_haltRequested;
}

// ---- loading and the event scripts ------------------------------------------------------------

QString ScriptHost::fileFor(int kind) const
{
    const Profile &p = m_station.profile();
    switch (kind) {
    case Input: return p.InputFilter;
    case Output: return p.OutputFilter;
    case Send: return p.SendEvent;
    case Receive: return p.ReceiveEvent;
    default: return {};
    }
}

// Kinds outside 1..4 are never ready, so the utility slot is never reported.
bool ScriptHost::isReady(int kind) const { return kind >= Input && kind <= Receive && m_ready[size_t(kind)]; }

void ScriptHost::forget(int kind)
{
    if (kind >= Input && kind <= Receive)
        m_ready[size_t(kind)] = false;
}

bool ScriptHost::load_filter(int kind)
{
    // Every flag is cleared first, so a failed or empty load leaves no kind ready.
    m_ready.fill(false);
    clearPrint();
    resetGlobals();
    const QString path = fileFor(kind);
    // A profile with no file for this kind still has its flags, print buffer and globals reset.
    if (path.isEmpty())
        return false;
    QString reason;
    if (!compile(kind, path, &reason)) {
        reportLoadFailure(path, reason);
        return false;
    }
    m_ready[size_t(kind)] = true;
    // The input script runs once on load; a failure is reported as a load failure, but the kind
    // stays ready and true is returned.
    if (kind == Input) {
        // Counted as a filter run, so sends from this run are refused.
        ++m_filterDepth;
        const RunResult r = run(Input);
        --m_filterDepth;
        if (r.outcome == RunOutcome::Failed)
            reportLoadFailure(path, r.error);
    }
    return true;
}

void ScriptHost::beforeSend()
{
    if (m_pumping) {
        // Send was pressed while a script runs: that script holds the station.
        m_station.flags().cancel = true;
        return;
    }
    const Profile &p = m_station.profile();
    // The send script is loaded and run first. Loading the output filter afterwards clears the
    // Send flag, leaving only Output ready for the transfer.
    if (!p.SendEvent.isEmpty() && load_filter(Send)) {
        const RunResult r = run(Send);
        if (r.outcome == RunOutcome::Failed) {
            m_station.flags().cancel = true;
            reportRunError(r.error);
            Q_EMIT transferFailed(r.error);
            return;
        }
    }
    if (!p.OutputFilter.isEmpty())
        load_filter(Output);
}

void ScriptHost::beforeReceive()
{
    // A reception armed while a script pumps events loads and runs no scripts.
    if (m_pumping)
        return;
    const Profile &p = m_station.profile();
    if (!p.ReceiveEvent.isEmpty() && load_filter(Receive)) {
        const RunResult r = run(Receive);
        if (r.outcome == RunOutcome::Failed)
            reportRunError(r.error); // the reception goes on: a server keeps serving
    }
    // Loaded last so that Input is the kind that stays ready; loading it also runs it once.
    if (!p.InputFilter.isEmpty())
        load_filter(Input);
}

ScriptHost::RunResult ScriptHost::runUtility(const QString &path)
{
    RunResult r;
    if (m_pumping) {
        r.outcome = RunOutcome::Failed;
        r.error = QStringLiteral("a script is running");
        return r;
    }
    // Slot 5 replaces the previous utility script; unlike load_filter, this leaves flags, globals
    // and the print buffer alone.
    if (!compile(kUtility, path, &r.error)) {
        reportLoadFailure(path, r.error);
        r.outcome = RunOutcome::Failed;
        return r;
    }
    r = run(kUtility);
    if (r.outcome == RunOutcome::Failed)
        reportRunError(r.error);
    return r;
}

void ScriptHost::reportLoadFailure(const QString &path, const QString &reason)
{
    qWarning("Cannot load %s: %s", qPrintable(path), qPrintable(reason));
    m_station.panel().Mess(QStringLiteral("Script Error"),
                           QStringLiteral("Cannot load ") + path + u'\n' + reason, Panel::MessKind::Warning);
}

void ScriptHost::reportRunError(const QString &message)
{
    qWarning("Script error: %s", qPrintable(message));
    m_station.panel().Mess(QStringLiteral("Script Error"), message, Panel::MessKind::Error);
}

// ---- the filter steps -------------------------------------------------------------------------

bool ScriptHost::filtersOutput() const { return !m_station.profile().OutputFilter.isEmpty(); }

QByteArray ScriptHost::filterOutput(const QByteArray &line)
{
    // The line is stored before the ready test, so an unready filter passes it through unchanged;
    // during a run the script reads and rewrites m_ioLine through the library.
    m_ioLine = line;
    if (!m_ready[Output])
        return m_ioLine;
    ++m_filterDepth;
    const RunResult r = run(Output);
    --m_filterDepth;
    // A halted run still returns the line as the script left it.
    if (r.outcome != RunOutcome::Failed)
        return m_ioLine;
    // Nothing more of this send goes out: not this line, not the program's end.
    m_station.flags().cancel = true;
    m_ready[Output] = false;
    reportRunError(r.error);
    Q_EMIT transferFailed(r.error);
    return {};
}

bool ScriptHost::filtersInput() const { return !m_station.profile().InputFilter.isEmpty(); }

QString ScriptHost::filterInput(const QString &line)
{
    // The script works on Latin-1 bytes; the result is converted back the same way.
    m_ioLine = line.toLatin1();
    if (!m_ready[Input])
        return QString::fromLatin1(m_ioLine);
    ++m_filterDepth;
    const RunResult r = run(Input);
    --m_filterDepth;
    if (r.outcome != RunOutcome::Failed)
        return QString::fromLatin1(m_ioLine);
    inputFailed(r.error);
    return line; // kept as it arrived: nothing received is lost
}

void ScriptHost::inputFailed(const QString &message)
{
    Station &s = m_station;
    m_ready[Input] = false;
    reportRunError(message);
    // lastLine marks the run after the end of the reception, whose failure is reported but cancels
    // nothing.
    if (s.flags().lastLine)
        return; // the run after the end of the reception: the program is complete
    Q_EMIT transferFailed(message);
    // The reception stops: nothing more is read, and the Stop action follows once the line
    // handler has stored this line.
    s.flags().cancel = true;
    // Both timers are stopped so no end-of-reception step runs before the Stop action.
    s.receiver().endOfFileTimer().stop();
    s.receiver().finishedReceivingTimer().stop();
    // Queued so it runs after the current line handler has stored this line; the lambda holds the
    // station by reference and a copy of the message.
    QMetaObject::invokeMethod(
        &s,
        [&s, message] {
            if (s.profile().AutoServe && s.document().lineCount() > 0)
                s.receiver().keepUnsavedProgram(message);
            s.stop_button();
        },
        Qt::QueuedConnection);
}

void ScriptHost::closeScriptFile()
{
    if (m_scriptFile.isOpen())
        m_scriptFile.close();
}

void ScriptHost::appendPrint(const QByteArray &line)
{
    m_print.append(line);
    // A running byte total that library functions read through printBytes.
    m_printBytes += line.size();
}

void ScriptHost::clearPrint()
{
    m_print.clear();
    m_printBytes = 0;
}

// ---- the library's bridge -------------------------------------------------------------------

int ScriptHost::libraryCall(lua_State *L)
{
    // The ScriptCall lives in the inner block, so its destructor runs before lua_error or
    // luaL_error longjmps out. Result and error are copied into host members so they outlive the
    // block.
    ScriptHost *host = hostOf(L);
    int outcome = 0; // 0 done, 1 failed, 2 halted
    {
        // Upvalue 1 is the catalogue index that setupState bound.
        const int index = int(lua_tointeger(L, lua_upvalueindex(1)));
        const LibraryEntry &entry = ScriptLibrary::entries()[size_t(index)];
        const std::vector<ScriptCall::Param> &params = ScriptLibrary::params(index);
        ScriptCall call(L, *host, entry.name, params.data(), int(params.size()));
        // A failed argument conversion skips the entry entirely.
        if (!call.failed())
            entry.run(call);
        // A halt takes precedence over a failure.
        outcome = call.halted() ? 2 : call.failed() ? 1 : 0;
        host->m_result = std::move(call.result());
        host->m_callError = call.error();
    }
    if (outcome == 2) {
        lua_pushlightuserdata(L, &kHaltTag);
        return lua_error(L);
    }
    // "%s" keeps any '%' in the message from being read as a format.
    if (outcome == 1)
        return luaL_error(L, "%s", host->m_callError.constData());
    const ScriptResult &r = host->m_result;
    switch (r.kind) {
    // No value is pushed, so the script sees nil.
    case ScriptResult::None: return 0;
    case ScriptResult::Boolean: lua_pushboolean(L, r.boolean); break;
    case ScriptResult::Integer: lua_pushinteger(L, lua_Integer(r.integer)); break;
    case ScriptResult::Number: lua_pushnumber(L, r.number); break;
    // Pushed with an explicit length, so text holding zero bytes arrives whole.
    case ScriptResult::Text: lua_pushlstring(L, r.text.constData(), size_t(r.text.size())); break;
    }
    return 1;
}

// ---- ScriptCall -------------------------------------------------------------------------------

ScriptCall::ScriptCall(lua_State *L, ScriptHost &host, const char *function, const Param *params, int count)
    : m_L(L), m_host(host), m_function(function)
{
    // sdo:Name(...) passes the library itself first.
    const int first = lua_rawequal(L, 1, lua_upvalueindex(2)) ? 2 : 1;
    // At most kMaxParams arguments are converted, stopping at the first failure; extra script
    // arguments are ignored.
    for (int i = 0; i < count && i < kMaxParams && !m_failed; ++i)
        convert(i, params[i], first + i);
}

Station &ScriptCall::station() { return m_host.m_station; }

void ScriptCall::conversionFailed(int index, const Param &param, const char *why)
{
    static const char *const typeNames[] = {"string", "Integer", "Double"};
    // The message reads as the parameter's name, its 1-based position, the reason, then the type
    // name chosen by param.type; fail prefixes it with the function name.
    fail(QStringLiteral("%1 (argument %2) %3 %4")
             .arg(QString::fromLatin1(param.name))
             .arg(index + 1)
             .arg(QLatin1StringView(why), QLatin1StringView(typeNames[int(param.type)])));
}

void ScriptCall::convert(int index, const Param &param, int luaIndex)
{
    const int type = lua_type(m_L, luaIndex);
    // An argument that is absent and one that is nil both count as missing.
    if (type == LUA_TNONE || type == LUA_TNIL) {
        conversionFailed(index, param, "is missing, expected");
        return;
    }
    if (param.type == Type::Text) {
        if (type == LUA_TSTRING) {
            size_t n = 0;
            const char *s = lua_tolstring(m_L, luaIndex, &n);
            m_text[size_t(index)] = QByteArray(s, qsizetype(n));
        } else if (type == LUA_TNUMBER) {
            // As the script language writes numbers.
            if (lua_isinteger(m_L, luaIndex)) {
                m_text[size_t(index)] = QByteArray::number(qint64(lua_tointeger(m_L, luaIndex)));
            } else {
                char buf[64];
                // For example, 3.0 prints as "3" and becomes "3.0", while "1e+20", "inf" and "nan"
                // are left as they are because of the 'e', 'i' and 'n' tests.
                std::snprintf(buf, sizeof buf, "%.14g", double(lua_tonumber(m_L, luaIndex)));
                QByteArray text(buf);
                if (text.indexOf('.') < 0 && text.indexOf('e') < 0 && text.indexOf('n') < 0 &&
                    text.indexOf('i') < 0)
                    text += ".0";
                m_text[size_t(index)] = text;
            }
        } else if (type == LUA_TBOOLEAN) {
            // Tables, functions and other types fall through to the conversion error.
            m_text[size_t(index)] = lua_toboolean(m_L, luaIndex) ? "true" : "false";
        } else {
            conversionFailed(index, param, "cannot be converted to");
        }
        return;
    }
    int isNumber = 0;
    double value = 0;
    if (type == LUA_TNUMBER || type == LUA_TSTRING)
        value = double(lua_tonumberx(m_L, luaIndex, &isNumber));
    // NaN and infinities are refused for both Double and Integer parameters.
    if (!isNumber || !std::isfinite(value)) {
        conversionFailed(index, param, "cannot be converted to");
        return;
    }
    if (param.type == Type::Number) {
        m_num[size_t(index)] = value;
        return;
    }
    if (lua_isinteger(m_L, luaIndex)) {
        const lua_Integer i = lua_tointeger(m_L, luaIndex);
        // Integers are range-checked exactly, with no trip through double; for example, 2147483648
        // is out of range.
        if (i < INT_MIN || i > INT_MAX) {
            conversionFailed(index, param, "is out of the range of");
            return;
        }
        m_int[size_t(index)] = int(i);
        return;
    }
    // For example, 2.5 gives 2 and 3.5 gives 4. The string "2.5" takes this path too, since
    // lua_isinteger is false for strings.
    const double rounded = std::nearbyint(value); // half to even
    if (rounded < INT_MIN || rounded > INT_MAX) {
        conversionFailed(index, param, "is out of the range of");
        return;
    }
    m_int[size_t(index)] = int(rounded);
}

void ScriptCall::returnBytes(const QByteArray &text)
{
    // Each return call overwrites the kind, so the last one an entry makes decides the value the
    // script receives.
    m_result.kind = ScriptResult::Text;
    m_result.text = text;
}

void ScriptCall::returnBool(bool value)
{
    m_result.kind = ScriptResult::Boolean;
    m_result.boolean = value;
}

void ScriptCall::returnInteger(long long value)
{
    m_result.kind = ScriptResult::Integer;
    m_result.integer = value;
}

void ScriptCall::returnNumber(double value)
{
    m_result.kind = ScriptResult::Number;
    m_result.number = value;
}

void ScriptCall::fail(const QString &message)
{
    m_failed = true;
    // Stored as UTF-8 bytes for luaL_error, for example "Name: count (argument 2) is missing,
    // expected …".
    m_error = (QLatin1StringView(m_function) + QStringLiteral(": ") + message).toUtf8();
}

} // namespace norvane
