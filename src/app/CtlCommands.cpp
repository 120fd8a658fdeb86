/*
 * Runs the norvanectl commands. runCtl picks a command from the first argument; small commands run
 * here and the rest go to their own handlers. CtlStation builds a station with a headless panel
 * around one machine's profile. CtlInterrupt installs a signal handler that sets one shared flag,
 * which long runs poll through pending or take. Exit codes are 0 for success, 2 for a missing file
 * or machine, and 64 for usage.
 */
#include "CtlCommands.h"
#include "CtlPrint.h"
#include "CtlRenumber.h"

#include "CtlExternal.h"
#include "CtlReceive.h"
#include "CtlSend.h"

#include "config/IniFile.h"
#include "config/ProfileStore.h"
#include "config/UserFiles.h"
#include "i18n/TextTable.h"
#include "nctext/Evaluator.h"

#include <QFileInfo>

#include <csignal>

namespace norvane {

namespace {

int usage(const CtlIo &io)
{
    // Every path that cannot match a command ends here, so usage text and the code 64 come
    // together.
    ctlPrint(io.err, QStringLiteral(
                         "usage: norvanectl COMMAND [ARGS]\n"
                         "  machines                 list the machines of DNC.ini\n"
                         "  profile MACHINE          print a machine's settings as loaded\n"
                         "  eval EXPRESSION          evaluate an expression: value<TAB>status\n"
                         "  renumber MACHINE FILE [-i]  renumber a program (stdout, or in place with -i)\n"
                         "  send MACHINE FILE [--dry-run]\n"
                         "                           send FILE to MACHINE (dry run: the bytes to stdout)\n"
                         "  receive MACHINE [OUTFILE] receive one program (to stdout without OUTFILE)\n"
                         "  serve MACHINE [MACHINE...]  auto serve the machines until Ctrl+C\n"
                         "  ports                    list the ports: COMn<TAB>device<TAB>hint\n"
                         "  print MACHINE FILE --pdf OUT.pdf [--columns N]\n"
                         "                           render the printed pages of FILE as PDF\n"
                         "  script FILE [MACHINE]    run a utility script once and print its print buffer\n"
                         "  drip MACHINE             drip-feed the sibling program's program to MACHINE\n"
                         "  send-binary MACHINE FILE send FILE byte for byte (8N1, no handshake)\n"
                         "  receive-binary MACHINE FILE  receive bytes into FILE until Ctrl+C"));
    return 64;
}

int cmdMachines(const ProfileStore &store, const CtlIo &io)
{
    if (!ctlRequireIni(store, io))
        return 2;
    for (const QString &m : store.machines())
        ctlPrint(io.out, m);
    return 0;
}

int cmdProfile(const ProfileStore &store, const QString &machine, const CtlIo &io)
{
    if (!ctlRequireIni(store, io))
        return 2;
    const CtlStation ctl(store, machine, std::make_unique<HeadlessPanel>(io.err));
    ctlPrintWarnings(machine, ctl.warnings, io);
    const Profile &p = ctl.station.profile();
    // Prints one NAME=value line for each profile key, after the loading warnings have gone to
    // stderr.
    for (const ProfileKey &key : profileKeys())
        ctlPrint(io.out, QLatin1StringView(key.name) + u'=' + profileValueText(p, key));
    return 0;
}

int cmdEval(const QString &expression, const CtlIo &io)
{
    const Evaluation e = evaluateWithStatus(expression);
    char value[64];
    // A negative zero is printed as 0. Fifteen significant digits: 1/3 prints 0.333333333333333,
    // then a tab and the status as a number.
    std::snprintf(value, sizeof value, "%.15g", e.value == 0 ? 0.0 : e.value);
    ctlPrint(io.out, QString::fromLatin1(value) + u'\t' + QString::number(e.status));
    return 0;
}

// script FILE [MACHINE]: the script runs once with the machine's profile (without one: the
// default profile); its print buffer goes to stdout. Exit 0, 1 when halted by Ctrl+C or the
// script's Stop, 2 when it could not be loaded or failed, 64 usage.
int cmdScript(const ProfileStore &store, const QStringList &args, const CtlIo &io)
{
    if (args.isEmpty() || args.size() > 2) {
        ctlPrint(io.err, QStringLiteral("usage: norvanectl script FILE [MACHINE]"));
        return 64;
    }
    const QString machine = args.value(1);
    if (!machine.isEmpty() && !ctlRequireMachine(store, machine, io))
        return 2;
    CtlStation ctl(store, machine, std::make_unique<HeadlessPanel>(io.err));
    ctlPrintWarnings(machine, ctl.warnings, io);
    // The handler is installed before the script starts, so Ctrl+C sets the flag that the
    // station's stop check reads.
    const CtlInterrupt interrupt;
    const ScriptHost::RunResult r = ctl.scripts.runUtility(args[0]);
    for (const QByteArray &line : ctl.scripts.printBuffer()) {
        std::fwrite(line.constData(), 1, size_t(line.size()), io.out);
        std::fputc('\n', io.out);
    }
    std::fflush(io.out);
    ctl.station.comm_close();
    if (r.outcome == ScriptHost::RunOutcome::Failed)
        return 2;
    // A halt counts as 1 only when the cancel flag is set; a halt without it exits 0.
    return r.outcome == ScriptHost::RunOutcome::Halted && ctl.station.flags().cancel ? 1 : 0;
}

} // namespace

namespace {
// Written only by the signal handler and read or cleared by CtlInterrupt; sig_atomic_t keeps that
// access well defined inside a handler.
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void onCtlInterrupt(int) { g_interrupted = 1; }
// The actions in place before a CtlInterrupt, restored by its destructor.
struct sigaction g_previousInt
{
}, g_previousTerm{};
} // namespace

void ctlPrint(FILE *f, const QString &text) { HeadlessPanel::writeLine(f, text.toUtf8()); }

bool ctlRequireIni(const ProfileStore &store, const CtlIo &io)
{
    if (store.iniExists())
        return true;
    TextTable texts;
    ctlPrint(io.err, texts.get(T_CANT_FIND_INI_FILE) + u' ' + store.iniPath());
    return false;
}

bool ctlRequireMachine(const ProfileStore &store, const QString &machine, const CtlIo &io)
{
    // The ini file is checked first, so a missing file is reported before an unknown machine.
    if (!ctlRequireIni(store, io))
        return false;
    if (store.hasMachine(machine))
        return true;
    ctlPrint(io.err, QStringLiteral("No machine \"%1\" in %2").arg(machine, store.iniPath()));
    return false;
}

void ctlPrintWarnings(const QString &machine, const QStringList &warnings, const CtlIo &io)
{
    for (const QString &w : warnings)
        ctlPrint(io.err, machine + QStringLiteral(": ") + w);
}

// The station is built over *panel and doc, so those members must be initialized before station.
CtlStation::CtlStation(const ProfileStore &store, const QString &machine, std::unique_ptr<HeadlessPanel> p)
    : panel(std::move(p)), station(store, *panel, doc)
{
    warnings = station.load_machine_quietly(machine);
    // pending reads the flag without clearing it, so every later stop check still sees the
    // interrupt.
    scripts.setStopCheck([] { return CtlInterrupt::pending(); });
}

CtlInterrupt::CtlInterrupt(bool alsoTerminate) : m_terminate(alsoTerminate)
{
    // A flag left from an earlier interrupt is cleared, so it cannot stop the new run.
    g_interrupted = 0;
    struct sigaction sa
    {
    };
    // The sigaction is zero-initialized, so no flags are set and the handler blocks no other
    // signals.
    sa.sa_handler = onCtlInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &g_previousInt);
    // SIGTERM is caught only when the caller asks for it; otherwise its default action stays.
    if (m_terminate)
        sigaction(SIGTERM, &sa, &g_previousTerm);
}

