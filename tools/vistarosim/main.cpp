// vistarosim: a stand-in for the sibling NC editor on the session bus. It owns the service
// org.brightmill.Vistaro, exports /Vistarox with the interface org.brightmill.Vistaro.Vistarox
// and holds one program for Load From / Send To and the drip feed. Options: see usage() and the
// README.
#include "Sibling.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char *const kService = "org.brightmill.Vistaro";

void usage(FILE *to)
{
    std::fputs(
        "usage: vistarosim [OPTIONS] [PROGRAM]\n"
        "  PROGRAM              the program it holds (read byte for byte, Latin-1); empty without\n"
        "  --file-name NAME     the file name it reports (default: PROGRAM's absolute path)\n"
        "  --control-kind N     the control kind it reports (0: M98/M99, 2: CALL/RTS)\n"
        "  --fail CALL[:N]      CALL fails (an error reply) after N calls that succeed (0); repeatable\n"
        "  --log FILE           append every call, one per line (\"Position 0\", \"AtEnd\", ...)\n"
        "It prints READY on stdout once it owns the service, and ends on SIGINT or SIGTERM.\n",
        to);
}

// Self-pipe for signals: onSignal writes a byte to the write end, and the QSocketNotifier on the
// read end quits the event loop, so the handler itself only calls write.
int g_signalPipe[2] = {-1, -1};
extern "C" void onSignal(int)
{
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Sibling sibling;
    QString program;
    QString fileName;
    bool fileNameGiven = false;
    const QStringList args = app.arguments().mid(1);
    // Options that take a value match only when another argument follows; otherwise they fall
    // through to the last branch, so a trailing "--log" prints usage and exits 1.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1StringView("--file-name") && hasValue) {
            fileName = args[++i];
            fileNameGiven = true;
        } else if (a == QLatin1StringView("--control-kind") && hasValue) {
            bool ok = false;
            const int kind = args[++i].toInt(&ok);
            if (!ok) {
                usage(stderr);
                return 1;
            }
            sibling.setControlKindValue(kind);
        } else if (a == QLatin1StringView("--fail") && hasValue) {
            // "--fail Foo:3" splits to ["Foo","3"] and fails Foo after 3 good calls; "--fail Foo"
            // gives 0; "--fail Foo:x" or ":3" prints usage and exits 1; parts after the second are
            // ignored.
            const QStringList parts = args[++i].split(u':');
            bool ok = true;
            const int after = parts.size() > 1 ? parts[1].toInt(&ok) : 0;
            if (!ok || parts[0].isEmpty()) {
                usage(stderr);
                return 1;
            }
            sibling.failCall(parts[0], after);
        } else if (a == QLatin1StringView("--log") && hasValue) {
            if (!sibling.openLog(args[++i])) {
                std::fprintf(stderr, "vistarosim: cannot write %s\n", qPrintable(args[i]));
                return 2;
            }
        } else if (a == QLatin1StringView("--help")) {
            usage(stdout);
            return 0;
        } else if (!a.startsWith(QLatin1StringView("--")) && program.isNull()) {
            program = a;
        } else {
            usage(stderr);
            return 1;
        }
    }
    // Exit code 1 marks bad arguments, 2 marks a failure to read, connect or register. Latin-1
    // maps each byte to one character, so the program is held byte for byte.
    if (!program.isNull()) {
        QFile f(program);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "vistarosim: %s: %s\n", qPrintable(program), qPrintable(f.errorString()));
            return 2;
        }
        sibling.setProgram(QString::fromLatin1(f.readAll()));
        if (!fileNameGiven)
            fileName = QFileInfo(program).absoluteFilePath();
    }
    // Without a program and without --file-name, the reported file name stays an empty string.
    sibling.setFileNameValue(fileName);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "vistarosim: no session bus: %s\n", qPrintable(bus.lastError().message()));
        return 2;
    }
    // The object is exported before the name is claimed, so once a client can see the service,
    // /Vistarox is already there.
    if (!bus.registerObject(QStringLiteral("/Vistarox"), &sibling, QDBusConnection::ExportAllSlots)) {
        std::fprintf(stderr, "vistarosim: cannot export /Vistarox\n");
        return 2;
    }
    // Fails when another connection already owns the name.
    if (!bus.registerService(QLatin1StringView(kService))) {
        std::fprintf(stderr, "vistarosim: %s is taken: %s\n", kService,
                     qPrintable(bus.lastError().message()));
        return 2;
    }

    // SIGINT and SIGTERM end the event loop (the service goes with the connection).
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return 2;
    QSocketNotifier onStop(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&onStop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // Zero-initialised, so sa_flags is 0.
    struct sigaction sa
    {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // READY is written only after the name is owned, and flushed at once because stdout may be a
    // buffered pipe.
    std::puts("READY");
    std::fflush(stdout);
    return app.exec();
}
