// norvane: the GUI. Computes the user files folder, takes the instance lock file, creates the
// main window, runs the start-up, offers the window on the session bus and runs the event loop.
//
// The bus switches: REGSERVER / UNREGSERVER install or remove the bus activation file and end;
// AUTOMATION / EMBEDDING (a start by the bus) end the program when its last client has gone.
// A second copy hands its file and machine to the copy that owns the bus name and ends, so
// that two copies never fight over a port.
//
// NORVANE_SCREENSHOT=<file.png> saves a picture of the window once it has settled and quits
// (used by scripts/screenshot for the README).
#include "automation/ActivationFile.h"
#include "automation/AutomationNames.h"
#include "automation/AutomationServer.h"
#include "automation/WindowMessages.h"
#include "config/UserFiles.h"
#include "station/CommandLine.h"
#include "ui/TPunch_d.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

namespace {
// REGSERVER / UNREGSERVER: the activation file, then the end.
int registration(const norvane::CommandLine &cmd, const QString &executable)
{
    QString error;
    const bool ok = cmd.unregisterServer ? norvane::ActivationFile::remove(&error)
                                         : norvane::ActivationFile::install(executable, &error);
    if (!ok)
        qCritical("%s", qPrintable(error));
    return ok ? 0 : 1;
}

// Another copy owns the bus name: it takes this command line. Returns the exit code.
int handOver(const norvane::CommandLine &cmd)
{
    QString error;
    if (norvane::WindowMessages::handOver(QDBusConnection::sessionBus(), cmd, &error))
        return 0;
    qCritical("Norvane is already running: %s", qPrintable(error));
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    QStringList rawArgs;
    for (int i = 1; i < argc; ++i)
        rawArgs.append(QString::fromLocal8Bit(argv[i]));
    const norvane::CommandLine cmd = norvane::CommandLine::parse(rawArgs);
    if (cmd.registerServer || cmd.unregisterServer) {
        QCoreApplication core(argc, argv);
        return registration(cmd, QCoreApplication::applicationFilePath());
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvane"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() &&
        bus.interface()->isServiceRegistered(QLatin1StringView(norvane::bus::kService)).value())
        return cmd.automation ? 0 : handOver(cmd);
    const QString userDir = norvane::UserFiles::directory();

    // Held for the life of the process so that installers and other tools can see that
    // Norvane runs. Whether it could be taken is not examined: a second copy still starts.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    QLockFile lock(runtime + QStringLiteral("/norvane.lock"));
    lock.setStaleLockTime(0);
    (void)lock.tryLock(0);

    norvane::TPunch_d window(userDir);
    QStringList args = app.arguments();
    args.removeFirst();
    const bool minimised = window.startUp(args);
    if (minimised)
        window.showMinimized();
    else
        window.show();

    // The window on the session bus. Without a bus Norvane runs as usual, without automation.
    norvane::AutomationServer server(window, bus);
    QString busError;
    switch (server.start(&busError)) {
    case norvane::AutomationServer::Start::Serving: break;
    case norvane::AutomationServer::Start::NameTaken:
        // Another copy came up at the same moment and won the name.
        return cmd.automation ? 0 : handOver(cmd);
    case norvane::AutomationServer::Start::Failed:
        qWarning("No automation on the session bus: %s", qPrintable(busError));
        break;
    }
    if (cmd.automation) {
        server.endWhenUnused(true);
        QObject::connect(&server, &norvane::AutomationServer::lastClientGone, &window, &QWidget::close,
                         Qt::QueuedConnection);
    }

    const QString shot = qEnvironmentVariable("NORVANE_SCREENSHOT");
    if (!shot.isEmpty()) {
        QTimer::singleShot(1500, &window, [&window, shot] {
            window.grab().save(shot);
            QApplication::quit();
        });
    }
    return app.exec();
}