CtlInterrupt::~CtlInterrupt()
{
    sigaction(SIGINT, &g_previousInt, nullptr);
    if (m_terminate)
        sigaction(SIGTERM, &g_previousTerm, nullptr);
}

// Reads the interrupt and clears it, so each interrupt is reported once.
bool CtlInterrupt::take()
{
    if (!g_interrupted)
        return false;
    g_interrupted = 0;
    return true;
}

bool CtlInterrupt::pending() { return g_interrupted != 0; }

int runCtl(const QStringList &args, const CtlIo &io)
{
    if (args.isEmpty())
        return usage(io);
    const QString cmd = args.first();
    // The store is opened from the user directory before dispatch, even for commands that never
    // read it.
    const ProfileStore store(UserFiles::directory());
    // machines, profile, eval and ports check their argument count here. The other commands pass
    // the rest to their handlers, which check it themselves.
    if (cmd == QLatin1StringView("machines") && args.size() == 1)
        return cmdMachines(store, io);
    if (cmd == QLatin1StringView("profile") && args.size() == 2)
        return cmdProfile(store, args[1], io);
    if (cmd == QLatin1StringView("eval") && args.size() >= 2)
        return cmdEval(args.mid(1).join(u' '), io);
    if (cmd == QLatin1StringView("renumber"))
        return ctlRenumber(args.mid(1), io);
    if (cmd == QLatin1StringView("send"))
        return ctlSend(args.mid(1), io);
    if (cmd == QLatin1StringView("receive"))
        return ctlReceive(args.mid(1), io);
    if (cmd == QLatin1StringView("serve"))
        return ctlServe(args.mid(1), io);
    if (cmd == QLatin1StringView("ports") && args.size() == 1)
        return ctlPorts(io);
    if (cmd == QLatin1StringView("print"))
        return ctlPrintPdf(args.mid(1), io);
    if (cmd == QLatin1StringView("script"))
        return cmdScript(store, args.mid(1), io);
    if (cmd == QLatin1StringView("drip"))
        return ctlDrip(args.mid(1), io);
    if (cmd == QLatin1StringView("send-binary"))
        return ctlSendBinary(args.mid(1), io);
    if (cmd == QLatin1StringView("receive-binary"))
        return ctlReceiveBinary(args.mid(1), io);
    return usage(io);
}

} // namespace norvane
