// The commands of norvanectl, callable in-process so that tests can run them, and what the
// commands share: printing, the machine check, the headless station of a machine, and Ctrl+C /
// termination requests.
#pragma once

#include "document/ProgramDocument.h"
#include "script/ScriptHost.h"
#include "station/HeadlessPanel.h"
#include "station/Station.h"

#include <QStringList>

#include <cstdio>
#include <memory>

namespace norvane {

class ProfileStore;

struct CtlIo
{
    FILE *out = stdout;
    FILE *err = stderr;
};

// Runs one norvanectl command line (without the program name); returns the exit code.
int runCtl(const QStringList &args, const CtlIo &io = {});

// One line of text (UTF-8) and a flush.
void ctlPrint(FILE *f, const QString &text);
// DNC.ini exists and names the machine; otherwise prints why ("Can't Find INI file <path>", or
// the missing machine) and returns false (exit code 2 for the caller).
bool ctlRequireIni(const ProfileStore &store, const CtlIo &io);
bool ctlRequireMachine(const ProfileStore &store, const QString &machine, const CtlIo &io);
// "<machine>: <text>" on the error stream for each value that took its default.
void ctlPrintWarnings(const QString &machine, const QStringList &warnings, const CtlIo &io);

// A station of the headless tool for one machine: its own document, its panel (status lines on
// stderr), its scripts (run as the window runs them; Ctrl+C halts a running script), and the
// machine set up quietly (the language of DNC.ini, the machine, its profile; no port is opened
// and nothing is armed until a command does it).
struct CtlStation
{
    CtlStation(const ProfileStore &store, const QString &machine, std::unique_ptr<HeadlessPanel> panel);

    std::unique_ptr<HeadlessPanel> panel;
    ProgramDocument doc;
    Station station;
    ScriptHost scripts{station};
    QStringList warnings; // values of the machine's section that could not be converted
};

// Ctrl+C (SIGINT) and, when asked, SIGTERM raise a flag for the life of the guard.
class CtlInterrupt
{
public:
    explicit CtlInterrupt(bool alsoTerminate = false);
    ~CtlInterrupt();
    CtlInterrupt(const CtlInterrupt &) = delete;
    CtlInterrupt &operator=(const CtlInterrupt &) = delete;
    // True once after each interruption.
    static bool take();
    static bool pending();

private:
    bool m_terminate;
};

} // namespace norvane
