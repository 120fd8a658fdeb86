#include "CtlReceive.h"

#include "config/ProfileStore.h"
#include "config/UserFiles.h"
#include "receive/AutoServer.h"
#include "receive/ReceiveEngine.h"
#include "receive/SavedFilesLog.h"
#include "send/SendEngine.h"
#include "station/ProgramFile.h"

#include <QDateTime>
#include <QEventLoop>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <memory>

namespace norvane {

namespace {

// How often a server whose port could not be opened, or went away, tries again (a USB adapter
// plugged back in, a device server that came up). NORVANE_REOPEN_MS shortens it for tests.
constexpr int kReopenMs = 10000;

int reopenMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("NORVANE_REOPEN_MS", &ok);
    return ok && ms > 0 ? ms : kReopenMs;
}

} // namespace

int ctlReceive(const QStringList &args, const CtlIo &io)
{
    if (args.isEmpty() || args.size() > 2) {
        ctlPrint(io.err, QStringLiteral("usage: norvanectl receive MACHINE [OUTFILE]"));
        return 64;
    }
    const QString machine = args[0];
    const QString outFile = args.value(1);
    const ProfileStore store(UserFiles::directory());
    if (!ctlRequireMachine(store, machine, io))
        return 2;

    // Set up quietly, and ready (a port that fails later is reported as in the window).
    const auto hs = std::make_unique<CtlStation>(store, machine, std::make_unique<HeadlessPanel>(io.err));
    Station &station = hs->station;
    station.setReady(true);
    station.profile().AutoServe = false; // one program, whatever the machine's server setting

    // Ctrl+C and a termination request (a service manager, a kill) end the same way: the
    // lines received so far stay in the journal, which is named.
    CtlInterrupt interrupt(true);
    QEventLoop loop;
    bool received = false;
    QString lost;
    QObject::connect(&station.receiver(), &ReceiveEngine::programReceived, &loop, [&] {
        received = true;
        loop.quit();
    });
    QObject::connect(&station, &Station::portLost, &loop, [&](const QString &why) {
        lost = why;
        loop.quit();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (CtlInterrupt::take())
            loop.quit();
    });
    // An input script that fails stops the reception: it ends as Ctrl+C ends it.
    QObject::connect(&hs->scripts, &ScriptHost::transferFailed, &loop, &QEventLoop::quit);
    station.receive_command();
    if (!station.portOpen()) {
        ctlPrint(io.err, station.portDevice() + QStringLiteral(": ") + station.portError());
        return 2;
    }
    poll.start(50);
    loop.exec();
    const RecoveryJournal &journal = station.receiver().journal();
    if (!lost.isEmpty()) {
        // The status line said it already; the exit code and this line are for scripts.
        if (hs->doc.lineCount() > 0)
            ctlPrint(io.err, QStringLiteral("The lines received so far are in ") + journal.path());
        return 2;
    }
    if (!received) {
        station.clear_command();
        if (hs->doc.lineCount() > 0)
            ctlPrint(io.err, QStringLiteral("The lines received so far are in ") + journal.path());
        return 1;
    }

    const QStringList lines = hs->doc.lines();
    const QString kept =
        QStringLiteral("The program is kept in ") + journal.path() +
        (journal.complete() ? QString() : QStringLiteral(" (incomplete: ") + journal.error() + u')');
    if (outFile.isEmpty()) {
        const QByteArray bytes = ProgramFile::join(lines, "\r\n");
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), io.out) != size_t(bytes.size()) ||
            std::fflush(io.out) != 0) {
            ctlPrint(io.err, QStringLiteral("norvanectl: cannot write the program to the output"));
            ctlPrint(io.err, kept);
            return 2;
        }
    } else {
        const FileResult r = ProgramFile::save(outFile, lines, "\r\n");
        if (!r.ok) {
            ctlPrint(io.err, r.error);
            ctlPrint(io.err, kept);
            return 2;
        }
    }
    // The program is safe in its file or with the caller: the journal has done its work.
    station.receiver().discardJournal();
    return 0;
}

namespace {

volatile std::sig_atomic_t g_reload = 0;
extern "C" void onReloadSignal(int) { g_reload = 1; }

// SIGHUP asks the server to reload DNC.ini, for the life of the guard.
class ReloadSignal
{
public:
    ReloadSignal()
    {
        g_reload = 0;
        struct sigaction sa
        {
        };
        sa.sa_handler = onReloadSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGHUP, &sa, &m_previous);
    }
    ~ReloadSignal() { sigaction(SIGHUP, &m_previous, nullptr); }
    ReloadSignal(const ReloadSignal &) = delete;
    ReloadSignal &operator=(const ReloadSignal &) = delete;
    static bool take()
    {
        if (!g_reload)
            return false;
        g_reload = 0;
        return true;
    }

private:
    struct sigaction m_previous
    {
    };
};

// One machine of the server. Its station (profile, link, timers, engines) is made in this thread
// and lives there with its own event loop, so that a transfer on one machine never waits inside
// another machine's send loop; the machines share only the saved-files log (which has its own
// lock) and the error stream (written a whole line at a time).
class ServedMachine : public QThread
{
public:
    ServedMachine(ProfileStore store, QString machine, SavedFilesLogs &logs, FILE *err)
        : m_store(std::move(store)), m_machine(std::move(machine)), m_logs(logs), m_err(err)
    {
    }

