// The commands of norvanectl, callable in-process so that tests can run them, and what the
// commands share: printing, the machine check, and Ctrl+C / termination requests.
#pragma once

#include <QStringList>

#include <cstdio>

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
