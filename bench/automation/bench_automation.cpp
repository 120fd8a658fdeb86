// bench_automation: the editor's whole text over the session bus, side by side with loading the
// same program from a file over the bus, for a program of a million lines (46 MB): LoadFile,
// EditorText get and EditorText put, each timed from the client's call to its answer, with the
// process's resident memory after each. A client on its own bus connection calls the window in
// this process, as an outside client would. Run without a session bus, it starts a private one
// (dbus-run-session) for itself.
#include "automation/AutomationNames.h"
#include "automation/AutomationServer.h"
#include "ui/NcEditor.h"
#include "ui/TPunch_d.h"

#include <QApplication>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

using namespace norvane;

namespace {
constexpr int kLines = 1'000'000;

qint64 rssMb()
{
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 / (1024 * 1024) : 0;
}

QByteArray makeProgram()
{
    QByteArray out;
    out.reserve(47 * kLines);
    out += "%\r\nO1000 (BENCH PART)\r\n";
    for (int i = 2; i < kLines - 1; ++i) {
        char buf[96];
        const int n = std::snprintf(buf, sizeof buf, "N%07d G01 X%07.3f Y%08.3f Z-2.50 F1500\r\n", i,
                                    (i % 100000) / 100.0, (i % 7919) / 10.0);
        out.append(buf, n);
    }
    out += "M30\r\n%\r\n";
    return out;
}

QDBusMessage call(QDBusConnection &bus, const QString &member, const QVariantList &args, double *ms)
{
    QDBusMessage m = QDBusMessage::createMethodCall(
        QLatin1StringView(bus::kService), QLatin1StringView(bus::kNorvanexPath),
        member == QLatin1StringView("LoadFile") ? QLatin1StringView(bus::kNorvanexInterface)
                                                : QLatin1StringView("org.freedesktop.DBus.Properties"),
        member);
    m.setArguments(args);
    QElapsedTimer t;
    t.start();
    QDBusPendingCall pending = bus.asyncCall(m, 600000);
    while (!pending.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    *ms = double(t.nsecsElapsed()) / 1e6;
    return pending.reply();
}

void report(const char *what, double ms, const QDBusMessage &r)
{
    if (r.type() == QDBusMessage::ErrorMessage)
        std::printf("%-22s %9.0f ms  error %s: %s\n", what, ms, qPrintable(r.errorName()),
                    qPrintable(r.errorMessage()));
    else
        std::printf("%-22s %9.0f ms  rss %lld MB\n", what, ms, rssMb());
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("NORVANE_BENCH_ON_BUS")) {
        qputenv("NORVANE_BENCH_ON_BUS", "1");
        execlp("dbus-run-session", "dbus-run-session", "--", argv[0], static_cast<char *>(nullptr));
        std::perror("dbus-run-session");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString userDir = dir.path() + u'/';
    QFile ini(userDir + QStringLiteral("DNC.ini"));
    if (!ini.open(QIODevice::WriteOnly) || ini.write("[Norvane]\n[Mill]\nCommPort=99\n") < 0)
        return 1;
    ini.close();
    const QString program = userDir + QStringLiteral("big.nc");
    QFile pf(program);
    const QByteArray bytes = makeProgram();
    if (!pf.open(QIODevice::WriteOnly) || pf.write(bytes) != bytes.size())
        return 1;
    pf.close();

    TPunch_d window(userDir);
    window.startUp({});
    AutomationServer server(window, QDBusConnection::sessionBus());
    QString error;
    if (server.start(&error) != AutomationServer::Start::Serving) {
        std::fprintf(stderr, "no session bus: %s\n", qPrintable(error));
        return 1;
    }
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bench"));
    const QString iface = QLatin1StringView(bus::kNorvanexInterface);

    std::printf("program: %d lines, %lld bytes; rss at start %lld MB\n", kLines, qint64(bytes.size()),
                rssMb());
    double ms = 0;
    QDBusMessage r = call(client, QStringLiteral("LoadFile"), {program}, &ms);
    report("LoadFile", ms, r);
    const int loaded = window.editor()->lineCount();
    std::printf("%-22s %9d lines\n", "  editor after load", loaded);
    r = call(client, QStringLiteral("Get"), {iface, QStringLiteral("EditorText")}, &ms);
    report("EditorText get", ms, r);
    const QString text = r.arguments().value(0).value<QDBusVariant>().variant().toString();
    std::printf("%-22s %9lld chars\n", "  text received", qint64(text.size()));
    r = call(client, QStringLiteral("Set"),
             {iface, QStringLiteral("EditorText"), QVariant::fromValue(QDBusVariant(text))}, &ms);
    report("EditorText put", ms, r);
    std::printf("%-22s %9d lines\n", "  editor after put", window.editor()->lineCount());
    // The text read back and written again is the same program.
    return window.editor()->lineCount() == loaded ? 0 : 1;
}
