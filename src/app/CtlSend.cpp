#include "CtlSend.h"

#include "config/ProfileStore.h"
#include "config/UserFiles.h"
#include "send/SendEngine.h"
#include "serial/MemoryLink.h"
#include "serial/PortList.h"
#include "station/Clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ctlPrint(io.err, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return 3;
    }
    // The file's lines as the editor holds them: Latin-1, CR LF or LF, no empty line after
    // the final line end. Made from the bytes line by line: a large program is not held a
    // second time as one text.
    const QByteArray bytes = file.readAll();
    file.close();
    QStringList lines;
    lines.reserve(bytes.count('\n') + 1);
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        qsizetype length = end - start;
        if (length > 0 && bytes.at(end - 1) == '\r')
            --length;
        lines.append(QString::fromLatin1(bytes.constData() + start, length));
        start = end + 1;
    }
    VirtualClock dryClock;          // outlive the station that uses them
    MemoryLink *memory = nullptr;
    CtlStation ctl(store, machine, std::make_unique<SendPanel>(io.err, dryRun));
    ctlPrintWarnings(machine, ctl.warnings, io);
    ctl.doc.setLines(lines);
    lines.clear();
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
        station.setLinkFactory([&memory, &bytes](const QString &device) {
            auto l = std::make_unique<MemoryLink>(device);
            l->reserve(bytes.size() + bytes.size() / 16 + 64); // about what the tape takes
            memory = l.get();
            return l;
        });
        station.sender().loopTimer().setInterval(0);
    }

    CtlInterrupt interrupt;
    int outcome = -1;
    QEventLoop loop;
    QObject::connect(&station, &Station::sendEnded, &loop, [&](int o) {
        outcome = o;
        loop.quit();
    });
    station.send_command();
    if (!dryRun && !station.portOpen()) {
        ctlPrint(io.err, station.portDevice() + QStringLiteral(": ") + station.portError());
        return 2;
    }
    if (outcome < 0) {
        // Waiting for the machine's start, or a by-line send: run until the send ends. Ctrl+C
        // while nothing is being written stops the wait.
        QTimer interruptPoll;
        QObject::connect(&interruptPoll, &QTimer::timeout, &loop, [&] {
            if (!station.sendLoopRunning() && CtlInterrupt::take()) {
                station.stop_command();
                panel.HeadlessPanel::note(station.tr(T_SEND_CANCELLED));
                outcome = SendEngine::CancelledOutcome;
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
    switch (outcome) {
    case SendEngine::Finished:
        return 0;
    case SendEngine::CancelledOutcome:
        return 1;
    default:
        return 2;
    }
}

int ctlPorts(const CtlIo &io)
{
    for (const PortEntry &e : PortList::get_com_ports(UserFiles::directory())) {
        const QString number = e.number > 0 ? QStringLiteral("COM") + QString::number(e.number) : QStringLiteral("-");
        ctlPrint(io.out, number + u'\t' + e.device + u'\t' + e.hint);
    }
    return 0;
}

} // namespace norvane
