// norvanectl: the headless Norvane. Output on stdout, status and errors on stderr, non-zero exit
// codes for failures.
#include "CtlCommands.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    // Printing renders pages with fonts, which takes a GUI application object; it needs no
    // display.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && std::strcmp(argv[1], "print") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("norvanectl"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return norvane::runCtl(args);
}