    // Asks the station to load its profile from DNC.ini again (from any thread), as soon as no
    // transfer is in progress: a send, a program arriving or a save waiting for its program go
    // on with the settings they started with.
    void reload()
    {
        const QMutexLocker lock(&m_mutex);
        if (m_station)
            QMetaObject::invokeMethod(
                m_station, [this] { reloadWhenIdle(); }, Qt::QueuedConnection);
    }

    // Asks the station to stop (from any thread): a transfer in progress stops at its next test
    // and the thread's event loop ends; wait() for the thread afterwards.
    void stop()
    {
        const QMutexLocker lock(&m_mutex);
        m_stopRequested = true;
        if (m_station)
            QMetaObject::invokeMethod(
                m_station, [this] { endStation(); }, Qt::QueuedConnection);
    }

protected:
    void run() override
    {
        const QString machine = m_machine;
        CtlStation hs(m_store, machine, std::make_unique<HeadlessPanel>(m_err));
        Station &station = hs.station;
        station.setReady(true);
        station.useSavedFilesLogs(m_logs);
        hs.panel->setPrefix([machine]() -> QString {
            return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + machine +
                   QStringLiteral(": ");
        });
        station.set_auto_serve(true);
        // A port that could not be opened, or went away, is tried again now and then.
        QTimer reopen;
        QObject::connect(&reopen, &QTimer::timeout, &station, [&station] {
            if (!station.portOpen() && !station.flags().sending)
                station.receive_command();
        });
        bool stopNow = false;
        {
            const QMutexLocker lock(&m_mutex);
            m_station = &station;
            stopNow = m_stopRequested;
        }
        if (!stopNow) {
            station.receive_command();
            reopen.start(reopenMs());
            exec();
        }
        {
            const QMutexLocker lock(&m_mutex);
            m_station = nullptr;
        }
        reopen.stop();
        station.begin_closing();
        station.comm_close();
        hs.panel->note(QStringLiteral("Server stopped"));
    }

private:
    // In the station's thread.
    void reloadWhenIdle()
    {
        Station *s = m_station;
        if (!s)
            return;
        const bool busy = s->flags().sending || s->sender().busy() || !s->receiver().lineBuffer().isEmpty() ||
                          s->document().lineCount() > 0 || s->autoServer().savePending();
        if (busy) {
            QTimer::singleShot(500, s, [this] { reloadWhenIdle(); });
            return;
        }
        if (!s->store().hasMachine(m_machine)) {
            s->panel().note(QStringLiteral("Not in DNC.ini any more: served with the settings it had"));
            return;
        }
        // As at the start: the language and the profile, auto serve on, the port opened again
        // with the new line settings, waiting for the next command.
        for (const QString &w : s->load_machine_quietly(m_machine))
            s->panel().note(w);
        s->set_auto_serve(true);
        s->close_port();
        s->receive_command();
        s->panel().note(QStringLiteral("Settings reloaded"));
    }

    // In the station's thread: a send or reception loop finds the cancel flag at its next test
    // and unwinds; the event loop ends once it has.
    void endStation()
    {
        if (m_station)
            m_station->begin_closing();
        quit();
    }

    const ProfileStore m_store;
    const QString m_machine;
    SavedFilesLogs &m_logs;
    FILE *const m_err;
    QMutex m_mutex;
    Station *m_station = nullptr;
    bool m_stopRequested = false;
};

} // namespace

int ctlServe(const QStringList &named, const CtlIo &io)
{
    const ProfileStore store(UserFiles::directory());
    if (named.isEmpty() && !ctlRequireIni(store, io))
        return 2;
    // Without machines on the command line, the [Serve] section of DNC.ini names them.
    const QStringList args = named.isEmpty() ? store.serveMachines() : named;
    if (args.isEmpty()) {
        ctlPrint(io.err,
                 QStringLiteral("usage: norvanectl serve MACHINE [MACHINE...] (or [Serve] Machines= in ") +
                     store.iniPath() + u')');
        return 64;
    }
    for (const QString &machine : args)
        if (!ctlRequireMachine(store, machine, io))
            return 2;
    // Two stations of one machine would share its port and its recovery journal.
    for (qsizetype i = 0; i < args.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
            if (args[i].compare(args[j], Qt::CaseInsensitive) == 0) {
                ctlPrint(io.err, QStringLiteral("norvanectl: machine \"%1\" is named twice").arg(args[i]));
                return 64;
            }

    // One saved-files log for every machine of the server, so "(L*)" lists every save.
    SavedFilesLogs logs;
    std::vector<std::unique_ptr<ServedMachine>> machines;
    for (const QString &machine : args)
        machines.push_back(std::make_unique<ServedMachine>(store, machine, logs, io.err));

    CtlInterrupt interrupt(true);
    ReloadSignal reloadSignal;
    for (auto &m : machines)
        m->start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (CtlInterrupt::take())
            loop.quit();
        // SIGHUP: every machine takes its settings from DNC.ini again once it is idle.
        if (ReloadSignal::take()) {
            ctlPrint(io.err, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                                 QStringLiteral("Reloading ") + store.iniPath());
            for (auto &m : machines)
                m->reload();
        }
    });
    poll.start(100);
    loop.exec();
    for (auto &m : machines)
        m->stop();
    for (auto &m : machines)
        m->wait();
    return 0;
}

} // namespace norvane
