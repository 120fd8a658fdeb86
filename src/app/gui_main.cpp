// norvane: the GUI. Computes the user files folder, takes the instance lock file, creates the
// main window, runs the start-up and the event loop.
//
// NORVANE_SCREENSHOT=<file.png> saves a picture of the window once it has settled and quits
// (used by scripts/screenshot for the README).
#include "config/UserFiles.h"
#include "ui/TPunch_d.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvane"));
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

    const QString shot = qEnvironmentVariable("NORVANE_SCREENSHOT");
    if (!shot.isEmpty()) {
        QTimer::singleShot(1500, &window, [&window, shot] {
            window.grab().save(shot);
            QApplication::quit();
        });
    }
    return app.exec();
}
