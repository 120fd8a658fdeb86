/*
 * Runs the drip, send-binary and receive-binary commands on one shared setup. commandStation
 * checks the argument count and the machine, builds a CtlStation whose panel reads Ctrl+C as
 * Escape, and turns AutoServe off. Each command then holds a CtlInterrupt that also catches
 * SIGTERM while its transfer runs. The binary commands turn the transfer's outcome into an exit
 * code through binaryExit, while drip waits in a local event loop for the station's sendEnded
 * signal.
 */
#include "CtlExternal.h"

#include "config/ProfileStore.h"
#include "config/UserFiles.h"
#include "external/BinaryTransfer.h"
#include "send/SendEngine.h"

#include <QEventLoop>
#include <QTimer>

#include <optional>

namespace norvane {

namespace {

// Ctrl+C (and SIGTERM where asked) works as the Escape key.
class InterruptPanel : public HeadlessPanel
{
public:
    using HeadlessPanel::HeadlessPanel;
    // The transfer code asks for Escape, and CtlInterrupt::take clears the flag, so each Ctrl+C is
    // seen once.
    bool take_escape() override { return CtlInterrupt::take(); }
};

// The station of a command whose arguments are the machine and `count - 1` more; null, with the
// exit code in `code`, for a wrong argument count (64) or an unknown machine (2).
std::unique_ptr<CtlStation> commandStation(const QStringList &args, qsizetype count, const char *usage,
                                           const CtlIo &io, int *code)
{
    // args[0] is the machine, so drip passes a count of 1 and the binary commands pass 2 (machine
    // and FILE).
    if (args.size() != count) {
        ctlPrint(io.err, QLatin1StringView(usage));
        *code = 64;
        return nullptr;
    }
    const ProfileStore store(UserFiles::directory());
    if (!ctlRequireMachine(store, args[0], io)) {
        *code = 2;
        return nullptr;
    }
    auto ctl = std::make_unique<CtlStation>(store, args[0], std::make_unique<InterruptPanel>(io.err));
    ctlPrintWarnings(args[0], ctl->warnings, io);
    // With serving off, the station does only this command's own transfer, whatever the machine's
    // section sets.
    ctl->station.profile().AutoServe = false;
    return ctl;
}

int portFailure(Station &station, const CtlIo &io)
{
    ctlPrint(io.err, station.portDevice() + QStringLiteral(": ") + station.portError());
    return 2;
}

int binaryExit(BinaryTransfer::Outcome outcome, Station &station, const CtlIo &io)
{
    switch (outcome) {
    case BinaryTransfer::Outcome::Finished: return 0;
    case BinaryTransfer::Outcome::Cancelled: return 1;
    // The device and error line is printed only when the station records a port failure; otherwise
    // the exit is 2 with no line.
    case BinaryTransfer::Outcome::PortError: return station.portFailed() ? portFailure(station, io) : 2;
    case BinaryTransfer::Outcome::FileError:
    case BinaryTransfer::Outcome::NotStarted: return 3;
    }
    // Reached only for a value outside the listed enumerators.
    return 2;
}

} // namespace

int ctlDrip(const QStringList &args, const CtlIo &io)
{
    int code = 0;
    const std::unique_ptr<CtlStation> ctl =
        commandStation(args, 1, "usage: norvanectl drip MACHINE", io, &code);
    if (!ctl)
        return code;
    Station &station = ctl->station;

    // true, so SIGTERM ends the wait the same way Ctrl+C does.
    CtlInterrupt interrupt(true);
    std::optional<SendOutcome> outcome;
    QEventLoop loop;
    // Connected before the send starts, because sendEnded may already be emitted inside
    // dnc_from_vistaro; in that case outcome is set and the loop below is skipped.
    QObject::connect(&station, &Station::sendEnded, &loop, [&](SendOutcome o) {
        outcome = o;
        loop.quit();
    });
    const bool started = station.dnc_from_vistaro();
    // The port is checked before `started`, so a port that failed to open is reported with its
    // device and error instead of a bare exit 2.
    if (!station.portOpen())
        return portFailure(station, io);
    if (!started)
        return 2; // the sibling is missing or failed (told on stderr)
    if (!outcome) {
        // Waiting for the machine's start: Ctrl+C withdraws the wait.
        QTimer interruptPoll;
        QObject::connect(&interruptPoll, &QTimer::timeout, &loop, [&] {
            // The flag is taken here only while no send loop runs, that is while waiting for the
            // machine to start; during sending, the panel's take_escape takes it instead.
            if (!station.sendLoopRunning() && CtlInterrupt::take()) {
                station.stop_command();
                ctl->panel->HeadlessPanel::note(station.tr(T_SEND_CANCELLED));
                outcome = SendOutcome::Cancelled;
                loop.quit();
            }
        });
        interruptPoll.start(50);
        loop.exec();
    }
    // A loop that ended without an outcome counts as a write failure, exit 2.
    switch (outcome.value_or(SendOutcome::WriteFailed)) {
    case SendOutcome::Finished: return 0;
    // A cancel that comes with a recorded drip-feed failure exits 2, not 1.
    case SendOutcome::Cancelled: return station.sender().dripFeedFailure().isEmpty() ? 1 : 2;
    default: return 2;
    }
}

int ctlSendBinary(const QStringList &args, const CtlIo &io)
{
    int code = 0;
    const std::unique_ptr<CtlStation> ctl =
        commandStation(args, 2, "usage: norvanectl send-binary MACHINE FILE", io, &code);
    if (!ctl)
        return code;
    CtlInterrupt interrupt(true);
    // The interrupt guard lives until send returns, so Ctrl+C or SIGTERM during the send reaches
    // take_escape.
    return binaryExit(ctl->station.binary().send(args[1]), ctl->station, io);
}

int ctlReceiveBinary(const QStringList &args, const CtlIo &io)
{
    int code = 0;
    const std::unique_ptr<CtlStation> ctl =
        commandStation(args, 2, "usage: norvanectl receive-binary MACHINE FILE", io, &code);
    if (!ctl)
        return code;
    Station &station = ctl->station;
    CtlInterrupt interrupt(true);
    const BinaryTransfer::Outcome outcome = station.binary().receive(args[1]);
    // The character count is read from the transfer object after receive returns, and is printed
    // only for a finished reception.
    if (outcome == BinaryTransfer::Outcome::Finished)
        ctlPrint(io.err, station.tr(T_FINISHED_RECEIVING) + u' ' + QString::number(station.binary().count()) +
                             u' ' + station.tr(T_CHARS));
    return binaryExit(outcome, station, io);
}

} // namespace norvane
