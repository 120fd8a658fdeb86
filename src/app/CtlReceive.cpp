#include "CtlReceive.h"

#include "config/ProfileStore.h"
#include "config/UserFiles.h"
#include "receive/ReceiveEngine.h"
#include "receive/SavedFilesLog.h"
#include "station/ProgramFile.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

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

// A station of the headless tool that serves or receives: set up quietly, and ready (a port
// that fails later is reported as it would be in the window).
std::unique_ptr<CtlStation> receivingStation(const ProfileStore &store, const QString &machine, FILE *err)
{
    auto ctl = std::make_unique<CtlStation>(store, machine, std::make_unique<HeadlessPanel>(err));
    ctl->station.setReady(true);
    return ctl;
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

    const std::unique_ptr<CtlStation> hs = receivingStation(store, machine, io.err);
    Station &station = hs->station;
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

int ctlServe(const QStringList &args, const CtlIo &io)
{
    if (args.isEmpty()) {
        ctlPrint(io.err, QStringLiteral("usage: norvanectl serve MACHINE [MACHINE...]"));
        return 64;
    }
    const ProfileStore store(UserFiles::directory());
    for (const QString &machine : args)
        if (!ctlRequireMachine(store, machine, io))
            return 2;

    // One saved-files log for every machine of the server, so "(L*)" lists every save.
    SavedFilesLogs logs;
    std::vector<std::unique_ptr<CtlStation>> stations;
    for (const QString &machine : args) {
        auto hs = receivingStation(store, machine, io.err);
        hs->station.useSavedFilesLogs(logs);
        hs->panel->setPrefix([machine]() -> QString {
            return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + machine +
                   QStringLiteral(": ");
        });
        hs->station.set_auto_serve(true);
        stations.push_back(std::move(hs));
    }

    CtlInterrupt interrupt(true);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (CtlInterrupt::take())
            loop.quit();
    });
    QTimer reopen;
    QObject::connect(&reopen, &QTimer::timeout, &loop, [&] {
        for (auto &hs : stations)
            if (!hs->station.portOpen() && !hs->station.flags().sending)
                hs->station.receive_command();
    });
    for (auto &hs : stations)
        hs->station.receive_command();
    poll.start(100);
    reopen.start(reopenMs());
    loop.exec();
    for (auto &hs : stations) {
        hs->station.begin_closing();
        hs->station.comm_close();
        hs->panel->note(QStringLiteral("Server stopped"));
    }
    return 0;
}

} // namespace norvane
