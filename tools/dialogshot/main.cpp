// dialogshot: pictures of Norvane's settings dialogs for the README. Starts the main window on
// the user files folder of $NORVANE_USER_DIR (as norvane does), opens Settings > Configuration
// at the given page and saves the dialog as a PNG.
// Usage: dialogshot <output.png> [page 0..9] [command-line arguments of norvane...]
#include "config/UserFiles.h"
#include "ui/TPunch_d.h"
#include "ui/TSettingsDialog.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: dialogshot <output.png> [page] [norvane arguments...]\n");
        return 2;
    }
    const QString out = args.at(1);
    const int page = args.size() > 2 ? args.at(2).toInt() : 0;
    norvane::TPunch_d window(norvane::UserFiles::directory());
    window.startUp(args.mid(3));
    window.show();
    window.ConfigurationClick();
    norvane::TSettingsDialog *dialog = window.settingsDialog();
    dialog->showPage(page);
    int status = 0;
    QTimer::singleShot(800, &window, [&] {
        if (!dialog->grab().save(out))
            status = 1;
        dialog->reject();
        QApplication::quit();
    });
    app.exec();
    return status;
}
