#include "CtlSend.h"

#include "config/ProfileStore.h"
#include "config/UserFiles.h"
#include "document/ProgramDocument.h"
#include "send/SendEngine.h"
#include "serial/MemoryLink.h"
#include "serial/PortList.h"
#include "station/Clock.h"
#include "station/HeadlessPanel.h"
#include "station/Station.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <optional>

namespace norvane {

namespace {

// The headless panel of a send: Ctrl+C works as the Escape key; a dry run shows only its
// message boxes (no port is involved, so port texts would mislead).
class SendPanel : public HeadlessPanel
{
public:
    SendPanel(FILE *err, bool dryRun) : HeadlessPanel(err), m_dryRun(dryRun) {}
    void note(const QString &text) override
    {
        if (!m_dryRun)
            HeadlessPanel::note(text);
    }
    bool take_escape() override { return CtlInterrupt::take(); }

private:
    bool m_dryRun;
};

} // namespace

int ctlSend(const QStringList &args, const CtlIo &io)
{
    QStringList rest = args;
    const bool dryRun = rest.removeAll(QStringLiteral("--dry-run")) > 0;
    if (rest.size() != 2) {
        ctlPrint(io.err, QStringLiteral("usage: norvanectl send MACHINE FILE [--dry-run]"));
        return 64;
    }
    const QString machine = rest[0];
    const QString path = rest[1];

    ProfileStore store(UserFiles::directory());
    if (!ctlRequireMachine(store, machine, io))
        return 2;
    VirtualClock dryClock; // outlive the station that uses them
    MemoryLink *memory = nullptr;
    CtlStation ctl(store, machine, std::make_unique<SendPanel>(io.err, dryRun));
    // The file's lines as the editor holds them: the same document, loaded by the same rule.
    // A read that fails part way sends nothing rather than a program cut short.
    QString readError;
    if (!ctl.doc.loadFile(path, &readError)) {
        ctlPrint(io.err, QStringLiteral("%1: %2").arg(path, readError));
        return 3;
    }
    ctlPrintWarnings(machine, ctl.warnings, io);
    Station &station = ctl.station;
    HeadlessPanel &panel = *ctl.panel;
    Profile &p = station.profile();
    p.SelectStart = false;
    p.AutoServe = false;

    if (dryRun) {
        // Every wait is satisfied at once and nothing pauses: the bytes are what matters.
        p.WaitForSignal = false;
        p.PunchWait = 0;
        p.usbConverter = false;
        station.setClock(&dryClock);
        const qint64 programBytes = QFileInfo(path).size();
        station.setLinkFactory([&memory, programBytes](const QString &device) {
            auto l = std::make_unique<MemoryLink>(device);
            l->reserve(programBytes + programBytes / 16 + 64); // about what the tape takes
            memory = l.get();
            return l;
        });
        station.sender().loopTimer().setInterval(0);
    }

    CtlInterrupt interrupt;
    std::optional<SendOutcome> outcome;
    QEventLoop loop;
    QObject::connect(&station, &Station::sendEnded, &loop, [&](SendOutcome o) {
        outcome = o;
        loop.quit();
    });
    station.send_command();
    if (!dryRun && !station.portOpen()) {
        ctlPrint(io.err, station.portDevice() + QStringLiteral(": ") + station.portError());
        return 2;
    }
    if (!outcome) {
        // Waiting for the machine's start, or a by-line send: run until the send ends. Ctrl+C
        // while nothing is being written stops the wait.
        QTimer interruptPoll;
        QObject::connect(&interruptPoll, &QTimer::timeout, &loop, [&] {
            if (!station.sendLoopRunning() && CtlInterrupt::take()) {
                station.stop_command();
                panel.HeadlessPanel::note(station.tr(T_SEND_CANCELLED));
                outcome = SendOutcome::Cancelled;
                loop.quit();
            }
        });
        interruptPoll.start(50);
        loop.exec();
    }
    if (dryRun && memory) {
        const QByteArray &wire = memory->written();
        std::fwrite(wire.constData(), 1, size_t(wire.size()), io.out);
        std::fflush(io.out);
    }
    switch (outcome.value_or(SendOutcome::WriteFailed)) {
    case SendOutcome::Finished: return 0;
    case SendOutcome::Cancelled: return 1;
    default: return 2;
    }
}

int ctlPorts(const CtlIo &io)
{
    for (const PortEntry &e : PortList::get_com_ports(UserFiles::directory())) {
        const QString number =
            e.number > 0 ? QStringLiteral("COM") + QString::number(e.number) : QStringLiteral("-");
        ctlPrint(io.out, number + u'\t' + e.device + u'\t' + e.hint);
    }
    return 0;
}

} // namespace norvane
