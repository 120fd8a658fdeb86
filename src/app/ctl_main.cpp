// norvanectl: the headless Norvane. Output on stdout, status and errors on stderr, non-zero exit
// codes for failures.
#include "CtlCommands.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvanectl"));
    QStringList args = app.arguments();
    args.removeFirst();
    return norvane::runCtl(args);
}
