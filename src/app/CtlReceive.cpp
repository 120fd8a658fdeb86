#include "CtlReceive.h"

#include "config/ProfileStore.h"
#include "config/UserFiles.h"
#include "document/ProgramDocument.h"
#include "receive/ReceiveEngine.h"
#include "receive/SavedFilesLog.h"
#include "station/HeadlessPanel.h"
#include "station/ProgramFile.h"
#include "station/Station.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace norvane {

namespace {

// How often a server whose port could not be opened tries again (a USB adapter plugged back
// in, a device server that came up).
constexpr int kReopenMs = 10000;

// A station of the headless tool: its own document and status lines, the machine's profile.
struct HeadlessStation
{
    HeadlessPanel panel;
    ProgramDocument doc;
    Station station;

    HeadlessStation(const ProfileStore &store, const QString &machine, FILE *err)
        : panel(err), station(store, panel, doc)
    {
        station.load_language(store.globalString(QStringLiteral("LanguageFile")));
        station.setMachineName(machine);
        station.profile() = store.load(machine, Profile{});
        station.setReady(true);
    }
};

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

    HeadlessStation hs(store, machine, io.err);
    Station &station = hs.station;
    station.profile().AutoServe = false; // one program, whatever the machine's server setting

    CtlInterrupt interrupt;
    QEventLoop loop;
    bool received = false;
    QObject::connect(&station.receiver(), &ReceiveEngine::programReceived, &loop, [&] {
        received = true;
        loop.quit();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (CtlInterrupt::take())
            loop.quit();
    });
    station.receive_command();
    if (!station.portOpen()) {
        ctlPrint(io.err, station.portDevice() + QStringLiteral(": ") + station.portError());
        return 2;
    }
    poll.start(50);
    loop.exec();
    if (!received) {
        station.receiver().cancelReception();
        const QString journal = station.receiver().journal().path();
        if (hs.doc.lineCount() > 0)
            ctlPrint(io.err, QStringLiteral("The lines received so far are in ") + journal);
        return 1;
    }

    const QStringList lines = hs.doc.lines();
    if (outFile.isEmpty()) {
        const QByteArray bytes = ProgramFile::join(lines, "\r\n");
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), io.out);
        std::fflush(io.out);
    } else {
        const FileResult r = ProgramFile::save(outFile, lines, "\r\n");
        if (!r.ok) {
            ctlPrint(io.err, r.error);
            ctlPrint(io.err, QStringLiteral("The program is kept in ") + station.receiver().journal().path());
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
    std::vector<std::unique_ptr<HeadlessStation>> stations;
    for (const QString &machine : args) {
        auto hs = std::make_unique<HeadlessStation>(store, machine, io.err);
        hs->station.useSavedFilesLogs(logs);
        hs->panel.setPrefix([machine]() -> QString {
            return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + machine +
                   QStringLiteral(": ");
        });
        hs->station.receiver().set_auto_serve(true);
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
    reopen.start(kReopenMs);
    loop.exec();
    for (auto &hs : stations) {
        hs->station.flags().closing = true;
        hs->station.flags().cancel = true;
        hs->station.comm_close();
        hs->panel.note(QStringLiteral("Server stopped"));
    }
    return 0;
}

} // namespace norvane
